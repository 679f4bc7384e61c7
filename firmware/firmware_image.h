/*
 * The device firmware as the host carries it: the 8051 program built from
 * firmware/ by SDCC at every build, exactly 4096 bytes, byte i loaded at
 * 8051 address i, unused bytes 0xAA.
 */
#ifndef KODRIK_FIRMWARE_IMAGE_H
#define KODRIK_FIRMWARE_IMAGE_H

constexpr unsigned firmware_image_size = 4096;

extern const unsigned char firmware_image[firmware_image_size];

#endif

/*
 * The device firmware as the host carries it: the 8051 program built from
 * firmware/ by SDCC at every build, exactly BOARD_IMAGE_BYTES, byte i loaded
 * at 8051 address i, unused bytes BOARD_IMAGE_FILL.
 */
#ifndef KODRIK_FIRMWARE_IMAGE_H
#define KODRIK_FIRMWARE_IMAGE_H

#include "protocol/board_usb.h"

constexpr unsigned firmware_image_size = BOARD_IMAGE_BYTES;

extern const unsigned char firmware_image[firmware_image_size];

#endif

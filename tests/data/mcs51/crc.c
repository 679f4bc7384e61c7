/* CRC-16 and a sort over internal RAM: compiled C for the s51 comparison. */
#include <stdint.h>

/* sizeof counts the terminating zero, so main hashes sizeof - 1 = 24 characters, as many as sorted
   holds. */
static const uint8_t message[] = "kodrik differential test";
__idata uint8_t sorted[24];
uint16_t crc;

/* MSB-first CRC-16, polynomial 0x1021, start value 0xFFFF, no final XOR. */
static uint16_t crc16(const uint8_t *p, uint8_t n) {
  uint16_t c = 0xFFFF;
  while (n--) {
    c ^= (uint16_t)*p++ << 8;
    for (uint8_t i = 0; i < 8; i++) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
  }
  return c;
}

void main(void) {
  crc = crc16(message, sizeof message - 1);
  /* Each byte is the character XORed with the CRC's low byte. */
  for (uint8_t i = 0; i < sizeof sorted; i++) sorted[i] = message[i] ^ (uint8_t)crc;
  /* Ascending exchange sort: any later smaller element swaps into sorted[i]. */
  for (uint8_t i = 0; i < sizeof sorted; i++)
    for (uint8_t j = i + 1; j < sizeof sorted; j++)
      if (sorted[j] < sorted[i]) {
        uint8_t t = sorted[i];
        sorted[i] = sorted[j];
        sorted[j] = t;
      }
  for (;;) {
  }
}

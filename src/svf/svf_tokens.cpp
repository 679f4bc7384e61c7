/*
 * Splits an SVF line into at most ten whitespace-separated words and reads decimal or hex numbers
 * that saturate at 32 bits.
 */
#include "svf/svf_tokens.h"

#include <cctype>

namespace kodrik {

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int digit_value(char c, int base) {
  if (base == 16) return hex_digit_value(c);
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

}  // namespace

int split_svf_tokens(const char* line, svf_tokens* tokens) {
  // Every slot is cleared first, so slots past the last word read as "".
  for (char* slot : tokens->slot) slot[0] = '\0';
  for (int k = 0; k < svf_token_slots; ++k) {
    while (is_blank(*line)) ++line;
    if (*line == '\0') return 0;
    int length = 0;
    while (*line != '\0' && !is_blank(*line)) {
      if (length == svf_token_size - 1) return -1;
      tokens->slot[k][length++] = *line++;
    }
    tokens->slot[k][length] = '\0';
  }
  return 0;
}

std::uint32_t read_svf_number(const char* text, int base) {
  std::uint64_t value = 0;
  for (int digit; (digit = digit_value(*text, base)) >= 0; ++text) {
    value = value * unsigned(base) + unsigned(digit);
    // Saturating as soon as a value passes 32 bits keeps the next multiplication within 64 bits.
    if (value > 0xffffffffu) value = 0x100000000u;  // saturated; stays beyond 32 bits
  }
  return value > 0xffffffffu ? 0xffffffffu : std::uint32_t(value);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace kodrik

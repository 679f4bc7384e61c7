// Splitting an SVF line into words and reading its numbers.
#ifndef KODRIK_SVF_SVF_TOKENS_H
#define KODRIK_SVF_SVF_TOKENS_H

#include <cstdint>

#include "svf/svf_compiler.h"

namespace kodrik {

// Words 1 to 10 of a line; word k is slot k - 1, an empty slot is "".
struct svf_tokens {
  char slot[svf_token_slots][svf_token_size];
};

// Splits `line` at whitespace into at most ten words; words past the tenth
// are not looked at. Returns 0, or -1 when one of the ten is longer than 127
// characters.
int split_svf_tokens(const char* line, svf_tokens* tokens);

// Token k (numbered from 1).
inline const char* svf_token(const svf_tokens& tokens, int k) { return tokens.slot[k - 1]; }

// Reads the digits of `base` (10 or 16) at the start of `text` as an
// unsigned 32-bit value: no digit gives 0, a value beyond 32 bits gives
// 0xffffffff.
std::uint32_t read_svf_number(const char* text, int base);

// The value of a hex digit, or -1.
int hex_digit_value(char c);

}  // namespace kodrik

#endif

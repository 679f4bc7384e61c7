/*
 * Reads SVF one statement at a time and parses each statement into an svf_statement.
 * read_svf_statement pulls characters through next_char. next_char keeps one put-back character,
 * counts lines and adds each byte to the reader's content check. Comments are dropped and blanks
 * are folded into single spaces until ';'. parse_svf_statement then walks the text with a
 * word_cursor, branches on the command word and fills in the statement. It clears *problem first,
 * so helpers supply a generic message only when next_word has not already set a more precise one.
 */
#include "svf/svf_statement.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "svf/svf_tokens.h"

namespace kodrik {

namespace {

bool is_blank(int c) { return std::isspace(c) != 0; }

// Every byte of the file passes here once, so that the check covers the
// file exactly as read, a character put back included once.
int next_char(svf_statement_reader* reader) {
  // A put-back character was already added to the check when it was first read, so it is not added
  // again.
  if (reader->held != EOF) {
    const int c = reader->held;
    reader->held = EOF;
    return c;
  }
  const int c = std::fgetc(reader->file);
  if (c != EOF) {
    const unsigned char byte = static_cast<unsigned char>(c);
    add_to_content_check(&reader->read, &byte, 1);
  }
  return c;
}

// Skips a comment to the end of its line (the line end is read too).
void skip_comment(svf_statement_reader* reader) {
  // At end of file the comment ends without counting a line.
  for (int c; (c = next_char(reader)) != EOF;) {
    if (c == '\n') {
      ++reader->line;
      return;
    }
  }
}

constexpr int svf_word_size = 128;

// Reads words of a statement: a parenthesised hex operand is one word (its
// blanks dropped, parentheses kept), any other word ends at a blank or '('.
struct word_cursor {
  const char* at;
};

// Returns 1 with the word, 0 at the end, -1 with *problem set.
int next_word(word_cursor* cursor, char (&word)[svf_word_size], const char** problem) {
  while (is_blank(static_cast<unsigned char>(*cursor->at))) ++cursor->at;
  if (*cursor->at == '\0') return 0;
  int length = 0;
  auto add = [&](char c) {
    // The limit leaves room for the terminator, so a word holds at most 127 characters.
    if (length == svf_word_size - 1) return false;
    word[length++] = c;
    return true;
  };
  // Blanks inside the parentheses are dropped, so "(03 ff)" becomes "(03ff)". Both parentheses are
  // stored and count towards the limit.
  if (*cursor->at == '(') {
    do {
      char c = *cursor->at++;
      if (!is_blank(static_cast<unsigned char>(c)) && !add(c)) {
        *problem = "hex operand longer than 126 digits";
        return -1;
      }
      if (c == ')') break;
      // A line that ends before ')' is refused rather than read past its end.
      if (*cursor->at == '\0') {
        *problem = "hex operand without closing parenthesis";
        return -1;
      }
    } while (true);
  } else {
    // A plain word also stops at '(', so "TDI(ff)" gives "TDI" and then "(ff)".
    while (*cursor->at != '\0' && *cursor->at != '(' &&
           !is_blank(static_cast<unsigned char>(*cursor->at))) {
      if (!add(*cursor->at++)) {
        *problem = "word longer than 127 characters";
        return -1;
      }
    }
  }
  word[length] = '\0';
  return 1;
}

bool same_word(const char* word, const char* keyword) {
  for (; *word != '\0' && *keyword != '\0'; ++word, ++keyword)
    if (std::toupper(static_cast<unsigned char>(*word)) != *keyword) return false;
  return *word == *keyword;
}

// A non-negative SVF real number ("20000", "1E6", "2.00E-01").
bool read_real(const char* word, double* value) {
  char* end = nullptr;
  *value = std::strtod(word, &end);
  // strtod must consume the whole word; "20000x" and "-1" are refused.
  return end != word && *end == '\0' && *value >= 0;
}

// "(3fffd)" into the low `bits` bits of *vector, right-aligned.
bool read_hex_vector(const char* word, std::uint32_t bits, svf_vector* vector,
                     const char** problem) {
  // The vector is cleared first so that bytes beyond the scan, and digits never written, read as
  // zero.
  vector->fill(0);
  std::size_t digits = std::strlen(word);
  // The shortest accepted operand is one digit in parentheses, such as "(0)".
  if (digits < 3 || word[0] != '(' || word[digits - 1] != ')') {
    *problem = "hex operand expected in parentheses";
    return false;
  }
  const int bytes = svf_vector_bytes(bits);
  // Digits are taken from the right: k = 0 fills the low nibble of the last byte. For 18 bits,
  // "(3fffd)" fills bytes 0xfd, then 0xff, and finally '3' with low_bit 16 and room 2, giving 03
  // ff fd.
  for (std::size_t k = 0; k + 2 < digits; ++k) {
    const int value = hex_digit_value(word[digits - 2 - k]);
    if (value < 0) {
      *problem = "not a hex digit in the operand";
      return false;
    }
    const std::uint32_t low_bit = 4 * std::uint32_t(k);
    const std::uint32_t room = low_bit >= bits ? 0 : bits - low_bit;  // bits this digit may set
    // Digits beyond the scan are allowed only when zero. With 18 bits, the leading '0' of
    // "(03ffff)" has room 0 and value 0, so it passes.
    if (room < 4 && (unsigned(value) >> room) != 0) {
      *problem = "hex operand wider than the scan";
      return false;
    }
    // Skipping digits with no room keeps the byte index at 0 or above.
    if (room == 0) continue;
    (*vector)[std::size_t(bytes - 1) - k / 2] |= static_cast<unsigned char>(value << (k % 2 * 4));
  }
  return true;
}

int parse_scan(word_cursor* cursor, svf_scan* scan, const char** problem) {
  char word[svf_word_size];
  double length = 0;
  // The length must be a whole number, so "18" and "1.8E1" are accepted and "18.5" is refused.
  if (next_word(cursor, word, problem) <= 0 || !read_real(word, &length) ||
      length != double(std::uint32_t(length))) {
    if (*problem == nullptr) *problem = "scan length expected";
    return -1;
  }
  scan->length = std::uint32_t(length);
  if (scan->length == 0) return *problem = "scan of 0 bits", -1;
  if (scan->length > 8u * BYTECODE_MAX_VECTOR_BYTES)
    return *problem = "scan longer than the 96 bits the board holds", -1;
  // Operands come in keyword and value pairs. A keyword given twice overwrites its earlier vector.
  for (int found; (found = next_word(cursor, word, problem)) != 0;) {
    if (found < 0) return -1;
    bool* given = nullptr;
    svf_vector* vector = nullptr;
    if (same_word(word, "TDI")) given = &scan->has_tdi, vector = &scan->tdi;
    if (same_word(word, "TDO")) given = &scan->has_tdo, vector = &scan->tdo;
    if (same_word(word, "MASK")) given = &scan->has_mask, vector = &scan->mask;
    if (same_word(word, "SMASK")) given = &scan->has_smask, vector = &scan->smask;
    if (given == nullptr) return *problem = "unknown scan operand", -1;
    if (next_word(cursor, word, problem) <= 0) {
      if (*problem == nullptr) *problem = "scan operand without its value";
      return -1;
    }
    if (!read_hex_vector(word, scan->length, vector, problem)) return -1;
    *given = true;
  }
  return 0;
}

// RUNTEST [IDLE] [count TCK] [time SEC] [MAXIMUM time SEC] [ENDSTATE IDLE],
// with a count or a time or both; the maximum is no concern of a player that
// never waits much longer than asked.
int parse_runtest(word_cursor* cursor, svf_statement* statement, const char** problem) {
  constexpr int most_words = 10;
  char words[most_words + 1][svf_word_size];
  int count = 0;
  // Up to 11 words are read. An eleventh word cannot be consumed below, since the fullest form
  // uses 10, so the statement is refused.
  for (int found; count <= most_words && (found = next_word(cursor, words[count], problem)) != 0;
       ++count)
    if (found < 0) return -1;
  auto is = [&](int k, const char* keyword) { return k < count && same_word(words[k], keyword); };
  auto number_then = [&](int k, const char* unit, double* value) {
    return k + 1 < count && read_real(words[k], value) && same_word(words[k + 1], unit);
  };
  // The optional leading IDLE is stepped over.
  int k = is(0, "IDLE") ? 1 : 0;
  double ignored_maximum = 0;
  if (number_then(k, "SCK", &ignored_maximum))
    return *problem = "RUNTEST in SCK: the board has no system clock", -1;
  // A count must come before a time; each word pair found advances k by 2.
  if (number_then(k, "TCK", &statement->run_tck)) k += 2;
  if (number_then(k, "SEC", &statement->run_seconds)) k += 2;
  // At least one of a TCK count or a SEC time must have been consumed.
  const bool has_wait = k > (is(0, "IDLE") ? 1 : 0);
  // MAXIMUM is consumed only when followed by a number and SEC; otherwise it is left unconsumed
  // and the statement is refused below.
  if (is(k, "MAXIMUM") && number_then(k + 1, "SEC", &ignored_maximum)) k += 3;
  if (is(k, "ENDSTATE")) {
    if (!is(k + 1, "IDLE")) return *problem = "end state other than IDLE", -1;
    k += 2;
  }
  // Every word must be consumed. For example, "IDLE 20000 TCK ENDSTATE IDLE" ends with k = 5 =
  // count.
  if (!has_wait || k != count) return *problem = "RUNTEST not understood", -1;
  return 0;
}

// STATE with a path of RESET and IDLE only; a path through RESET resets.
int parse_state(word_cursor* cursor, svf_statement* statement, const char** problem) {
  char word[svf_word_size];
  // Without RESET anywhere in the path the result is state_idle; "STATE;" with no path also gives
  // state_idle and returns 0.
  statement->command = svf_command::state_idle;
  int found;
  while ((found = next_word(cursor, word, problem)) > 0) {
    if (same_word(word, "RESET"))
      statement->command = svf_command::state_reset;
    else if (!same_word(word, "IDLE"))
      return *problem = "state other than RESET or IDLE", -1;
  }
  // found is 0 at the end of the text, or -1 when a word was refused.
  return found;
}

// "FREQUENCY 1E6 HZ;" or "FREQUENCY;".
int parse_frequency(word_cursor* cursor, svf_statement* statement, const char** problem) {
  char word[svf_word_size];
  const int found = next_word(cursor, word, problem);
  // "FREQUENCY;" returns 0, leaving frequency_hz at 0.
  if (found <= 0) return found;
  // Exactly one positive number, then HZ, then nothing else.
  if (!read_real(word, &statement->frequency_hz) || statement->frequency_hz <= 0 ||
      next_word(cursor, word, problem) <= 0 || !same_word(word, "HZ") ||
      next_word(cursor, word, problem) != 0) {
    if (*problem == nullptr) *problem = "FREQUENCY not understood";
    return -1;
  }
  return 0;
}

// The rest of the statement must be the one word `allowed` (TRST, ENDIR,
// ENDDR) or a 0-bit header or trailer.
int parse_single(word_cursor* cursor, const char* const* allowed, const char* refusal,
                 const char** problem) {
  char word[svf_word_size];
  // Only the first word after the command is compared with the list.
  if (next_word(cursor, word, problem) <= 0) return *problem = refusal, -1;
  for (; *allowed != nullptr; ++allowed)
    if (same_word(word, *allowed)) return 0;
  return *problem = refusal, -1;
}

int parse_header(word_cursor* cursor, const char** problem) {
  char word[svf_word_size];
  // The length must be the text "0" exactly; "00" is refused.
  if (next_word(cursor, word, problem) <= 0 || std::strcmp(word, "0") != 0)
    return *problem = "header or trailer other than 0 bits", -1;
  // The remaining words are consumed in pairs without checking them, so an odd count is refused.
  for (int found; (found = next_word(cursor, word, problem)) != 0;) {
    if (found < 0) return -1;
    if (next_word(cursor, word, problem) <= 0)
      return *problem = "header operand not understood", -1;
  }
  return 0;
}

}  // namespace

int read_svf_statement(svf_statement_reader* reader, svf_statement_text* statement,
                       const char** problem) {
  int length = 0;
  statement->line = 0;
  for (int c; (c = next_char(reader)) != EOF;) {
    // A "//" becomes the '!' comment marker. A lone '/' puts back the character after it and is
    // kept.
    if (c == '/') {
      const int next = next_char(reader);
      if (next == '/')
        c = '!';
      else
        reader->held = next;
    }
    if (c == '!') {
      skip_comment(reader);
      // The comment is replaced by one space so words on either side of it do not join. No space
      // is added at the start of a statement.
      if (length > 0 && length < svf_statement_size - 1) statement->text[length++] = ' ';
      continue;
    }
    // The line end is counted before it is stored as a space.
    if (c == '\n') ++reader->line;
    if (c == ';') {
      statement->text[length] = '\0';
      // A statement with no text, such as a bare ';', takes the line of its ';'.
      if (statement->line == 0) statement->line = reader->line;
      return 1;
    }
    if (is_blank(c) && length == 0) continue;
    // The statement's line is the line of its first kept character.
    if (length == 0) statement->line = reader->line;
    if (length == svf_statement_size - 1) {
      *problem = "statement longer than 2047 characters";
      return -1;
    }
    statement->text[length++] = is_blank(c) ? ' ' : static_cast<char>(c);
  }
  // Blanks or comments after the last ';' count as the end of the file.
  if (length == 0) return 0;
  *problem = "statement without its closing ';'";
  return -1;
}

int parse_svf_statement(const char* text, svf_statement* statement, const char** problem) {
  *statement = svf_statement{};
  *problem = nullptr;
  word_cursor cursor{text};
  char command[svf_word_size];
  if (next_word(&cursor, command, problem) <= 0) {
    if (*problem == nullptr) *problem = "empty statement";
    return -1;
  }
  static const char* const trst_states[] = {"OFF", "Z", "ABSENT", nullptr};
  static const char* const end_states[] = {"IDLE", nullptr};
  // TRST, ENDIR, ENDDR and header commands leave this as ignored; STATE sets its own command.
  statement->command = svf_command::ignored;
  if (same_word(command, "SIR") || same_word(command, "SDR")) {
    statement->command = same_word(command, "SIR") ? svf_command::sir : svf_command::sdr;
    return parse_scan(&cursor, &statement->scan, problem);
  }
  if (same_word(command, "RUNTEST")) {
    statement->command = svf_command::runtest;
    return parse_runtest(&cursor, statement, problem);
  }
  if (same_word(command, "STATE")) return parse_state(&cursor, statement, problem);
  if (same_word(command, "FREQUENCY")) {
    statement->command = svf_command::frequency;
    return parse_frequency(&cursor, statement, problem);
  }
  if (same_word(command, "TRST"))
    return parse_single(&cursor, trst_states, "TRST other than OFF: the board has no TRST line",
                        problem);
  if (same_word(command, "ENDIR") || same_word(command, "ENDDR"))
    return parse_single(&cursor, end_states, "end state other than IDLE", problem);
  // Header and trailer commands are accepted only with 0 bits.
  for (const char* header : {"HIR", "HDR", "TIR", "TDR"})
    if (same_word(command, header)) return parse_header(&cursor, problem);
  if (same_word(command, "PIO") || same_word(command, "PIOMAP"))
    return *problem = "PIO: the board has no parallel pins", -1;
  *problem = "unknown command";
  return -1;
}

}  // namespace kodrik

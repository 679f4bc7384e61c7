/*
 * Reads both JEDEC files into fuse arrays, then walks every row and column and prints each pair of
 * words that differ, with the word's address and both values. It finishes with the count of
 * differing words, or a line saying the maps are equal.
 */
#include "compare_command.h"

#include <cstdio>

#include "fuse_array.h"
#include "jedec_file.h"
#include "subcommands.h"

using xc9572xl::FuseArray;

int compare_command(int argc, char** argv) {
  if (argc != 3) {
    printf("usage: kodrik-vboard %s\n", compare_command_usage);
    return 2;
  }
  FuseArray a, b;
  // The second file is read only when the first one loads; either failing returns 2 before any
  // comparison.
  if (xc9572xl::read_jedec_file(argv[1], &a) != 0 || xc9572xl::read_jedec_file(argv[2], &b) != 0)
    return 2;

  int differing = 0;
  for (int row = 0; row < xc9572xl::fuse_rows; row++) {
    for (int col = 0; col < xc9572xl::fuse_columns; col++) {
      uint32_t wa = a.word(row, col), wb = b.word(row, col);
      if (wa == wb) continue;
      printf("row %3d col %2d (address %03x): %08x %08x\n", row, col,
             xc9572xl::word_address(row, col), wa, wb);
      differing++;
    }
  }
  if (differing == 0) {
    printf("fuse maps are equal\n");
    return 0;
  }
  // The total printed is the array's full word count, so a report reads like "3 of N fuse words
  // differ".
  printf("%d of %d fuse words differ\n", differing, xc9572xl::fuse_words);
  return 1;
}

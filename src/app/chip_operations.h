// The operations that hear the chip (detect, verify, read back, erase, blank
// check): each runs its session and prints what it found, and returns the
// exit status main ends with: 0 done, 1 the chip said no, -1 a setup
// problem.
#ifndef KODRIK_APP_CHIP_OPERATIONS_H
#define KODRIK_APP_CHIP_OPERATIONS_H

#include "app/options.h"

namespace kodrik {

int run_chip_operation(const options& chosen);

}  // namespace kodrik

#endif

// Lines kodrik prints on many paths, as the user sees them, for the tests
// that read its console.
#ifndef KODRIK_TESTS_SUPPORT_KODRIK_CONSOLE_H
#define KODRIK_TESTS_SUPPORT_KODRIK_CONSOLE_H

#include <string>

// The first line of every run that gets past the usage message.
inline const std::string banner = "kodrik 1.0 - XC9572XL CPLD writer\n";
// No board found, or the one found could not be started.
inline const std::string cannot_open_board = "Can't open Quorvanel USB.\n";

#endif

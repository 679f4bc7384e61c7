// One remote_bitbang connection of serve-jtag: requests read from a socket,
// fed to the chip, replies written back. A read or write that a signal
// interrupts, or that finds a non-blocking socket not ready, is tried again;
// only an error or the end of the connection stops it.
#ifndef KODRIK_SIM_TOOLS_JTAG_CONNECTION_H
#define KODRIK_SIM_TOOLS_JTAG_CONNECTION_H

#include "remote_bitbang.h"

// Serves requests on the connected socket `fd` until the client quits or the
// connection ends.
void serve_jtag_connection(int fd, xc9572xl::RemoteBitbang* bitbang);

#endif

// kodrik-vboard serve-jtag --port N [--idcode HEX] [chip.jed]: serves one
// virtual XC9572XL over OpenOCD's remote_bitbang protocol on 127.0.0.1:N
// (port 0: any free port). Prints "listening on 127.0.0.1:<port>" once it
// accepts connections, serves one connection, and when the client quits or
// disconnects saves the chip to chip.jed when given. The chip starts from
// chip.jed when that file exists, else erased; its clock counts one
// microsecond per TCK cycle.
#ifndef KODRIK_SIM_TOOLS_SERVE_JTAG_COMMAND_H
#define KODRIK_SIM_TOOLS_SERVE_JTAG_COMMAND_H

// argv[0] is the subcommand's name, the options and operand follow.
int serve_jtag_command(int argc, char** argv);

#endif

// KODRIK_VBOARD_REPORT=file.json: the figures of a virtual run, written there
// as one JSON object when the run ends.
#ifndef KODRIK_SIM_HOST_VIRTUAL_BOARD_REPORT_H
#define KODRIK_SIM_HOST_VIRTUAL_BOARD_REPORT_H

#include "board.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The run-test waits (in units) that govern the data scans of a byte-code
// stream: the largest, and their sum over all scans (retries not counted);
// and the longest stay in Run-Test/Idle after a data scan that the stream asks
// for: the scan's wait with the XWAITs after it, up to the next record that
// clocks TCK or sends captured bytes (XFLUSH, which may wait for the host).
// Capture data scans count as data scans.
struct scan_waits {
  unsigned largest = 0;
  unsigned long long total = 0;
  unsigned long long longest_idle = 0;
};
scan_waits stream_scan_waits(const unsigned char* stream, std::size_t length);

// The time of one run-test unit as the board spent it: the longest idle
// after a data scan's update over the longest such idle the stream asked for
// (0 without one). Standard SVF streams wait mostly in XWAITs after the scan,
// so both sides count those too.
double measured_wait_unit_us(std::uint64_t longest_idle_cycles, const unsigned char* stream,
                             std::size_t length);

// What the report holds besides the board's own counts (figures, taken since
// power-up with device_seconds filled in).
struct virtual_run_report {
  vboard::Figures figures;
  double wall_seconds = 0;
  int status_byte = -1;  // the last status packet's first byte; -1 without one
  double wait_unit_us = 0;
  double stream_seconds = 0;    // first stream packet to the status packet
  xc9572xl::ChipCounters chip;  // the chip's counts since power-up
};

// Writes the report to path; a message on standard error when it cannot.
void write_virtual_run_report(const std::string& path, const virtual_run_report& report);

#endif

/*
 * stream_scan_waits walks the stream record by record, tracking the current data-vector width and
 * the last XRUNTEST wait. From these it sums and maximizes the waits that data scans carry, and
 * finds the longest idle after a data scan, which XWAITs extend until TCK moves, a reset or a
 * flush. measured_wait_unit_us divides the board's longest measured idle after an update by that
 * idle in stream units, giving microseconds per unit. write_virtual_run_report writes all the
 * figures as a single JSON line.
 */
#include "virtual_board_report.h"

#include "an21xx.h"
#include "protocol/bytecode.h"

#include <algorithm>
#include <cstdio>

// The stream may be cut off anywhere: operand reads are bounds-checked, and a truncated record
// still moves `at` past the end, which ends the loop.
scan_waits stream_scan_waits(const unsigned char* stream, std::size_t length) {
  scan_waits waits;
  unsigned wait = 0;
  unsigned long long idle = 0;  // units of the idle after the last data scan
  bool idle_after_scan = false;
  std::size_t vector_bytes = 0;
  for (std::size_t at = 0; at < length;) {
    const unsigned char op = stream[at++];
    std::size_t operands = 0;
    switch (op) {
      case XTDOMASK:
        // One vector of the current width.
        operands = vector_bytes;
        break;
      case XSIR:
      case XSIRCAP:
        // The length byte counts bits, rounded up to bytes, plus the length byte itself: 10 bits
        // give 1 + 2 = 3. A zero-bit scan gives 1 and does not end the idle.
        operands = at < length ? 1 + (stream[at] + 7u) / 8 : 1;
        if (operands > 1) idle_after_scan = false;  // TCK moves
        break;
      case XSDR:
      case XSDRCAP:
      case XSDRTDO:
        // XSDRTDO carries two vectors: the bits sent and the bits expected.
        operands = op == XSDRTDO ? 2 * vector_bytes : vector_bytes;
        // Each data scan counts the wait in force and starts a new idle of that length.
        waits.largest = std::max(waits.largest, wait);
        waits.total += wait;
        idle = wait;
        idle_after_scan = true;
        break;
      case XRUNTEST:
        // A big-endian 16-bit wait that holds for all later scans; a truncated record keeps the
        // previous wait.
        if (at + 2 <= length) wait = static_cast<unsigned>(stream[at] << 8 | stream[at + 1]);
        operands = 2;
        break;
      case XREPEAT:
        operands = 1;
        break;
      case XSTATE:
        // Only a move to reset ends the idle; other states leave it running.
        if (at < length && stream[at] == XSTATE_RESET) idle_after_scan = false;
        operands = 1;
        break;
      case XWAIT:  // a wait of its own, which no data scan counts
        // Added only while an idle is running: a scan with a wait of 100 followed by XWAIT 50
        // makes an idle of 150.
        if (idle_after_scan && at + 2 <= length) idle += stream[at] << 8 | stream[at + 1];
        operands = 2;
        break;
      case XSIRTDO:
        // A length byte plus three vectors: 8 bits give 1 + 3 × 1 = 4.
        operands = at < length ? 1 + 3 * ((stream[at] + 7u) / 8) : 1;
        if (operands > 1) idle_after_scan = false;  // TCK moves
        break;
      case XFLUSH:  // may wait for the host to read: an idle the stream did not ask for
        idle_after_scan = false;
        break;
      case XSDRSIZE:
        // The size comes from the low two of the four bytes, rounded up to bytes: 33 bits give 5.
        if (at + 4 <= length) vector_bytes = ((stream[at + 2] << 8 | stream[at + 3]) + 7u) / 8;
        operands = 4;
        break;
      // Whatever was counted up to this point is returned.
      default:  // XCOMPLETE, or a byte that is no record: the stream ends
        return waits;
    }
    // Checked after each record, so an idle stretched by XWAIT counts at its full length.
    if (idle_after_scan) waits.longest_idle = std::max(waits.longest_idle, idle);
    at += operands;
  }
  return waits;
}

double measured_wait_unit_us(std::uint64_t longest_idle_cycles, const unsigned char* stream,
                             std::size_t length) {
  const unsigned long long units = stream_scan_waits(stream, length).longest_idle;
  // A stream with no idle after a scan gives 0, which also avoids dividing by zero.
  if (units == 0) return 0.0;
  // Cycles become microseconds, then are divided per unit: an idle of 1000 µs over 100 units gives
  // 10 µs per unit.
  return static_cast<double>(longest_idle_cycles) * 1e6 /
         static_cast<double>(an21xx::kCyclesPerSecond) / units;
}

void write_virtual_run_report(const std::string& path, const virtual_run_report& report) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  // A file that cannot be opened only costs the report; the run itself carries on.
  if (file == nullptr) {
    std::fprintf(stderr, "kodrik: cannot write report %s\n", path.c_str());
    return;
  }
  const vboard::Figures& figures = report.figures;
  // A status of -1 means no status packet was ever read.
  std::fprintf(file,
               "{\"device_time_s\": %.6f, \"wall_time_s\": %.6f, \"cycles\": %llu, "
               "\"usb_out_packets\": %llu, \"usb_in_packets\": %llu, \"tck_pulses\": %llu, "
               "\"data_scans\": %llu, \"retries\": %llu, \"status\": %d, "
               "\"cycles_per_data_bit\": %.3f, \"wait_unit_us\": %.3f, "
               "\"stream_time_s\": %.6f, \"erases\": %llu, \"rows_programmed\": %llu, "
               "\"aborted_operations\": %llu}\n",
               figures.device_seconds, report.wall_seconds,
               static_cast<unsigned long long>(figures.cycles),
               static_cast<unsigned long long>(figures.out_packets),
               static_cast<unsigned long long>(figures.in_packets),
               static_cast<unsigned long long>(figures.tck_pulses),
               static_cast<unsigned long long>(figures.data_scans),
               static_cast<unsigned long long>(figures.retries), report.status_byte,
               figures.cycles_per_data_bit, report.wait_unit_us, report.stream_seconds,
               static_cast<unsigned long long>(report.chip.erases),
               static_cast<unsigned long long>(report.chip.rows_programmed),
               static_cast<unsigned long long>(report.chip.aborted));
  std::fclose(file);
}

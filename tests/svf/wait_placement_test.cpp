// Every scan of a whole program waits in the stream what the SVF asks after
// it: data and instruction scans, the --fast program and the vendor tool's.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "jedec/fast_svf_writer.h"
#include "svf/standard_svf_compiler.h"
#include "run_program.h"

namespace {

using namespace kodrik;

const std::string fixture = std::string(KODRIK_FIXTURES_DIR) + "/spi_sd_card-xc9572xl-10-VQ44";

struct scan_wait {
  char kind;  // 'I' instruction, 'D' data
  unsigned units;
  bool operator==(const scan_wait& other) const {
    return kind == other.kind && units == other.units;
  }
};

// From an SVF file with one statement per line and no FREQUENCY other than
// 1 MHz: each scan and the RUNTEST n TCK after it, n us in 16 us units
// rounded up; up to 3 us the player's own time between records does.
std::vector<scan_wait> svf_waits(const std::string& path) {
  std::vector<scan_wait> waits;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SIR", 0) == 0 || line.rfind("SDR", 0) == 0)
      waits.push_back({line[1] == 'I' ? 'I' : 'D', 0});
    else if (line.rfind("RUNTEST ", 0) == 0) {
      const unsigned long us = std::stoul(line.substr(8));
      waits.back().units += us <= 3 ? 0u : unsigned((us + 15) / 16);
    }
  }
  return waits;
}

// From the stream: a data scan waits the XRUNTEST in force, and any scan the
// XWAIT records after it.
std::vector<scan_wait> stream_waits() {
  std::vector<scan_wait> waits;
  const unsigned char* s = bytecode_buffer;
  unsigned runtest = 0, vector_bytes = 0;
  for (int at = 0; at < bytecode_length;) {
    const unsigned char op = s[at++];
    switch (op) {
      case XCOMPLETE:
        return waits;
      case XRUNTEST:
        runtest = unsigned(s[at] << 8 | s[at + 1]);
        at += 2;
        break;
      case XWAIT:
        waits.back().units += unsigned(s[at] << 8 | s[at + 1]);
        at += 2;
        break;
      case XREPEAT:
      case XSTATE:
        at += 1;
        break;
      case XSDRSIZE:
        vector_bytes = (unsigned(s[at + 2] << 8 | s[at + 3]) + 7) / 8;
        at += 4;
        break;
      case XTDOMASK:
        at += int(vector_bytes);
        break;
      case XSIR:
      case XSIRTDO:
        waits.push_back({'I', 0});
        at += 1 + (op == XSIR ? 1 : 3) * ((s[at] + 7) / 8);
        break;
      case XSDR:
      case XSDRTDO:
        waits.push_back({'D', runtest});
        at += int((op == XSDR ? 1 : 2) * vector_bytes);
        break;
      default:
        ADD_FAILURE() << "opcode " << int(op) << " at " << at - 1;
        return waits;
    }
  }
  return waits;
}

void expect_waits_as_asked(const std::string& svf) {
  const std::string out = scratch_file("placed.xsvf");
  const stage_result result = standard_svf_to_bytecode(svf.c_str(), out.c_str());
  ASSERT_FALSE(result.failed) << result.message;
  const std::vector<scan_wait> asked = svf_waits(svf);
  const std::vector<scan_wait> played = stream_waits();
  ASSERT_EQ(asked.size(), played.size());
  for (std::size_t k = 0; k < asked.size(); ++k)
    ASSERT_TRUE(asked[k] == played[k])
        << "scan " << k << ": asked " << asked[k].kind << " " << asked[k].units << ", played "
        << played[k].kind << " " << played[k].units;
}

TEST(WaitPlacement, FastProgramWaitsAfterEachScanWhatItsSvfAsks) {
  const std::string svf = scratch_file("fast.svf");
  ASSERT_FALSE(jed_to_fast_svf((fixture + ".jed").c_str(), svf.c_str()).failed);
  expect_waits_as_asked(svf);
}

TEST(WaitPlacement, VendorProgramWaitsAfterEachScanWhatItsSvfAsks) {
  expect_waits_as_asked(fixture + ".svf");
}

}  // namespace

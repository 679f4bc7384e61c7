// Whole streams: the program written for a fuse map compiled to byte-code,
// walked by the record table, and the byte-code file svf_to_bytecode leaves.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fuse_map_writer.h"
#include "jedec/fast_svf_writer.h"
#include "jedec/svf_writer.h"
#include "run_program.h"
#include "svf/standard_svf_compiler.h"
#include "svf/svf_compiler.h"

namespace {

using namespace kodrik;

using bytes = std::vector<unsigned char>;

bytes stream_of_fuse_map(const scratch_directory& dir, const fuse_bits& fuses) {
  std::string jedec = dir.file("design.jed"), svf = dir.file("design.svf"),
              xsvf = dir.file("design.xsvf");
  EXPECT_EQ(write_fuse_map(jedec, fuses), 0);
  EXPECT_FALSE(jed_to_svf(jedec.c_str(), svf.c_str()).failed);
  EXPECT_FALSE(svf_to_bytecode(svf.c_str(), xsvf.c_str()).failed);
  std::string file = read_file(xsvf);
  EXPECT_EQ(file.size(), std::size_t(bytecode_length));
  EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(bytecode_buffer),
                              std::size_t(bytecode_length)));
  return bytes(file.begin(), file.end());
}

// Walks a stream by the record table alone; gives how many of each opcode it
// met, and where the walk ended (the index after the first XCOMPLETE).
struct stream_walk {
  std::map<int, int> records;
  std::size_t end = 0;
  bool valid = true;
};

stream_walk walk_stream(const bytes& stream) {
  stream_walk walk;
  std::size_t data_bytes = 0;
  std::size_t at = 0;
  while (at < stream.size()) {
    int opcode = stream[at];
    ++walk.records[opcode];
    std::size_t size = 0;
    switch (opcode) {
      case XCOMPLETE:
        walk.end = at + 1;
        return walk;
      case XTDOMASK:
      case XSDR:
        size = 1 + data_bytes;
        break;
      case XSIR:
        size = 3;
        break;
      case XRUNTEST:
        size = 3;
        break;
      case XREPEAT:
        size = 2;
        break;
      case XSDRSIZE:
        if (at + 5 > stream.size()) {
          walk.valid = false;
          return walk;
        }
        data_bytes = ((std::size_t(stream[at + 1]) << 24 | std::size_t(stream[at + 2]) << 16 |
                       std::size_t(stream[at + 3]) << 8 | stream[at + 4]) +
                      7) /
                     8;
        size = 5;
        break;
      case XSDRTDO:
        size = 1 + 2 * data_bytes;
        break;
      default:
        walk.valid = false;
        return walk;
    }
    at += size;
  }
  walk.valid = false;
  return walk;
}

const bytes first_78 = {
    0x07, 0x08, 0x04, 0x08, 0x00, 0x02, 0x08, 0xff, 0x02, 0x08, 0xfe, 0x08, 0x00, 0x00, 0x00, 0x20,
    0x01, 0x0f, 0xff, 0xff, 0xff, 0x09, 0x00, 0x00, 0x00, 0x00, 0xf9, 0x60, 0x40, 0x93, 0x02, 0x08,
    0xff, 0x02, 0x08, 0xe8, 0x08, 0x00, 0x00, 0x00, 0x06, 0x03, 0x01, 0x02, 0x08, 0xed, 0x08, 0x00,
    0x00, 0x00, 0x12, 0x03, 0x03, 0xff, 0xff, 0x04, 0x49, 0x3e, 0x01, 0x00, 0x00, 0x03, 0x09, 0x03,
    0xff, 0xff, 0x03, 0xff, 0xfd, 0x02, 0x08, 0xea, 0x08, 0x00, 0x00, 0x00, 0x32, 0x03};
const bytes last_23 = {0x02, 0x08, 0xff, 0x02, 0x08, 0xf0, 0x04, 0x00, 0x06, 0x02, 0x08, 0xff,
                       0x02, 0x08, 0xff, 0x08, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00};

TEST(BytecodeStream, EveryFuseMapGivesTheSameShape) {
  scratch_directory dir;
  for (const fuse_bits& fuses : {zero_fuse_bits(), one_fuse_bits(), random_fuse_bits(99)}) {
    bytes stream = stream_of_fuse_map(dir, fuses);
    ASSERT_EQ(stream.size(), 42578u);
    EXPECT_EQ(bytes(stream.begin(), stream.begin() + 78), first_78);
    EXPECT_EQ(bytes(stream.end() - 23, stream.end()), last_23);

    stream_walk walk = walk_stream(stream);
    EXPECT_TRUE(walk.valid);
    EXPECT_EQ(walk.end, stream.size());
    const std::map<int, int> expected = {{XCOMPLETE, 1}, {XTDOMASK, 3},    {XSIR, 12},
                                         {XSDR, 1625},   {XRUNTEST, 1731}, {XREPEAT, 1},
                                         {XSDRSIZE, 7},  {XSDRTDO, 1622}};
    EXPECT_EQ(walk.records, expected);
  }
}

TEST(BytecodeStream, ScansCarryTheRegisterImagesOfTheFuseMap) {
  scratch_directory dir;
  bytes stream = stream_of_fuse_map(dir, one_fuse_bits());
  // First program scan: image 000003fffffffd, 50 bits as seven bytes.
  EXPECT_EQ(bytes(stream.begin() + 78, stream.begin() + 85),
            (bytes{0x00, 0x00, 0x03, 0xff, 0xff, 0xff, 0xfd}));
}

// Compiles a file that must be refused and expects exactly `message`.
void expect_refusal(const std::string& svf, const std::string& xsvf, const std::string& message) {
  stage_result result = svf_to_bytecode(svf.c_str(), xsvf.c_str());
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(std::string(result.message), message);
}

TEST(BytecodeStreamRefusal, RefusedLineNamesItsNumberAndLeavesTheOldFile) {
  scratch_directory dir;
  std::string svf = dir.file("bad.svf"), xsvf = dir.file("bad.xsvf");
  ASSERT_EQ(write_file(svf, "// first\nSIR 8 TDI (ff) ;\n\nSDR 12 TDI (fff) ;\n"), 0);
  ASSERT_EQ(write_file(xsvf, "old stream"), 0);
  expect_refusal(svf, xsvf, "SVF line 4: odd number of hex digits.\n");
  EXPECT_EQ(read_file(xsvf), "old stream");
}

// A line longer than one read comes in several pieces; they all count as
// that one line, so the lines after it keep their numbers. Line 1 is cut
// into three pieces, line 2 ends exactly where a read ends (its newline comes
// alone), and line 4 is too long a scan for the player.
TEST(BytecodeStreamRefusal, RefusedLineAfterVeryLongLinesKeepsItsNumber) {
  scratch_directory dir;
  std::string svf = dir.file("bad.svf"), xsvf = dir.file("bad.xsvf");
  const std::string text = "//" + std::string(2500, 'x') + "\n" + "//" + std::string(1020, 'y') +
                           "\n" + "SIR 8 TDI (ff) ;\n" +
                           "SDR 97 TDI (01ffffffffffffffffffffffff) ;\n";
  ASSERT_EQ(write_file(svf, text), 0);
  stage_result result = svf_to_bytecode(svf.c_str(), xsvf.c_str());
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(std::string(result.message).substr(0, 12), "SVF line 4: ") << result.message;
}

TEST(BytecodeStreamRefusal, MissingSvfFileLeavesNoByteCodeFile) {
  scratch_directory dir;
  std::string svf = dir.file("absent.svf"), xsvf = dir.file("absent.xsvf");
  expect_refusal(svf, xsvf, "Can't open " + svf + " file.\n");
  EXPECT_FALSE(file_exists(xsvf));
}

TEST(BytecodeStreamRefusal, StreamLongerThanTheBufferIsRefused) {
  scratch_directory dir;
  std::string svf = dir.file("long.svf"), xsvf = dir.file("long.xsvf");
  std::string text;
  for (int i = 0; i < 131008 / 3; ++i) text += "RUNTEST 100 TCK;\n";
  ASSERT_EQ(write_file(svf, text), 0);
  expect_refusal(svf, xsvf, "SVF line 43668: byte-code stream longer than 131008 bytes.\n");
  EXPECT_FALSE(file_exists(xsvf));
}

// A directory cannot be opened for writing; a device such as /dev/full is not
// written at all; a disk that fills up fails the write.
TEST(BytecodeStreamRefusal, ByteCodeFileThatCannotBeOpenedOrWritten) {
  scratch_directory dir;
  std::string svf = dir.file("ok.svf");
  ASSERT_EQ(write_file(svf, "SIR 8 TDI (ff) ;\n"), 0);
  expect_refusal(svf, dir.path(), "Can't open " + dir.path() + " file.\n");
  expect_refusal(svf, "/dev/full", "/dev/full is not a regular file: not written.\n");
  const std::string full = dir.file("full.xsvf");
  file_size_limit full_disk(4);
  expect_refusal(svf, full, "Can't write " + full + " file.\n");
}

TEST(BytecodeStream, EmptyAndCommentOnlyFilesGiveSixBytes) {
  scratch_directory dir;
  std::string svf = dir.file("empty.svf"), xsvf = dir.file("empty.xsvf");
  for (const char* text : {"", "// only\nTIR 0 ;\nHIR 0 ;\nTDR 0 ;\nHDR 0 ;\n"}) {
    ASSERT_EQ(write_file(svf, text), 0);
    EXPECT_FALSE(svf_to_bytecode(svf.c_str(), xsvf.c_str()).failed);
    EXPECT_EQ(read_file(xsvf), std::string("\x07\x08\x04\x08\x00\x00", 6));
  }
}

// The player holds vectors of 12 bytes: a 96-bit scan is the longest taken.
TEST(BytecodeStream, NinetySixBitScanIsTheLongestAccepted) {
  scratch_directory dir;
  std::string svf = dir.file("wide.svf"), xsvf = dir.file("wide.xsvf");
  ASSERT_EQ(write_file(svf, "SDR 96 TDI (00112233445566778899aabb) ;\n"), 0);
  ASSERT_FALSE(svf_to_bytecode(svf.c_str(), xsvf.c_str()).failed);
  const std::string opening("\x07\x08\x04\x08\x00", 5);
  const std::string size("\x08\x00\x00\x00\x60", 5);
  const std::string scan("\x03\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb", 13);
  EXPECT_EQ(read_file(xsvf), opening + size + scan + std::string(1, '\0'));

  ASSERT_EQ(write_file(svf, "SDR 97 TDI (01ffffffffffffffffffffffff) ;\n"), 0);
  EXPECT_TRUE(svf_to_bytecode(svf.c_str(), xsvf.c_str()).failed) << "97 bits";
}

// A line longer than one read arrives in pieces of 1,022 characters, each
// compiled as a line of its own.
TEST(BytecodeStream, LongLineIsCompiledInPiecesOfOneRead) {
  scratch_directory dir;
  std::string svf = dir.file("long.svf"), xsvf = dir.file("long.xsvf");
  std::string line = "// " + std::string(1019, 'x') + "SIR 8 TDI (a5) ;\n";
  ASSERT_EQ(write_file(svf, line), 0);
  EXPECT_FALSE(svf_to_bytecode(svf.c_str(), xsvf.c_str()).failed);
  EXPECT_EQ(read_file(xsvf), std::string("\x07\x08\x04\x08\x00\x02\x08\xa5\x00", 9));
}

}  // namespace

namespace {

// The two ways a JEDEC file becomes a stream: the system's own program and
// the --fast one, each writer with the compiler that reads it.
struct translation {
  const char* name;
  stage_result (*write)(const char*, const char*, content_check*);
  stage_result (*compile)(const char*, const char*, const content_check*);
};

const translation translations[] = {
    {"own", jed_to_svf, svf_to_bytecode},
    {"fast", jed_to_fast_svf, standard_svf_to_bytecode},
};

// A second run writing the same SVF name between this run's translation and
// compilation: the program read back is not the one written, so it is not
// compiled; the one written still is.
TEST(BytecodeStreamRefusal, SvfNotWrittenByThisRunIsRefused) {
  for (const translation& way : translations) {
    SCOPED_TRACE(way.name);
    scratch_directory dir;
    const std::string jedec = dir.file("v1.jed"), other = dir.file("v2.jed");
    const std::string svf = dir.file("design.svf"), xsvf = dir.file("design.xsvf");
    ASSERT_EQ(write_fuse_map(jedec, random_fuse_bits(1)), 0);
    ASSERT_EQ(write_fuse_map(other, random_fuse_bits(2)), 0);
    content_check written;
    ASSERT_FALSE(way.write(jedec.c_str(), svf.c_str(), &written).failed);
    EXPECT_FALSE(way.compile(svf.c_str(), xsvf.c_str(), &written).failed);

    ASSERT_EQ(std::remove(xsvf.c_str()), 0);
    ASSERT_FALSE(way.write(other.c_str(), svf.c_str(), nullptr).failed);
    stage_result result = way.compile(svf.c_str(), xsvf.c_str(), &written);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(std::string(result.message), svf + " is not what this run wrote: not sent.\n");
    EXPECT_FALSE(file_exists(xsvf));

    // One byte changed in place, the length kept: still not this run's.
    ASSERT_FALSE(way.write(jedec.c_str(), svf.c_str(), nullptr).failed);
    std::string text = read_file(svf);
    text[text.size() / 2] = text[text.size() / 2] == '0' ? '1' : '0';
    ASSERT_EQ(write_file(svf, text), 0);
    EXPECT_TRUE(way.compile(svf.c_str(), xsvf.c_str(), &written).failed);
    EXPECT_FALSE(file_exists(xsvf));
  }
}

}  // namespace

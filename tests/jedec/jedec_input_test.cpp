// Fuse maps the translator refuses, seen as a user sees them: the kodrik
// program's output, its exit status and the SVF file it leaves.
#include <gtest/gtest.h>

#include <string>

#include "fuse_map_writer.h"
#include "run_program.h"

namespace {

const std::string banner = "kodrik 1.0 - XC9572XL CPLD writer\n";
const std::string format_error = banner + "input format err.\n";

// Runs on the virtual board, so that the board stages before the
// translation find one.
program_result run_kodrik(const scratch_directory& dir, const std::string& argument) {
    return run_program(KODRIK_PROGRAM, {argument}, dir.path(), {"KODRIK_BOARD=virtual"});
}

// Writes `text` as design.jed, runs kodrik on it, and expects the format
// error with an empty SVF file (its header search fails before any line is
// written) or a partial one (a fuse line fails).
void expect_format_error(const std::string& text, bool svf_empty) {
    scratch_directory dir;
    ASSERT_EQ(write_file(dir.file("design.jed"), text), 0);
    ASSERT_EQ(write_file(dir.file("design.xsvf"), "old"), 0);
    program_result result = run_kodrik(dir, "design.jed");
    EXPECT_EQ(result.output, format_error);
    EXPECT_EQ(result.exit_status, 255);
    ASSERT_TRUE(file_exists(dir.file("design.svf")));
    if (svf_empty) {
        EXPECT_EQ(read_file(dir.file("design.svf")), "");
    }
    EXPECT_EQ(read_file(dir.file("design.xsvf")), "old");
}

std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(JedecInput, HeaderSearchFailures) {
    const std::string map = fuse_map_text(zero_fuse_bits());
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"another device", replace_once(map, "N DEVICE XC9572XL", "N DEVICE XC9536XL")},
        {"device line with a leading blank", replace_once(map, "N DEVICE XC9572XL", " N DEVICE XC9572XL")},
        {"device line in lower case", replace_once(map, "N DEVICE XC9572XL", "N DEVICE xc9572xl")},
        {"map line without asterisk", replace_once(map, "N PPMAP 38 8*", "N PPMAP 38 8")},
        {"map line only before the device line",
         "N PPMAP 38 8*\n" + replace_once(map, "N PPMAP 38 8*", "N PPMAP 38 27*")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_format_error(c.text, true);
    }
}

TEST(JedecInput, RealFilesForOtherPackagesAndDevices) {
    for (const char* name : {"master_updateable_megarom.jed", "spi_sd_card-xc9536xl-10-VQ44.jed"}) {
        SCOPED_TRACE(name);
        std::string text = read_file(std::string(KODRIK_SHARED_DIR) + "/fixtures/" + name);
        ASSERT_FALSE(text.empty());
        expect_format_error(text, true);
    }
}

TEST(JedecInput, FuseDataEndingBeforeItsLastLine) {
    for (int lines : {0, 1, 15, 1619}) {
        SCOPED_TRACE(lines);
        fuse_map_options options;
        options.fuse_lines = lines;
        // Without the checksum trailer the file ends right after the last fuse line.
        std::string text = fuse_map_text(one_fuse_bits(), options);
        text = text.substr(0, text.find("\nC") + 1);
        expect_format_error(text, false);
    }
}

TEST(JedecInput, BadCharactersInFuseLines) {
    const std::string map = fuse_map_text(zero_fuse_bits());
    const struct {
        const char* name;
        std::string from, to;
    } cases[] = {
        {"letter in a wide group", "L0000000 00000000", "L0000000 0000000x"},
        {"blank in the last wide position", "L0000032 00000000 00000000 00000000 00000000*",
         "L0000032 00000000 00000000 00000000 0000000 *"},
        {"short narrow line", "L0000288 000000 000000 000000 000000*", "L0000288 000000 000000*"},
        {"narrow line where a wide one belongs", "L0000256 00000000 00000000 00000000 00000000*",
         "L0000256 000000 000000 000000 000000*"},
        {"empty line in the fuse data", "L0046632 000000 000000 000000 000000*", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_format_error(replace_once(map, c.from, c.to), false);
    }
}

TEST(JedecInput, MissingFileIsReportedBeforeTheSvfFileIsTouched) {
    scratch_directory dir;
    program_result result = run_kodrik(dir, "absent.jed");
    EXPECT_EQ(result.output, banner + "Can't open absent.jed file.\n");
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_FALSE(file_exists(dir.file("absent.svf")));
}

}  // namespace

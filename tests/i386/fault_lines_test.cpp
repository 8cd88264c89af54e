// The bound on the CPU core's fault lines: the first five of each kind in
// full, then the count at every power of ten, and the totals of the kinds
// that had lines left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "i386/fault_lines.h"

namespace {

using i386::fault_line_t;
using i386::fault_lines_t;

// What was written to a temporary stream.
std::string contents(std::FILE* stream) {
    std::string text;
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += char(c);
    return text;
}

TEST(FaultLines, FirstFiveInFullThenPowersOfTenThenTotals) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    fault_lines_t lines;
    unsigned in_full = 0;
    for (unsigned i = 0; i < 1234; ++i)
        in_full += lines.note(fault_line_t::exit_page_fault, stream);
    for (unsigned i = 0; i < 3; ++i)
        in_full += lines.note(fault_line_t::exit_divide, stream);
    for (unsigned i = 0; i < 7; ++i)
        in_full += lines.note_in_signal_handler(fault_line_t::access_violation);
    EXPECT_EQ(in_full, 5u + 3u + 5u);
    EXPECT_EQ(lines.count(fault_line_t::exit_page_fault), 1234u);
    lines.write_totals(stream);
    // Divide errors stayed within the five: no total for them.
    EXPECT_EQ(contents(stream), "Exit code exception (PF): 10 so far\n"
                                "Exit code exception (PF): 100 so far\n"
                                "Exit code exception (PF): 1000 so far\n"
                                "Exit code exception (PF): 1234 in all, the first 5 written\n"
                                "Access violation in linear memory: 7 in all, the first 5 written\n");
    std::fclose(stream);

    lines.clear();
    EXPECT_EQ(lines.count(fault_line_t::exit_page_fault), 0u);
    EXPECT_TRUE(lines.note(fault_line_t::exit_page_fault, stderr));
}

} // namespace

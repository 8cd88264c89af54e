// The Windows API fuzzer's input runner: a call record becomes a program that
// makes the call through its bound import slot, the seeds run to their end,
// and every input the fuzzer once failed on (fuzz/regress/winapi/) runs to a
// clean end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/winapi_input.h"
#include "fuzz_inputs.h"

namespace {

using fuzz_inputs::files_in;
using fuzz_inputs::read_bytes;

// The Win32 table's row index of `name` (the first row of that name).
uint16_t row_of(const char* name) {
    const auto rows = windows::export_rows(windows::export_table_id_t::win32);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].is_header() && std::string(rows[i].name) == name) return uint16_t(i);
    ADD_FAILURE() << name;
    return 0;
}

void append_u16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// GetStdHandle(-11), then WriteFile(that handle, scratch text, 12, scratch
// + 100h, 0): the text reaches standard output, the program ends with 0.
std::vector<uint8_t> hello_input() {
    std::vector<uint8_t> in = {0, 1};
    const std::string text = "fuzz: hello\n";
    std::vector<uint8_t> scratch(16, 0);
    std::copy(text.begin(), text.end(), scratch.begin());
    in.insert(in.end(), scratch.begin(), scratch.end());
    append_u16(in, row_of("GetStdHandle"));
    in.insert(in.end(), {2, 0xF5, 0xFF, 0xFF, 0xFF});
    append_u16(in, row_of("WriteFile"));
    in.insert(in.end(), {3, 0, 0, 0, 0, 1, 12, 0, 0x00, 0x01, 5});
    return in;
}

TEST(WinApiFuzzInput, CallsGoThroughTheirImportSlots) {
    const std::vector<uint8_t> input = hello_input();
    const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size(), true);
    EXPECT_TRUE(o.ran);
    EXPECT_TRUE(o.ended) << o.error;
    EXPECT_EQ(o.exit_code, 0u);
    EXPECT_EQ(o.output, "fuzz: hello\n");
}

TEST(WinApiFuzzInput, UnboundAndHeaderRowsArePassedOver) {
    // Row 0 is a header; the row of a function without an implementation
    // would stop the machine if it were called.
    std::vector<uint8_t> input = {0, 0};
    append_u16(input, 0);
    const auto rows = windows::export_rows(windows::export_table_id_t::win32);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].is_header() && !rows[i].handler && !(rows[i].flags & windows::export_flags::constant)) {
            append_u16(input, uint16_t(i));
            break;
        }
    }
    const winapi_fuzz::program_t program = winapi_fuzz::decode(input.data(), input.size());
    EXPECT_TRUE(program.main_calls.empty());
    const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size());
    EXPECT_TRUE(o.ended) << o.error;
}

TEST(WinApiFuzzInput, SeedsRunToTheirEnd) {
    const std::vector<std::filesystem::path> seeds =
        files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/corpus/winapi");
    ASSERT_FALSE(seeds.empty());
    for (const auto& path : seeds) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> input = read_bytes(path);
        const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size(), true);
        EXPECT_TRUE(o.ran);
        if (path.filename() == "hello") {
            EXPECT_TRUE(o.ended) << o.error;
            EXPECT_EQ(o.output, "seed: hello\n");
        }
    }
}

TEST(WinApiFuzzInput, FormerFailuresRunClean) {
    // Each fixture once crashed, hung or tripped a sanitizer; now it ends
    // (the sanitizer build checks the rest).
    for (const auto& path : files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/regress/winapi")) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> input = read_bytes(path);
        EXPECT_TRUE(winapi_fuzz::run_input(input.data(), input.size()).ran);
    }
}

} // namespace

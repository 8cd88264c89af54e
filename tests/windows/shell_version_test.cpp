// The shell functions and the version functions on a headless process:
// file titles and associations (the tables of the shell's documented
// answers), refused launches, the version block walk on blocks laid out here
// by hand after the published VS_VERSIONINFO layout (flat and across a page
// of the paged memory model, where pages do not lie side by side on the
// host), malformed blocks, and a key handle closed twice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dispatch_rig.h"
#include "qel/exception.h"
#include "wide_text.h"
#include "windows/core/guest_strings.h"
#include "windows/core/handles.h"
#include "windows/services/registry_api.h"
#include "windows/services/system_api.h"
#include "windows/services/version_walk.h"

namespace {

using dispatch_test::dispatch_rig_t;
using wide_text::narrow;
using wide_text::wide;

// --- Blocks laid out by hand ---------------------------------------------------------------

// One node: wLength, wValueLength, wType, the key, padding to 4, the value,
// padding to 4, the children each padded to 4. wLength leaves out the padding
// after the node, as resource compilers write it.
struct node_t {
    std::string key;
    std::vector<uint8_t> value;
    std::vector<node_t> children;
};

void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void pad4(std::vector<uint8_t>& out) {
    while (out.size() % 4)
        out.push_back(0);
}

void lay_out(std::vector<uint8_t>& out, const node_t& node) {
    const size_t start = out.size();
    out.resize(start + 6);
    for (char c : node.key)
        out.push_back(uint8_t(c)), out.push_back(0);
    out.push_back(0), out.push_back(0);
    pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const node_t& child : node.children) {
        pad4(out);
        lay_out(out, child);
    }
    put16(out, start, uint16_t(out.size() - start));
    put16(out, start + 2, uint16_t(node.value.size()));
    put16(out, start + 4, 0);
}

std::vector<uint8_t> bytes_of(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// A version block: the 52-byte fixed information under the root, a string
// table 040904b0 whose first value has an odd length (so the sibling after
// it starts 4-aligned beyond its wLength) and the translation 0409h, 04B0h.
std::vector<uint8_t> sample_block() {
    std::vector<uint8_t> fixed(52, 0);
    const uint8_t signature[] = {0xBD, 0x04, 0xEF, 0xFE};
    std::memcpy(fixed.data(), signature, 4);
    const node_t root{
        "VS_VERSION_INFO",
        fixed,
        {{"StringFileInfo",
          {},
          {{"040904b0", {}, {{"Comments", bytes_of("odd"), {}}, {"FileVersion", bytes_of("1.0."), {}}}}}},
         {"VarFileInfo", {}, {{"Translation", {0x09, 0x04, 0xB0, 0x04}, {}}}}}};
    std::vector<uint8_t> out;
    lay_out(out, root);
    return out;
}

// Offset of the first occurrence of bytes in the block.
size_t find_bytes(const std::vector<uint8_t>& block, const std::vector<uint8_t>& what) {
    for (size_t i = 0; i + what.size() <= block.size(); ++i)
        if (std::equal(what.begin(), what.end(), block.begin() + long(i))) return i;
    return std::string::npos;
}

// --- The walk on its own ----------------------------------------------------------------

TEST(VersionWalk, PathsSplitAtEveryBackslash) {
    struct case_t {
        const char* path;
        std::vector<std::string> components;
    };
    const case_t cases[] = {
        {"VS_VERSION_INFO", {"VS_VERSION_INFO"}},
        {"VS_VERSION_INFO\\VarFileInfo\\Translation", {"VS_VERSION_INFO", "VarFileInfo", "Translation"}},
        {"a\\\\b", {"a", "", "b"}},
        {"\\", {"", ""}},
        {"", {""}},
    };
    for (const case_t& c : cases) {
        std::vector<std::string> got;
        for (const qel::wstring_t& part : windows::version_info_walk(wide(c.path)))
            got.push_back(narrow(part));
        EXPECT_EQ(got, c.components) << c.path;
    }
}

TEST(VersionWalk, MalformedLevelsThrowTheBoundsErrors) {
    // A root whose key has no terminator inside the block.
    std::vector<uint8_t> unterminated = {10, 0, 0, 0, 0, 0, 'V', 0, 'S', 0};
    // A value longer than the root.
    std::vector<uint8_t> long_value = {12, 0, 40, 0, 0, 0, 'V', 0, 0, 0, 0, 0};
    // A root too short for its wType.
    std::vector<uint8_t> short_header = {4, 0, 0, 0};
    struct case_t {
        const std::vector<uint8_t>* block;
        const char* message;
    };
    const case_t cases[] = {
        {&unterminated, "Out of bounds reading size 2 from offset 10/10"},
        {&long_value, "Out of bounds subsetting size 40 from offset 12/12"},
        {&short_header, "Out of bounds reading size 2 from offset 4/4"},
    };
    for (const case_t& c : cases) {
        try {
            (void)windows::find_version_value(*c.block, {wide("V"), wide("X")});
            ADD_FAILURE() << c.message << ": nothing thrown";
        } catch (const qel::safe_buffer_error_t& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(VersionWalk, ShortNodesEndTheirLevel) {
    std::vector<uint8_t> block = sample_block();
    const size_t string_info = find_bytes(block, {'S', 0, 't', 0, 'r', 0}) - 6;
    // wLength 0 (the scan would stand still) and 4 (into its own header).
    for (uint16_t length : {uint16_t(0), uint16_t(4)}) {
        put16(block, string_info, length);
        EXPECT_FALSE(windows::find_version_value(
            block, {wide("VS_VERSION_INFO"), wide("VarFileInfo"), wide("Translation")}))
            << length;
    }
}

// --- VerQueryValue in guest memory -------------------------------------------------------

class VersionQuery : public dispatch_rig_t {
protected:
    void SetUp() override {
        dispatch_rig_t::SetUp();
        const windows::virtual_range_t range = process->alloc_virtual(0x3000, 0);
        ASSERT_NE(range.host, nullptr);
        area = range.start;
        area_end = range.end;
        strings = area + 0x2800;
        variables = area + 0x2F00;
    }

    void put_block(uint32_t at, const std::vector<uint8_t>& block) {
        cpu().write_linear(at, block.data(), uint32_t(block.size()));
    }
    // VerQueryValueA on path: the result, the value's offset from the block
    // and its length; the variables' fill when nothing was written.
    struct answer_t {
        uint32_t result, offset, length;
    };
    answer_t query(uint32_t block, const char* path) {
        cpu().write_linear(strings, path, uint32_t(std::strlen(path) + 1));
        cpu().write_linear32(variables, 0x11111111);
        cpu().write_linear32(variables + 4, 0x22222222);
        const uint32_t result = VerQueryValueA(*process, block, strings, variables, variables + 4);
        const uint32_t pointer = cpu().read_linear32(variables);
        return {result, pointer == 0x11111111 ? pointer : pointer - block,
                cpu().read_linear32(variables + 4)};
    }
    // The table every placement of the sample block answers.
    void expect_sample_answers(uint32_t at) {
        const std::vector<uint8_t> block = sample_block();
        const uint32_t translation = uint32_t(find_bytes(block, {0x09, 0x04, 0xB0, 0x04}));
        const uint32_t file_version = uint32_t(find_bytes(block, bytes_of("1.0.")));
        // After the key's 24 bytes, rounded up to a multiple of 4.
        const uint32_t var_info = uint32_t(find_bytes(block, {'V', 0, 'a', 0, 'r', 0}) + 24 + 3) & ~3u;
        struct case_t {
            const char* path;
            answer_t answer;
        };
        const answer_t none{0, 0x11111111, 0x22222222};
        const case_t cases[] = {
            // The key's 32 bytes after the 6-byte header, rounded up to 40.
            {"\\", {1, 40, 52}},
            {"\\VarFileInfo\\Translation", {1, translation, 4}},
            {"\\VarFileInfo", {1, var_info, 0}},
            {"\\VarFileInfo\\", {1, var_info, 0}},
            {"\\VarFileInfo\\\\", {1, var_info, 0}},
            {"\\StringFileInfo\\040904b0\\FileVersion", {1, file_version, 4}},
            {"\\StringFileInfo\\040904B0\\FileVersion", none},
            {"StringFileInfo\\040904b0\\FileVersion", none},
            {"\\\\VarFileInfo", none},
            {"\\StringFileInfo\\040904b0\\Nothing", none},
        };
        for (const case_t& c : cases) {
            const answer_t got = query(at, c.path);
            EXPECT_EQ(got.result, c.answer.result) << c.path;
            EXPECT_EQ(got.offset, c.answer.offset) << c.path;
            EXPECT_EQ(got.length, c.answer.length) << c.path;
        }
    }

    uint32_t area = 0, area_end = 0, strings = 0, variables = 0;
};

TEST_F(VersionQuery, SampleBlockAnswersItsPaths) {
    put_block(area, sample_block());
    expect_sample_answers(area);
}

TEST_F(VersionQuery, RootLengthDecidesTheRange) {
    const std::vector<uint8_t> block = sample_block();
    // Its root reaching past the allocation: nothing, and no bounds error.
    const uint32_t near_end = area_end - uint32_t(block.size()) + 8;
    std::vector<uint8_t> cut(block.begin(), block.end() - 8);
    put_block(near_end, cut);
    EXPECT_EQ(query(near_end, "\\").result, 0u);
    // Root wLength 0: the rest of the allocation is the block.
    std::vector<uint8_t> open = block;
    put16(open, 0, 0);
    const uint32_t at = area_end - uint32_t(block.size()) - 0x40;
    put_block(at, open);
    const answer_t root = query(at, "\\");
    EXPECT_EQ(root.result, 1u);
    EXPECT_EQ(root.offset, 40u);
    EXPECT_EQ(root.length, 52u);
    // An address in no allocation.
    EXPECT_EQ(query(0x7FF00000, "\\").result, 0u);
}

TEST_F(VersionQuery, MalformedBlocksFindNothingAndWriteNothing) {
    std::vector<uint8_t> block = sample_block();
    const size_t string_info = find_bytes(block, {'S', 0, 't', 0, 'r', 0}) - 6;
    put16(block, string_info, 0);
    put_block(area, block);
    const answer_t zero = query(area, "\\VarFileInfo\\Translation");
    EXPECT_EQ(zero.result, 0u);
    EXPECT_EQ(zero.offset, 0x11111111u);
    EXPECT_EQ(zero.length, 0x22222222u);

    // The key running past the root, which ends 2 bytes into it.
    const std::vector<uint8_t> unterminated = {8, 0, 0, 0, 0, 0, 'V', 0, 'S', 0, 0, 0};
    put_block(area, unterminated);
    const answer_t cut = query(area, "\\");
    EXPECT_EQ(cut.result, 0u);
    EXPECT_EQ(cut.offset, 0x11111111u);
    EXPECT_EQ(cut.length, 0x22222222u);
}

class PagedVersionQuery : public VersionQuery {
protected:
    void SetUp() override {
        paged = true;
        VersionQuery::SetUp();
    }
};

TEST_F(PagedVersionQuery, BlockAcrossAPageBoundary) {
    // The block's middle on the page boundary: the string table on one page,
    // the translation on the next.
    const std::vector<uint8_t> block = sample_block();
    const uint32_t at = area + 0x1000 - uint32_t(block.size() / 2 & ~3u);
    // The second page gets host memory of its own, as pages of separate
    // host allocations have; the address space keeps one allocation.
    ASSERT_NE(cpu().allocate_linear_memory(area + 0x1000, 0x1000), nullptr);
    ASSERT_NE(cpu().linear_to_host(area + 0xFFF) + 1, cpu().linear_to_host(area + 0x1000))
        << "the pages lie side by side on the host; the test needs them apart";
    put_block(at, block);
    expect_sample_answers(at);
}

// --- File titles and associations --------------------------------------------------------

class ShellFunctions : public VersionQuery {};

TEST_F(ShellFunctions, FileTitles) {
    struct case_t {
        const char* path;
        uint32_t size;
        uint32_t result;
        const char* title;
        uint32_t error;
    };
    const uint32_t untouched = 0xAAAA;
    const case_t cases[] = {
        {"C:\\GAMES\\SAVE.DAT", 64, 0, "SAVE.DAT", untouched},
        {"A:FILE", 64, 0, "FILE", untouched},
        {"dir/sub\\name.ext", 64, 0, "name.ext", untouched},
        {"C:\\", 64, 0, "", untouched},
        {"", 64, 0, "", untouched},
        {"PLAIN.TXT", 64, 0, "PLAIN.TXT", untouched},
        {"C:\\X\\LONGNAME.TXT", 4, 13, "LON", 122},
        {"C:\\X\\LONGNAME.TXT", 13, 0, "LONGNAME.TXT", untouched},
        {"C:\\X\\LONGNAME.TXT", 12, 13, "LONGNAME.TX", 122},
        // No buffer: only the size needed.
        {"C:\\X\\LONGNAME.TXT", 0, 13, nullptr, untouched},
    };
    const uint32_t title = strings + 0x100;
    for (const case_t& c : cases) {
        cpu().write_linear(strings, c.path, uint32_t(std::strlen(c.path) + 1));
        cpu().fill_linear(title, '*', 64);
        process->set_last_error(untouched);
        EXPECT_EQ(GetFileTitleA(*process, strings, title, c.size), c.result) << c.path << " " << c.size;
        EXPECT_EQ(thread->last_error, c.error) << c.path << " " << c.size;
        if (c.title)
            EXPECT_EQ(narrow(windows::read_guest_string_a(cpu(), title)), c.title) << c.path << " " << c.size;
        else
            EXPECT_EQ(cpu().read_linear8(title), '*') << c.path;
    }
    // The wide form.
    const char16_t path_w[] = u"C:\\DIR\\W.TXT";
    cpu().write_linear(strings, path_w, sizeof path_w);
    EXPECT_EQ(GetFileTitleW(*process, strings, title, 3), 6u);
    EXPECT_EQ(narrow(windows::read_guest_string_w(cpu(), title)), "W.");
    EXPECT_EQ(GetFileTitleW(*process, strings, title, 6), 0u);
    EXPECT_EQ(narrow(windows::read_guest_string_w(cpu(), title)), "W.TXT");
}

TEST_F(ShellFunctions, EveryAssociation) {
    struct case_t {
        const char* file;
        uint32_t result;
        const char* program;
    };
    const case_t cases[] = {
        {"Setup.EXE", 33, "Setup.EXE"},
        {"README.TXT", 33, "C:\\Windows\\notepad.exe"},
        {"letter.Doc", 33, "C:\\Windows\\wordpad.exe"},
        {"GAME.HLP", 33, "C:\\Windows\\winhelp.exe"},
        {"index.htm", 33, "C:\\Windows\\iexplore.exe"},
        {"page.HTML", 33, "C:\\Windows\\iexplore.exe"},
        {"a.bmp", 31, nullptr},
        {"exe", 31, nullptr},
        {"page.htmlx", 31, nullptr},
        {"", 31, nullptr},
    };
    const uint32_t result = strings + 0x100;
    for (const case_t& c : cases) {
        cpu().write_linear(strings, c.file, uint32_t(std::strlen(c.file) + 1));
        cpu().fill_linear(result, '*', 4);
        cpu().write_linear8(result + 4, 0);
        EXPECT_EQ(FindExecutableA(*process, strings, 0, result), c.result) << c.file;
        EXPECT_EQ(narrow(windows::read_guest_string_a(cpu(), result)), c.program ? c.program : "****")
            << c.file;
    }
    const char16_t file_w[] = u"notes.TXT";
    cpu().write_linear(strings, file_w, sizeof file_w);
    EXPECT_EQ(FindExecutableW(*process, strings, 0, result), 33u);
    EXPECT_EQ(narrow(windows::read_guest_string_w(cpu(), result)), "C:\\Windows\\notepad.exe");
}

// Launches that start nothing: the structure keeps its handle field except
// where a launch was tried, and the guest stack comes back where it was.
TEST_F(ShellFunctions, RefusedLaunches) {
    constexpr uint32_t see_mask_flag_no_ui = 0x400;
    constexpr uint32_t see_mask_nocloseprocess = 0x40;
    struct case_t {
        const char* verb;
        const char* file;
        uint32_t mask;
        uint32_t process_field;
    };
    const case_t cases[] = {
        {"print", "GAME.EXE", see_mask_flag_no_ui, 0xDEADBEEF},
        {"PrInT", "GAME.EXE", see_mask_flag_no_ui | see_mask_nocloseprocess, 0xDEADBEEF},
        {nullptr, "PIC.BMP", see_mask_nocloseprocess, 0xDEADBEEF},
        // notepad is not on the guest's disk: CreateProcessA fails.
        {nullptr, "NOTES.TXT", see_mask_nocloseprocess, 0},
        {"open", "MISSING.EXE", 0, 0},
    };
    const uint32_t info = strings + 0x200;
    const uint32_t verb = strings, file = strings + 0x40, parameters = strings + 0x80;
    cpu().write_linear8(parameters, 0);
    for (const case_t& c : cases) {
        cpu().fill_linear(info, 0, 60);
        cpu().write_linear32(info, 60);
        cpu().write_linear32(info + 4, c.mask);
        if (c.verb) {
            cpu().write_linear(verb, c.verb, uint32_t(std::strlen(c.verb) + 1));
            cpu().write_linear32(info + 12, verb);
        }
        cpu().write_linear(file, c.file, uint32_t(std::strlen(c.file) + 1));
        cpu().write_linear32(info + 16, file);
        cpu().write_linear32(info + 20, parameters);
        cpu().write_linear32(info + 56, 0xDEADBEEF);
        const uint32_t esp = cpu().regs[4];
        EXPECT_EQ(ShellExecuteExA(*process, info), 0u) << c.file;
        EXPECT_EQ(cpu().read_linear32(info + 56), c.process_field) << c.file;
        EXPECT_EQ(cpu().regs[4], esp) << c.file;
    }
}

// --- Registry keys closed twice -----------------------------------------------------------

TEST_F(ShellFunctions, SecondCloseOfAKeyLeavesItsDuplicateOpen) {
    constexpr uint32_t hkey_current_user = 0x80000001;
    const char16_t path[] = u"Software\\Test";
    cpu().write_linear(strings, path, sizeof path);
    ASSERT_EQ(reg_open_key_ex_w(*process, hkey_current_user, strings, variables), 0u);
    const uint32_t key = cpu().read_linear32(variables);
    const uint32_t duplicate = machine->handles.duplicate(key);
    ASSERT_NE(duplicate, 0u);
    EXPECT_EQ(RegCloseKey(*process, key), 0u);
    // ERROR_INVALID_HANDLE, and the duplicate's pin stays.
    EXPECT_EQ(RegCloseKey(*process, key), 6u);
    qel::wstring_t key_path;
    EXPECT_EQ(registry_key_path(*process, duplicate, 0, false, key_path), 0u);
    EXPECT_EQ(RegCloseKey(*process, duplicate), 0u);
    EXPECT_EQ(RegCloseKey(*process, duplicate), 6u);
}

} // namespace

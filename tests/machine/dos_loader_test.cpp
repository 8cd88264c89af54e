// The program loader: MZ headers built by hand byte for byte (page counts,
// relocations, allocation sizes, damaged files), COM images, the PSP and the
// environment block.
#include <gtest/gtest.h>

#include <cstring>

#include "dos_rig.h"
#include "qel/exception.h"

namespace {

using machine_test::dos_rig_t;

struct mz_spec_t {
    uint16_t last_page = 0;
    uint16_t pages = 0;
    uint16_t header_paragraphs = 2;
    uint16_t min_extra = 0x10;
    uint16_t max_extra = 0x10;
    uint16_t ss = 0, sp = 0x100, ip = 0, cs = 0;
    std::vector<std::pair<uint16_t, uint16_t>> relocations; // offset, segment
    uint16_t relocation_offset = 0x1C;
};

void put16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
    v[at] = uint8_t(value);
    v[at + 1] = uint8_t(value >> 8);
}

// A file of `file_size` bytes: the header, then module bytes i & FFh (so
// each byte tells its own module offset).
std::vector<uint8_t> make_mz(const mz_spec_t& s, size_t file_size) {
    std::vector<uint8_t> f(file_size, 0);
    const size_t header = s.header_paragraphs * 16u;
    for (size_t i = header; i < file_size; ++i)
        f[i] = uint8_t(i - header);
    f[0] = 'M';
    f[1] = 'Z';
    put16(f, 0x02, s.last_page);
    put16(f, 0x04, s.pages);
    put16(f, 0x06, uint16_t(s.relocations.size()));
    put16(f, 0x08, s.header_paragraphs);
    put16(f, 0x0A, s.min_extra);
    put16(f, 0x0C, s.max_extra);
    put16(f, 0x0E, s.ss);
    put16(f, 0x10, s.sp);
    put16(f, 0x14, s.ip);
    put16(f, 0x16, s.cs);
    put16(f, 0x18, s.relocation_offset);
    for (size_t i = 0; i < s.relocations.size(); ++i) {
        put16(f, s.relocation_offset + i * 4, s.relocations[i].first);
        put16(f, s.relocation_offset + i * 4 + 2, s.relocations[i].second);
    }
    return f;
}

// A fresh machine's first program: environment of 1 paragraph ("\0\0\1\0"
// and "C:\TEST.COM\0" are 16 bytes) at 0929h, its PSP after that block.
constexpr uint16_t first_psp = 0x092B;

struct page_case_t {
    const char* name;
    uint16_t last_page, pages;
    uint32_t module_size; // by hand: pages x 512 less 512 - last, less the 32-byte header
};

class DosMzPages : public ::testing::TestWithParam<page_case_t> {};

TEST_P(DosMzPages, TheLoadModuleEndsWhereTheLastPageSays) {
    const page_case_t& k = GetParam();
    dos_rig_t rig;
    mz_spec_t s;
    s.last_page = k.last_page;
    s.pages = k.pages;
    // Bytes after the image are not part of it.
    std::vector<uint8_t> file = make_mz(s, size_t(k.pages) * 512 + 64);
    const uint16_t psp = rig.load(file);
    ASSERT_EQ(psp, first_psp);
    const uint32_t load = (psp + 0x10) * 16u;
    i386::i386_t& c = rig.cpu();
    EXPECT_EQ(c.read_linear8(load + k.module_size - 1), uint8_t(k.module_size - 1));
    EXPECT_EQ(c.read_linear8(load + k.module_size), 0);
    // The block: PSP, module and the extra paragraphs.
    EXPECT_EQ(rig.dos().block_size(psp), 0x10 + (k.module_size + 15) / 16 + 0x10);
}

INSTANTIATE_TEST_SUITE_P(Cases, DosMzPages,
                         ::testing::Values(page_case_t{"last_zero_is_full", 0, 2, 1024 - 32},
                                           page_case_t{"last_100", 100, 3, 3 * 512 - 412 - 32},
                                           page_case_t{"last_33", 33, 2, 512 + 33 - 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DosMz, RegistersAndRelocations) {
    dos_rig_t rig;
    mz_spec_t s;
    s.pages = 1;
    s.header_paragraphs = 3; // room for the relocation table
    s.last_page = 48 + 0x40; // a module of 40h bytes
    s.cs = 0x0002;
    s.ip = 0x0004;
    s.ss = 0x0003;
    s.sp = 0x0080;
    // Inside the module (segment 1, offset 2 = byte 12h), at its end and far
    // beyond: only the first is patched.
    s.relocations = {{0x0002, 0x0001}, {0x0040, 0x0000}, {0xFFF0, 0x0FFF}};
    std::vector<uint8_t> file = make_mz(s, 48 + 0x40);
    file[48 + 0x12] = 0x34;
    file[48 + 0x13] = 0x12;
    const uint16_t psp = rig.load(file);
    i386::i386_t& c = rig.cpu();
    const uint16_t load = uint16_t(psp + 0x10);
    EXPECT_EQ(c.read_linear16(load * 16u + 0x12), uint16_t(0x1234 + load));
    EXPECT_EQ(c.read_linear16(load * 16u + 0x40), 0); // past the module: untouched
    EXPECT_EQ(c.segs[i386::seg_cs].selector, load + 2);
    EXPECT_EQ(c.eip, 0x0004u);
    EXPECT_EQ(c.segs[i386::seg_ss].selector, load + 3);
    EXPECT_EQ(c.regs[4] & 0xFFFF, 0x0080u);
    EXPECT_EQ(c.segs[i386::seg_ds].selector, psp);
    EXPECT_EQ(c.segs[i386::seg_es].selector, psp);
    EXPECT_EQ(c.segs[i386::seg_ds].base, psp * 16u);
    EXPECT_EQ(c.regs[0] & 0xFFFF, 0xFF00u);
    EXPECT_EQ(rig.dos().current_psp, psp);
    EXPECT_EQ(rig.dos().dta, uint32_t(0x80) << 16 | psp);
}

TEST(DosMz, MaximumExtraTakesTheArenaAndMinimumMustFit) {
    {
        dos_rig_t rig;
        mz_spec_t s;
        s.pages = 1;
        s.last_page = 0x60;
        s.max_extra = 0xFFFF;
        const uint16_t psp = rig.load(make_mz(s, 0x60));
        EXPECT_EQ(rig.dos().block_size(psp), 0xA000 - psp);
    }
    {
        dos_rig_t rig;
        mz_spec_t s;
        s.pages = 1;
        s.last_page = 0x60;
        s.min_extra = 0xA000;
        s.max_extra = 0xA000;
        try {
            rig.load(make_mz(s, 0x60));
            ADD_FAILURE() << "loaded";
        } catch (const qel::file_error_t& e) {
            EXPECT_NE(std::string(e.what()).find("Out of memory attempting to allocate"), std::string::npos);
        }
    }
}

// A header that claims more than the file holds, and files too short for
// their header or relocation table: clear errors, nothing loaded.
TEST(DosMz, DamagedFilesAreRefused) {
    dos_rig_t rig;
    mz_spec_t s;
    s.pages = 3;
    s.last_page = 0;
    EXPECT_THROW(rig.load(make_mz(s, 600)), qel::file_error_t);
    std::vector<uint8_t> short_header = {'M', 'Z', 0x10, 0, 1, 0, 0, 0};
    EXPECT_THROW(rig.load(short_header), qel::safe_buffer_error_t);
    mz_spec_t r;
    r.pages = 1;
    r.last_page = 0x40;
    r.relocations = {{0, 0}, {2, 0}};
    std::vector<uint8_t> file = make_mz(r, 0x40);
    put16(file, 0x18, 0x3E); // the table runs past the file's end
    EXPECT_THROW(rig.load(file), qel::safe_buffer_error_t);
    // The failed loads left the arena as it was, with the environment blocks.
    EXPECT_EQ(rig.dos().current_psp, rig.dos().stub_segment);
}

TEST(DosCom, LoadsAtOffset100WithAZeroWordOnTheStack) {
    dos_rig_t rig;
    std::vector<uint8_t> image(0x300);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7);
    image[0] = 'M'; // one letter of the signature is not the signature
    const uint16_t psp = rig.load(image);
    i386::i386_t& c = rig.cpu();
    for (unsigned s : {i386::seg_cs, i386::seg_ds, i386::seg_es, i386::seg_ss})
        EXPECT_EQ(c.segs[s].selector, psp) << s;
    EXPECT_EQ(c.eip, 0x100u);
    EXPECT_EQ(c.regs[4] & 0xFFFF, 0xFFFEu);
    EXPECT_EQ(c.read_linear16(psp * 16u + 0xFFFE), 0);
    EXPECT_EQ(c.read_linear8(psp * 16u + 0x100 + 0x2FF), uint8_t(0x2FF * 7));
    // A COM program gets the largest block.
    EXPECT_EQ(rig.dos().block_size(psp), 0xA000 - psp);
}

TEST(DosCom, AtMostFF00Bytes) {
    dos_rig_t rig;
    EXPECT_NO_THROW(rig.load(std::vector<uint8_t>(0xFF00, 0x90)));
    dos_rig_t rig2;
    EXPECT_THROW(rig2.load(std::vector<uint8_t>(0xFF01, 0x90)), qel::file_error_t);
}

TEST(DosPsp, BytesOfAFreshProgram) {
    dos_rig_t rig;
    const std::string tail(200, 'x');
    mz_spec_t s;
    s.pages = 1;
    s.last_page = 0x60;
    const uint16_t psp = rig.load(make_mz(s, 0x60), tail);
    i386::i386_t& c = rig.cpu();
    const uint32_t p = psp * 16u;
    EXPECT_EQ(c.read_linear8(p + 0), 0xCD);
    EXPECT_EQ(c.read_linear8(p + 1), 0x20);
    EXPECT_EQ(c.read_linear16(p + 2), psp + rig.dos().block_size(psp));
    EXPECT_EQ(c.read_linear16(p + 0x2C), 0x0929); // the environment block
    EXPECT_EQ(c.read_linear16(p + 0x38), 0x0000);
    EXPECT_EQ(c.read_linear16(p + 0x3A), rig.dos().stub_segment);
    EXPECT_EQ(c.read_linear8(p + 0x50), 0xCD);
    EXPECT_EQ(c.read_linear8(p + 0x51), 0x21);
    EXPECT_EQ(c.read_linear8(p + 0x52), 0xCB);
    for (uint32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(c.read_linear8(p + 0x5D + i), ' ');
        EXPECT_EQ(c.read_linear8(p + 0x6D + i), ' ');
    }
    EXPECT_EQ(c.read_linear8(p + 0x5C), 0);
    // The tail is cut to 126 characters and a carriage return at 0FFh;
    // 100h is the load module's first byte, untouched.
    EXPECT_EQ(c.read_linear8(p + 0x80), 126);
    EXPECT_EQ(c.read_linear8(p + 0x81), 'x');
    EXPECT_EQ(c.read_linear8(p + 0xFE), 'x');
    EXPECT_EQ(c.read_linear8(p + 0xFF), 0x0D);
    EXPECT_EQ(c.read_linear8(p + 0x100), 0x00);
    EXPECT_EQ(c.read_linear8(p + 0x101), 0x01);
    // The program owns its block and its environment.
    EXPECT_EQ(c.read_linear16((psp - 1) * 16u + 1), psp);
    EXPECT_EQ(c.read_linear16(0x0928 * 16u + 1), psp);
}

TEST(DosEnvironment, SortedWithoutRegardToCaseThenThePath) {
    dos_rig_t rig;
    dos_environment_t vars;
    vars["path"] = "C:\\";
    vars["COMSPEC"] = "C:\\COMMAND.COM";
    vars["Blaster"] = "A220";
    const uint16_t segment = rig.dos().build_environment(vars, "C:\\GAME.EXE");
    const char expected[] = "Blaster=A220\0COMSPEC=C:\\COMMAND.COM\0path=C:\\\0\0\x01\0C:\\GAME.EXE";
    std::vector<char> got(sizeof expected);
    rig.cpu().read_linear(got.data(), segment * 16u, uint32_t(got.size()));
    EXPECT_EQ(std::memcmp(got.data(), expected, sizeof expected), 0);
    // 13 + 23 + 9 + 1 + 2 + 12 = 60 bytes: 4 paragraphs.
    EXPECT_EQ(rig.dos().block_size(segment), 4);

    // A copy drops strings without '=', keeps the last of equal names.
    const char source[] = "B=1\0NOEQUALS\0a=2\0b=3\0\0";
    rig.cpu().write_linear(0x20000, source, sizeof source);
    const uint16_t copy = rig.dos().copy_environment(0x2000, "C:\\X.EXE");
    const char copied[] = "a=2\0B=3\0\0\x01\0C:\\X.EXE";
    std::vector<char> got2(sizeof copied);
    rig.cpu().read_linear(got2.data(), copy * 16u, uint32_t(got2.size()));
    EXPECT_EQ(std::memcmp(got2.data(), copied, sizeof copied), 0);
}

} // namespace

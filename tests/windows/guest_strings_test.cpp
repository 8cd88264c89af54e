// Guest text, far pointers and stack temporaries: the code page against the
// host's iconv, the string transfers over both memory models, and the stack
// temporaries on 16- and 32-bit stacks. Expected bytes are written out by
// hand.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "qel/exception.h"
#include "tests/flat_window.h"
#include "tests/i386/recording_interface.h"
#include "tests/windows/memory_fixture.h"
#include "windows/core/address_space.h"
#include "windows/core/guest_strings.h"

namespace {

using bytes_t = std::vector<uint8_t>;
using units_t = std::u16string;

// Builds a qel::wstring_t from a terminated literal, so anything after an embedded 0 is lost;
// cases that need 0 units construct their string with an explicit length.
qel::wstring_t w(const char16_t* text) {
    return qel::wstring_t(text);
}

// --- Windows-1252 ------------------------------------------------------------------------

// The host's converter is the reference for every byte the code page defines;
// it rejects exactly the five undefined ones, which stand for the control
// character of their own value.
TEST(Cp1252, BytesToUnitsMatchTheHostConverter) {
    // iconv converts one byte at a time into one UTF-16LE unit; a failed call marks the byte as
    // undefined in the code page.
    iconv_t converter = iconv_open("UTF-16LE", "CP1252");
    ASSERT_NE(converter, iconv_t(-1)) << "the host has no CP1252 converter";
    int undefined = 0;
    // Byte 0 is left out of the loop and checked on its own at the end.
    for (unsigned byte = 1; byte < 256; ++byte) {
        char in = char(byte);
        char16_t out = 0;
        char* in_p = &in;
        char* out_p = reinterpret_cast<char*>(&out);
        size_t in_left = 1, out_left = 2;
        const bool converted = iconv(converter, &in_p, &in_left, &out_p, &out_left) != size_t(-1);
        if (converted) {
            EXPECT_EQ(windows::cp1252_to_wide(uint8_t(byte)), out) << "byte " << byte;
        } else {
            ++undefined;
            // Only 81h, 8Dh, 8Fh, 90h and 9Dh may fail, and cp1252_to_wide gives each of them its
            // own value as a unit.
            EXPECT_TRUE(byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) << byte;
            EXPECT_EQ(windows::cp1252_to_wide(uint8_t(byte)), char16_t(byte));
        }
    }
    iconv_close(converter);
    EXPECT_EQ(undefined, 5);
    EXPECT_EQ(windows::cp1252_to_wide(0), 0);
}

// Every byte, including the five undefined ones and 3Fh itself, must come back unchanged after
// going to a unit and back with '?' as the default byte.
TEST(Cp1252, EveryByteRoundTrips) {
    for (unsigned byte = 0; byte < 256; ++byte)
        EXPECT_EQ(windows::wide_to_cp1252(windows::cp1252_to_wide(uint8_t(byte)), '?'), byte) << byte;
}

TEST(Cp1252, UnitsToBytes) {
    struct case_t {
        char16_t unit;
        uint8_t byte; // with default byte 3Fh
    };
    // Each unit is paired with the byte wide_to_cp1252 should give when the default is '?' (3Fh);
    // units with no byte in the page give that default.
    const case_t cases[] = {
        {0x0000, 0x00},
        {0x0041, 0x41},
        {0x007F, 0x7F},
        {0x00A0, 0xA0},
        {0x00E9, 0xE9},
        {0x00FF, 0xFF},
        {0x20AC, 0x80},
        {0x201A, 0x82},
        {0x0178, 0x9F},
        {0x2122, 0x99},
        {0x02DC, 0x98},
        // Control characters 80h-9Fh have no byte, but the five undefined ones do.
        {0x0080, 0x3F},
        {0x0085, 0x3F},
        {0x009F, 0x3F},
        {0x0081, 0x81},
        {0x008D, 0x8D},
        {0x008F, 0x8F},
        {0x0090, 0x90},
        {0x009D, 0x9D},
        // Outside the page, surrogate halves included.
        {0x0100, 0x3F},
        {0x3042, 0x3F},
        {0xD83D, 0x3F},
        {0xDE00, 0x3F},
        {0xFFFF, 0x3F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows::wide_to_cp1252(c.unit, '?'), c.byte) << std::hex << int(c.unit);
    // The default byte is the caller's choice: U+20AD has no byte, so it gives 5Fh here.
    EXPECT_EQ(windows::wide_to_cp1252(0x20AD, 0x5F), 0x5F);
    // The string form uses '?' as its default: U+20AC becomes 80h and U+0085 becomes '?'.
    EXPECT_EQ(windows::wide_to_cp1252_string(u"a\u20AC\u0085"), std::string("a\x80?"));
}

// --- A CPU with guest memory, in either model --------------------------------------------

class guest_cpu_test : public ::testing::TestWithParam<bool> {
protected:
    // Eight pages from 100000h hold the test memory. guard is the byte every page is filled with
    // first, so untouched bytes after a written buffer read as EEh.
    static constexpr uint32_t base = 0x100000;
    static constexpr uint32_t guard = 0xEE;

    i386_test::recording_interface_t machine;
    // The CPU comes from create and must be released through destroy, hence the custom deleter.
    std::unique_ptr<i386::i386_t, void (*)(i386::i386_t*)> cpu{nullptr,
                                                               [](i386::i386_t* c) { c->destroy(); }};

    // A true parameter selects the flat model: memory is reserved on the host for the flat window.
    // If the CPU still comes up without it, the test is skipped through BRANOX_NO_FLAT_WINDOW.
    void SetUp() override {
        if (GetParam())
            machine.memory_factory = [](uint64_t size) { return host::reserve_guest_memory(size); };
        cpu.reset(i386::i386_t::create(&machine, 0x100000, GetParam()));
        ASSERT_TRUE(cpu);
        if (GetParam() && !cpu->flat) BRANOX_NO_FLAT_WINDOW();
        // Page by page, so that in the paged model neighbouring pages lie
        // apart in host memory.
        for (uint32_t page = 0; page < 8; ++page)
            ASSERT_NE(cpu->allocate_linear_memory(base + page * 0x1000, 0x1000), nullptr);
        // 8000h bytes, so all eight pages get the guard byte.
        cpu->fill_linear(base, guard, 0x8000);
    }

    void put(uint32_t address, const bytes_t& bytes) {
        cpu->write_linear(address, bytes.data(), uint32_t(bytes.size()));
    }
    // Units go to memory as their raw bytes, two per unit, and get_units reads them back the same
    // way.
    void put_units(uint32_t address, const units_t& units) {
        cpu->write_linear(address, units.data(), uint32_t(units.size() * 2));
    }
    bytes_t get(uint32_t address, uint32_t length) {
        bytes_t bytes(length);
        cpu->read_linear(bytes.data(), address, length);
        return bytes;
    }
    units_t get_units(uint32_t address, uint32_t count) {
        units_t units(count, 0);
        cpu->read_linear(units.data(), address, count * 2);
        return units;
    }
};

// Names each instance Flat or Paged after its parameter.
std::string model_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Flat" : "Paged";
}

// --- Reading -----------------------------------------------------------------------------

using GuestRead = guest_cpu_test;

// Values below 10000h are ids, not addresses, and read as "#" plus the decimal value whatever the
// length: 12h reads "#18" and 65h reads "#101". A length of 0 still gives the empty string, and
// address 0 is empty with any length.
TEST_P(GuestRead, SmallPointersAreIds) {
    struct case_t {
        uint32_t address;
        int32_t length;
        const char16_t* expected;
    };
    const case_t cases[] = {
        {0x12, -1, u"#18"}, {0x12, 5, u"#18"}, {0x12, 0, u""},      {0, -1, u""},
        {0, 4, u""},        {1, -1, u"#1"},    {0x65, -1, u"#101"}, {0xFFFF, 2, u"#65535"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::read_guest_string_a(*cpu, c.address, c.length), w(c.expected)) << c.address;
        EXPECT_EQ(windows::read_guest_string_w(*cpu, c.address, c.length), w(c.expected)) << c.address;
    }
}

TEST_P(GuestRead, AnsiBytesThroughTheCodePage) {
    // -1 reads up to the first 0 byte. Each byte goes through the code page, so the undefined 81h
    // stays U+0081 and 80h becomes U+20AC.
    put(base, {0x41, 0x81, 0x80, 0x00, 0x42});
    EXPECT_EQ(windows::read_guest_string_a(*cpu, base, -1), (units_t{0x0041, 0x0081, 0x20AC}));
    EXPECT_EQ(windows::read_guest_string_a(*cpu, base, 2), (units_t{0x0041, 0x0081}));
    // A counted read keeps 0 bytes as characters.
    EXPECT_EQ(windows::read_guest_string_a(*cpu, base, 5), (units_t{0x0041, 0x0081, 0x20AC, 0x0000, 0x0042}));
    // base + 3 is the 0 byte itself, so the result is empty.
    EXPECT_EQ(windows::read_guest_string_a(*cpu, base + 3, -1), units_t());
}

TEST_P(GuestRead, StringsAcrossPageEnds) {
    // "Hello" starts 3 bytes before the page end at base + 1000h, so the read has to go on into
    // the next page.
    put(base + 0xFFD, {'H', 'e', 'l', 'l', 'o', 0});
    EXPECT_EQ(windows::read_guest_string_a(*cpu, base + 0xFFD, -1), w(u"Hello"));
    EXPECT_EQ(windows::read_guest_string_a(*cpu, base + 0xFFD, 3), w(u"Hel"));
    // A string of 5,000 bytes spans two page ends.
    std::string long_text(5000, 'x');
    // The letters cycle from a to z, so a misplaced or dropped byte shows in the check below; the
    // one extra byte written is the terminator.
    for (size_t i = 0; i < long_text.size(); ++i)
        long_text[i] = char('a' + i % 26);
    cpu->write_linear(base + 0x2800, long_text.c_str(), uint32_t(long_text.size() + 1));
    const qel::wstring_t read = windows::read_guest_string_a(*cpu, base + 0x2800, -1);
    ASSERT_EQ(read.size(), 5000u);
    for (size_t i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], char16_t('a' + i % 26)) << i;
}

// Wide reads keep surrogate halves as they are; -1 stops at the 0 unit, while a count reads
// through it.
TEST_P(GuestRead, WideUnits) {
    put_units(base + 0x10, {0x0041, 0xD83D, 0xDE00, 0x0000, 0x0042});
    EXPECT_EQ(windows::read_guest_string_w(*cpu, base + 0x10, -1), (units_t{0x0041, 0xD83D, 0xDE00}));
    EXPECT_EQ(windows::read_guest_string_w(*cpu, base + 0x10, 5),
              (units_t{0x0041, 0xD83D, 0xDE00, 0, 0x0042}));
    EXPECT_EQ(windows::read_guest_string_w(*cpu, base + 0x10, 1), (units_t{0x0041}));
    // At an odd address, with one unit straddling the page end.
    put_units(base + 0x1FFB, {u'a', u'b', u'c', u'd', 0});
    // At base + 1FFBh the units sit at 1FFBh, 1FFDh, 1FFFh and 2001h, so the third unit's two
    // bytes lie in two different pages.
    EXPECT_EQ(windows::read_guest_string_w(*cpu, base + 0x1FFB, -1), w(u"abcd"));
    EXPECT_EQ(windows::read_guest_string_w(*cpu, base + 0x1FFB, 3), w(u"abc"));
    // At an even address, ending exactly at the page end.
    put_units(base + 0x2FFA, {u'x', u'y', 0});
    // x and y sit at 2FFAh and 2FFCh, and the terminator takes 2FFEh-2FFFh, the last two bytes
    // before the page end.
    EXPECT_EQ(windows::read_guest_string_w(*cpu, base + 0x2FFA, -1), w(u"xy"));
}

// The pieces a reader hands over, each as a string.
std::vector<qel::wstring_t> pieces_of(windows::guest_text_reader_t& reader) {
    // Collects pieces until next() gives an empty one.
    std::vector<qel::wstring_t> pieces;
    for (std::u16string_view piece = reader.next(); !piece.empty(); piece = reader.next())
        pieces.emplace_back(piece);
    return pieces;
}

TEST_P(GuestRead, ReaderHandsTextOverAPageAtATime) {
    // 5,000 letters from 800h bytes before a page end: 2,048 in the first
    // page, the other 2,952 in the next.
    std::string long_text(5000, 'x');
    for (size_t i = 0; i < long_text.size(); ++i)
        long_text[i] = char('a' + i % 26);
    cpu->write_linear(base + 0x2800, long_text.c_str(), uint32_t(long_text.size() + 1));
    // The counted read and the read to the terminator must give the same two pieces, which
    // together match read_guest_string_a.
    for (const int32_t length : {5000, -1}) {
        windows::guest_text_reader_t reader(*cpu, base + 0x2800, length, false);
        const std::vector<qel::wstring_t> pieces = pieces_of(reader);
        ASSERT_EQ(pieces.size(), 2u) << length;
        EXPECT_EQ(pieces[0].size(), 2048u);
        EXPECT_EQ(pieces[1].size(), 2952u);
        EXPECT_EQ(pieces[0] + pieces[1], windows::read_guest_string_a(*cpu, base + 0x2800, 5000));
        EXPECT_FALSE(reader.faulted());
    }
    // UTF-16 at an odd address: two units up to the page end, the unit that
    // straddles it alone, then the rest.
    put_units(base + 0x1FFB, {u'a', u'b', u'c', u'd', 0});
    // true selects UTF-16. The unit at 1FFFh straddles the page end and is handed over as a piece
    // of its own.
    windows::guest_text_reader_t wide(*cpu, base + 0x1FFB, -1, true);
    EXPECT_EQ(pieces_of(wide), (std::vector<qel::wstring_t>{w(u"ab"), w(u"c"), w(u"d")}));
    // A small value is its "#n" text, whatever the count.
    windows::guest_text_reader_t id(*cpu, 0x12, 40, false);
    // An id is handed over as one piece, and address 0 gives no pieces at all.
    EXPECT_EQ(pieces_of(id), std::vector<qel::wstring_t>{w(u"#18")});
    windows::guest_text_reader_t none(*cpu, 0, 40, false);
    EXPECT_TRUE(pieces_of(none).empty());
    // guest_text_length counts units: 5000 up to the terminator, or the count itself when one is
    // given.
    EXPECT_EQ(windows::guest_text_length(*cpu, base + 0x2800, -1, false), 5000u);
    EXPECT_EQ(windows::guest_text_length(*cpu, base + 0x2800, 7, false), 7u);
    // No read above raised a fault, so no vector is pending.
    EXPECT_EQ(cpu->pending_vector, 0u);
}

TEST_P(GuestRead, ReaderStopsAtThePageThatIsNotThere) {
    if (!GetParam()) GTEST_SKIP() << "without paging every address reads as memory: nothing faults";
    // The eight pages end at base + 8000h; a count of a gigabyte reads the
    // two bytes before that end, then the fault.
    put(base + 0x7FFE, {'x', 'y'});
    // A count of 40000000h asks for far more than is mapped. The reader hands over "xy", then
    // stops, reports faulted() and leaves vector 14, the x86 page fault, pending on the CPU.
    windows::guest_text_reader_t reader(*cpu, base + 0x7FFE, 0x40000000, false);
    EXPECT_EQ(pieces_of(reader), std::vector<qel::wstring_t>{w(u"xy")});
    EXPECT_TRUE(reader.faulted());
    EXPECT_EQ(cpu->pending_vector, 14u);
    // The pending vector is cleared after each check, so the next check starts from 0.
    cpu->pending_vector = 0;
    // guest_text_length answers nullopt when it meets the fault, and raises the same vector.
    EXPECT_EQ(windows::guest_text_length(*cpu, base + 0x7FFE, -1, true), std::nullopt);
    EXPECT_EQ(cpu->pending_vector, 14u);
    cpu->pending_vector = 0;
}

TEST_P(GuestRead, ByteAndWordCursors) {
    // The bytes sit at the last byte of one page and the first byte of the next. The byte cursor
    // moves by 1; the word cursor moves by 2 and reads the two bytes little-endian, giving 3412h.
    put(base + 0xFFF, {0x12, 0x34, 0x56});
    uint32_t cursor = base + 0xFFF;
    EXPECT_EQ(windows::read_guest_u8_advance(*cpu, cursor), 0x12);
    EXPECT_EQ(cursor, base + 0x1000);
    cursor = base + 0xFFF;
    EXPECT_EQ(windows::read_guest_u16_advance(*cpu, cursor), 0x3412);
    EXPECT_EQ(cursor, base + 0x1001);
}

// --- Writing -----------------------------------------------------------------------------

using GuestWrite = guest_cpu_test;

// Sizes count bytes, the terminator included. "Abc" fits from 4 bytes, and the call answers 3, the
// characters written. A smaller buffer gets what fits plus a 0, the answer is 4 (the size needed)
// and truncated is set. Size 0 writes nothing and counts as no truncation; FFFFFFFFh behaves like
// a buffer with room to spare.
TEST_P(GuestWrite, AnsiIntoBuffersOfEverySize) {
    struct case_t {
        uint32_t size;
        uint32_t result;
        bool truncated;
        bytes_t memory; // the buffer and the byte after it
    };
    const case_t cases[] = {
        {3, 4, true, {'A', 'b', 0, guard}},
        {4, 3, false, {'A', 'b', 'c', 0, guard}},
        {5, 3, false, {'A', 'b', 'c', 0, guard}},
        {1, 4, true, {0, guard}},
        {0, 4, false, {guard}},
        {0xFFFFFFFF, 3, false, {'A', 'b', 'c', 0, guard}},
    };
    for (const auto& c : cases) {
        cpu->fill_linear(base, guard, 16);
        // truncated starts as the opposite of the expected value, so a call that never writes it
        // fails the check.
        bool truncated = !c.truncated;
        EXPECT_EQ(windows::write_guest_string_a(*cpu, base, c.size, u"Abc", &truncated), c.result) << c.size;
        EXPECT_EQ(truncated, c.truncated) << c.size;
        EXPECT_EQ(get(base, uint32_t(c.memory.size())), c.memory) << c.size;
    }
    // No buffer: the size needed.
    EXPECT_EQ(windows::write_guest_string_a(*cpu, 0, 10, u"Abc"), 4u);
}

TEST_P(GuestWrite, AnsiConversionOfEachUnit) {
    // U+20AC, U+0085, U+1F600 as a surrogate pair, U+0081.
    EXPECT_EQ(windows::write_guest_string_a(*cpu, base, 16, u"\u20AC\u0085\U0001F600\u0081"), 5u);
    // Each unit converts on its own: U+20AC to 80h, U+0085 to '?', both halves of U+1F600's
    // surrogate pair to '?', and U+0081 to 81h. That is 5 bytes, then the terminator and the
    // untouched guard.
    EXPECT_EQ(get(base, 7), (bytes_t{0x80, '?', '?', '?', 0x81, 0, guard}));
}

TEST_P(GuestWrite, WideIntoBuffers) {
    // The wide writer copies the pair unchanged and answers 5, the units written without the
    // terminator; guard * 101h is EEEEh, the untouched unit after the terminator.
    EXPECT_EQ(windows::write_guest_string_w(*cpu, base, 0xFFFFFFFF, u"Abc\U0001F600"), 5u);
    EXPECT_EQ(get_units(base, 7), (units_t{u'A', u'b', u'c', 0xD83D, 0xDE00, 0, char16_t(guard * 0x101)}));

    cpu->fill_linear(base, guard, 16);
    bool truncated = false;
    // With three units of room it writes two characters and the 0, and answers 4 units needed.
    EXPECT_EQ(windows::write_guest_string_w(*cpu, base, 3, u"Abc", &truncated), 4u);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(get_units(base, 4), (units_t{u'A', u'b', 0, char16_t(guard * 0x101)}));

    cpu->fill_linear(base, guard, 16);
    // Size 0 writes nothing, answers the size needed and sets no truncation.
    EXPECT_EQ(windows::write_guest_string_w(*cpu, base, 0, u"Abc", &truncated), 4u);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(get(base, 2), (bytes_t{guard, guard}));
    // Empty text still writes its terminator, and the answer is 0.
    EXPECT_EQ(windows::write_guest_string_w(*cpu, base, 4, u""), 0u);
    EXPECT_EQ(get_units(base, 1), units_t(1, 0));
}

// --- String lists --------------------------------------------------------------------------

using GuestList = guest_cpu_test;

// Each string ends in a 0 and the list ends in one more 0; sizes count characters. With 7 or 8
// characters of room the answer is 5, the characters up to the last string's terminator, without
// the list's final 0. With 5 or 4 characters of room "c" is gone, with 3 "ab" is cut to "a", with
// 2 only the two 0s are written, and below that nothing is written.
TEST_P(GuestList, WriterCutsAndCounts) {
    struct case_t {
        uint32_t size;
        int32_t result;
        std::vector<char16_t> memory; // characters written, then the first untouched one
    };
    const case_t cases[] = {
        {8, 5, {u'a', u'b', 0, u'c', 0, 0, 0xEE}},
        {7, 5, {u'a', u'b', 0, u'c', 0, 0, 0xEE}},
        {6, 4, {u'a', u'b', 0, u'c', 0, 0, 0xEE}},
        {5, 3, {u'a', u'b', 0, 0, 0, 0xEE}},
        {4, 2, {u'a', u'b', 0, 0, 0xEE}},
        {3, 1, {u'a', 0, 0, 0xEE}},
        {2, 0, {0, 0, 0xEE}},
        {1, 0, {0xEE}},
        {0, 0, {0xEE}},
    };
    const std::vector<qel::wstring_t> list = {w(u"ab"), w(u"c")};
    for (const auto& c : cases) {
        cpu->fill_linear(base, guard, 64);
        EXPECT_EQ(windows::write_guest_string_list_a(*cpu, base, c.size, list), c.result) << c.size;
        bytes_t expected_a;
        for (char16_t ch : c.memory)
            expected_a.push_back(uint8_t(ch));
        EXPECT_EQ(get(base, uint32_t(expected_a.size())), expected_a) << "A, size " << c.size;

        cpu->fill_linear(base, guard, 64);
        EXPECT_EQ(windows::write_guest_string_list_w(*cpu, base, c.size, list), c.result) << c.size;
        units_t expected_w;
        for (char16_t ch : c.memory)
            expected_w.push_back(ch == 0xEE ? char16_t(0xEEEE) : ch);
        EXPECT_EQ(get_units(base, uint32_t(expected_w.size())), expected_w) << "W, size " << c.size;
    }
}

// An empty list given room for 2 characters is written as two 0 characters (4 bytes wide, 2 bytes
// in ANSI); given room for 1, nothing is written.
TEST_P(GuestList, EmptyLists) {
    cpu->fill_linear(base, guard, 16);
    EXPECT_EQ(windows::write_guest_string_list_w(*cpu, base, 1, {}), 0);
    EXPECT_EQ(get(base, 2), (bytes_t{guard, guard}));
    EXPECT_EQ(windows::write_guest_string_list_w(*cpu, base, 2, {}), 0);
    EXPECT_EQ(get(base, 5), (bytes_t{0, 0, 0, 0, guard}));

    cpu->fill_linear(base, guard, 16);
    EXPECT_EQ(windows::write_guest_string_list_a(*cpu, base, 1, {}), 0);
    EXPECT_EQ(get(base, 1), (bytes_t{guard}));
    EXPECT_EQ(windows::write_guest_string_list_a(*cpu, base, 2, {}), 0);
    EXPECT_EQ(get(base, 3), (bytes_t{0, 0, guard}));
}

TEST_P(GuestList, Readers) {
    // The reader stops at the empty string that ends the list, so the 'z' after it is never read.
    // ANSI strings go through the code page, which turns 80h into U+20AC.
    put(base, {'a', 'b', 0, 0x80, 0, 0, 'z', 0});
    EXPECT_EQ(windows::read_guest_string_list_a(*cpu, base),
              (std::vector<qel::wstring_t>{w(u"ab"), w(u"\u20AC")}));
    put_units(base + 0x100, {u'a', u'b', 0, 0xD83D, 0xDE00, 0, 0, u'z', 0});
    EXPECT_EQ(windows::read_guest_string_list_w(*cpu, base + 0x100),
              (std::vector<qel::wstring_t>{w(u"ab"), w(u"\U0001F600")}));
    EXPECT_TRUE(windows::read_guest_string_list_a(*cpu, 0).empty());
    EXPECT_TRUE(windows::read_guest_string_list_w(*cpu, 0).empty());
    // A list whose first string is empty has no strings.
    put(base + 0x200, {0, 'a', 0, 0});
    EXPECT_TRUE(windows::read_guest_string_list_a(*cpu, base + 0x200).empty());
    // What the writer wrote, the reader reads back.
    const std::vector<qel::wstring_t> list = {w(u"one"), w(u"\u00E9t\u00E9"), w(u"x")};
    // "one", "été" and "x" take 4 + 4 + 2 = 10 characters with their terminators; the list's final
    // 0 is written but not counted.
    EXPECT_EQ(windows::write_guest_string_list_a(*cpu, base + 0x300, 64, list), 10);
    EXPECT_EQ(windows::read_guest_string_list_a(*cpu, base + 0x300), list);
    EXPECT_EQ(windows::write_guest_string_list_w(*cpu, base + 0x400, 64, list), 10);
    EXPECT_EQ(windows::read_guest_string_list_w(*cpu, base + 0x400), list);
}

// Each suite runs twice, once with parameter false (Paged) and once with true (Flat).
INSTANTIATE_TEST_SUITE_P(Models, GuestRead, ::testing::Bool(), model_name);
INSTANTIATE_TEST_SUITE_P(Models, GuestWrite, ::testing::Bool(), model_name);
INSTANTIATE_TEST_SUITE_P(Models, GuestList, ::testing::Bool(), model_name);

// A string that runs into a device's page is read through the device, byte
// by byte (paged model: the flat window has no device pages).
TEST(GuestReadDevice, StringRunsIntoAHandlerPage) {
    // Created with false, so this CPU uses the paged model, the one with device pages.
    i386_test::recording_interface_t machine;
    std::unique_ptr<i386::i386_t, void (*)(i386::i386_t*)> cpu{
        i386::i386_t::create(&machine, 0x100000, false), [](i386::i386_t* c) { c->destroy(); }};
    ASSERT_TRUE(cpu);
    i386::io_handler_t callbacks;
    // The device reads "abcde" at C0000h-C0004h, then zeros.
    callbacks.read8 = [](i386::io_handler_t*, uint32_t a) -> uint8_t {
        // a is the full address. The cast keeps only the low byte, and the low byte of C0000h is
        // 0, so C0002h reads 'a' + 2, which is 'c'. From C0005h on it reads 0, which ends the
        // string.
        return (a & 0xFF) < 5 ? uint8_t('a' + a) : 0;
    };
    callbacks.read16 = [](i386::io_handler_t* r, uint32_t a) -> uint16_t {
        // Wider reads are built from byte reads, low byte first, so every width sees the same
        // bytes.
        return uint16_t(r->read8(r, a) | r->read8(r, a + 1) << 8);
    };
    callbacks.read32 = [](i386::io_handler_t* r, uint32_t a) -> uint32_t {
        return uint32_t(r->read16(r, a) | r->read16(r, a + 2) << 16);
    };
    // Writes are ignored, since the test only reads.
    callbacks.write8 = [](i386::io_handler_t*, uint32_t, uint8_t) {};
    callbacks.write16 = [](i386::io_handler_t*, uint32_t, uint16_t) {};
    callbacks.write32 = [](i386::io_handler_t*, uint32_t, uint32_t) {};
    int context = 0;
    // claim_io_handler registers the callbacks together with their context; map_mmio then routes
    // the page at C0000h to them.
    i386::io_handler_t* record = cpu->claim_io_handler(&context, callbacks);
    ASSERT_NE(record, nullptr);
    cpu->map_mmio(0xC0000, 0x1000, record);
    // "XY" sits in the last two bytes of RAM before the device page, so the read must run from
    // ordinary memory into the handler.
    cpu->write_linear(0xBFFFE, "XY", 2);
    EXPECT_EQ(windows::read_guest_string_a(*cpu, 0xBFFFE, -1), w(u"XYabcde"));
}

// --- Far pointers --------------------------------------------------------------------------

TEST(FarPointer, SelectorZeroIsTheOffset) {
    // A far pointer whose selector half is 0 needs no table: the block may be null, and the offset
    // is the address.
    EXPECT_EQ(windows::far_to_linear(static_cast<const uint8_t*>(nullptr), 0x00001234), 0x1234u);
    EXPECT_EQ(windows::seg_off_to_linear(static_cast<const uint8_t*>(nullptr), 0, 0x12345678), 0x12345678u);
}

TEST(FarPointer, DescriptorBasesFromTheBlock) {
    // The block starts zeroed. Each descriptor written below sets its other bytes to FFh, so
    // reading a wrong byte would change the base.
    std::vector<uint8_t> block(windows::descriptor_block_size, 0);
    // Bytes 2-4 and 7 of a descriptor hold the base; the others must not count.
    auto put_descriptor = [&](uint32_t offset, uint32_t base) {
        uint8_t* d = block.data() + offset;
        std::memset(d, 0xFF, 8);
        d[2] = uint8_t(base);
        d[3] = uint8_t(base >> 8);
        d[4] = uint8_t(base >> 16);
        d[7] = uint8_t(base >> 24);
    };
    put_descriptor(windows::descriptor_ldt + 4097 * 8, 0x00123400); // LDT selector 800Fh
    put_descriptor(windows::descriptor_gdt + 5 * 8, 0x89ABCDEF);    // GDT selector 28h
    put_descriptor(windows::descriptor_ldt + 8191 * 8, 0xFFFFFFF0); // LDT selector FFFFh
    put_descriptor(windows::descriptor_ldt + 0 * 8, 0x00777000);    // what a GDT index 8 would run into
    const uint8_t* b = block.data();
    // 800Fh is LDT index 800Fh >> 3 = 1001h, which is 4097, so the address is 123400h + 10h =
    // 123410h.
    EXPECT_EQ(windows::far_to_linear(b, 0x800F0010), 0x00123410u);
    // 800Ch is the same index 4097 with RPL 0, so the address is 123400h + FFFFh = 1333FFh.
    EXPECT_EQ(windows::far_to_linear(b, 0x800CFFFF), 0x001333FFu); // RPL bits do not matter
    // 2Bh is GDT index 5, so the address is 89ABCDEFh + 1 = 89ABCDF0h.
    EXPECT_EQ(windows::far_to_linear(b, 0x002B0001), 0x89ABCDF0u);
    // FFFFh is LDT index 8191, and FFFFFFF0h + 20h = 100000010h, which wraps to 10h.
    EXPECT_EQ(windows::far_to_linear(b, 0xFFFF0020), 0x00000010u); // wraps at 4 GB
    EXPECT_EQ(windows::seg_off_to_linear(b, 0x800F, 0x10), 0x00123410u);
    // GDT selectors beyond its eight entries have no descriptor.
    EXPECT_EQ(windows::far_to_linear(b, 0x00400010), 0x10u);
}

// --- Stack temporaries -----------------------------------------------------------------------

class StackTemp : public ::testing::Test {
protected:
    i386_test::recording_interface_t machine;
    std::unique_ptr<i386::i386_t, void (*)(i386::i386_t*)> cpu{nullptr,
                                                               [](i386::i386_t* c) { c->destroy(); }};

    void SetUp() override {
        // The paged model, since create is given false.
        cpu.reset(i386::i386_t::create(&machine, 0x100000, false));
        ASSERT_TRUE(cpu);
    }
    // A 16-bit stack: SS base 30000h, selector 8017h.
    void stack16(uint32_t esp) {
        // SS base 30000h and selector 8017h; far_pointer() pairs that selector with the new SP.
        cpu->segs[i386::seg_ss].base = 0x30000;
        cpu->segs[i386::seg_ss].selector = 0x8017;
        cpu->regs[4] = esp;
    }
    void stack32(uint32_t esp) {
        // A flat stack with base 0, so a temporary's address equals the new ESP.
        cpu->segs[i386::seg_ss].base = 0;
        cpu->segs[i386::seg_ss].selector = 0x33;
        cpu->regs[4] = esp;
    }
};

TEST_F(StackTemp, NestedOnASixteenBitStack) {
    // ESP's high half is no part of a 16-bit stack address.
    stack16(0xABCD0100);
    {
        // 4 bytes below SP 100h: the new SP is FCh, the address is 30000h + FCh = 300FCh, and the
        // far pointer is 8017h:00FCh. Only the low half of ESP changes.
        windows::guest_stack_temp_t outer(cpu.get(), 4);
        EXPECT_EQ(outer.stack_base, 0x30000u);
        EXPECT_EQ(outer.new_sp, 0x00FCu);
        EXPECT_EQ(outer.address, 0x300FCu);
        EXPECT_EQ(outer.far_pointer(), 0x801700FCu);
        EXPECT_EQ(cpu->regs[4], 0xABCD00FCu);
        {
            // A second temporary stacks below the first, at F8h. Each destructor puts back the ESP
            // its constructor found, innermost first.
            windows::guest_stack_temp_t inner(cpu.get(), 4);
            EXPECT_EQ(inner.new_sp, 0x00F8u);
            EXPECT_EQ(inner.address, 0x300F8u);
            EXPECT_EQ(cpu->regs[4], 0xABCD00F8u);
        }
        EXPECT_EQ(cpu->regs[4], 0xABCD00FCu);
    }
    EXPECT_EQ(cpu->regs[4], 0xABCD0100u);
}

TEST_F(StackTemp, OverflowStopsTheMachine) {
    struct case_t {
        bool sixteen;
        uint32_t esp;
        uint32_t size;
    };
    // SP 2 with 4 bytes (ESP's high half does not make room); ESP 2 with 4.
    const case_t cases[] = {{true, 0x00010002, 4}, {false, 0x00000002, 4}};
    for (const auto& c : cases) {
        // errors is cleared so that each case sees only its own report.
        machine.errors.clear();
        c.sixteen ? stack16(c.esp) : stack32(c.esp);
        try {
            // Construction must throw "Guest stack overflow", report it once to the machine, and
            // leave ESP as it was.
            windows::guest_stack_temp_t temp(cpu.get(), c.size);
            ADD_FAILURE() << "no overflow reported";
        } catch (const qel::string_exception_t& e) {
            EXPECT_STREQ(e.what(), "Guest stack overflow");
        }
        EXPECT_EQ(machine.errors, std::vector<std::string>{"Guest stack overflow"});
        EXPECT_EQ(cpu->regs[4], c.esp);
    }
    // A block that takes all of SP still fits.
    stack16(0x0004);
    // SP 4 less 4 bytes is 0, so the block starts exactly at the SS base, 30000h.
    windows::guest_stack_temp_t temp(cpu.get(), 4);
    EXPECT_EQ(temp.address, 0x30000u);
}

TEST_F(StackTemp, TheMachinesReportIsTheOneThatStops) {
    machine.errors_throw = true; // as the machine's fatal report does
    stack16(0x0002);
    // With the machine's report throwing, the temporary still reports only once, and ESP stays at
    // 2.
    EXPECT_THROW(windows::guest_stack_temp_t(cpu.get(), 4), qel::string_exception_t);
    EXPECT_EQ(machine.errors, std::vector<std::string>{"Guest stack overflow"});
    EXPECT_EQ(cpu->regs[4], 0x0002u);
}

TEST_F(StackTemp, ThirtyTwoBitStackWithCopyBack) {
    // A flat stack at 50000h: 16 bytes give 4FFF0h as both the address and the new SP.
    stack32(0x50000);
    uint8_t back[4] = {};
    {
        windows::guest_stack_temp_t temp(cpu.get(), 16);
        EXPECT_EQ(temp.address, 0x4FFF0u);
        EXPECT_EQ(temp.new_sp, 0x4FFF0u);
        EXPECT_EQ(cpu->regs[4], 0x4FFF0u);
        cpu->write_linear32(0x4FFF4, 0x44332211);
        // copy_back receives the block's first copy_back_size bytes when the temporary ends. The
        // word written at 4FFF4h is not among those 4 bytes, so back[0] stays 0.
        temp.copy_back = back;
        temp.copy_back_size = 4;
        // What guest code leaves below the block does not matter.
        cpu->regs[4] = 0x4FF00;
    }
    EXPECT_EQ(cpu->regs[4], 0x50000u);
    EXPECT_EQ(back[0], 0x00);
    // The second temporary takes the same 4FFF0h, so the bytes written there come back, AAh first
    // and DDh last.
    cpu->write_linear32(0x4FFF0, 0xDDCCBBAA);
    {
        windows::guest_stack_temp_t temp(cpu.get(), 16);
        temp.copy_back = back;
        temp.copy_back_size = 4;
    }
    EXPECT_EQ(back[0], 0xAA);
    EXPECT_EQ(back[3], 0xDD);
}

TEST_F(StackTemp, UnwindingGivesTheStackBack) {
    stack32(0x50000);
    // A temporary destroyed during unwinding still restores ESP.
    try {
        windows::guest_stack_temp_t temp(cpu.get(), 64);
        throw qel::string_exception_t("from the user");
    } catch (const qel::string_exception_t&) {
    }
    EXPECT_EQ(cpu->regs[4], 0x50000u);
}

TEST_F(StackTemp, PushedStrings) {
    // SP 200h on the 16-bit stack at 30000h.
    stack16(0x0200);
    {
        // Resource ids: nothing reserved, the number is the address.
        auto id = windows::push_guest_string(cpu.get(), u"#101", true);
        // A "#n" id pushes nothing: the number, 101, is the address itself and the size is 0.
        EXPECT_EQ(id.address, 101u);
        EXPECT_EQ(id.size, 0u);
        EXPECT_EQ(cpu->regs[4], 0x0200u);
        auto text = windows::push_guest_string(cpu.get(), u"A\u20AC", false);
        // A and U+20AC become 41h and 80h, plus a 0: 3 bytes at 30200h - 3 = 301FDh. The dword
        // read at 301FCh, shifted right by 8, shows those three bytes.
        EXPECT_EQ(text.size, 3u);
        EXPECT_EQ(text.address, 0x301FDu);
        EXPECT_EQ(cpu->read_linear32(0x301FC) >> 8, 0x0080'41u);
        auto wide = windows::push_guest_wstring(cpu.get(), u"Ab");
        // "Ab" in UTF-16 with its 0 unit takes 6 bytes, at 301FDh - 6 = 301F7h. That is an odd
        // address, so temporaries are not aligned.
        EXPECT_EQ(wide.size, 6u);
        EXPECT_EQ(wide.address, 0x301F7u);
        EXPECT_EQ(cpu->read_linear32(0x301F7), 0x00620041u);
        EXPECT_EQ(cpu->read_linear16(0x301FB), 0u);
        EXPECT_EQ(cpu->regs[4], 0x01F7u);
    }
    // Leaving the block releases all three temporaries, and SP is 200h again.
    EXPECT_EQ(cpu->regs[4], 0x0200u);

    struct case_t {
        const char16_t* text;
        bool as_number;
        uint32_t size; // 0: an id, whose value is `id`
        uint32_t id;
    };
    // With as_number, "#" followed by 1 to 5 decimal digits up to 65535 becomes an id, leading
    // zeros allowed. Everything else is pushed as text taking its length plus 1 byte: a bare "#",
    // 7 digits, "#99999", a letter among the digits, text without "#", and any text when as_number
    // is false.
    const case_t cases[] = {
        {u"#1", true, 0, 1},    {u"#65535", true, 0, 65535}, {u"#00012", true, 0, 12},
        {u"#", true, 2, 0},     {u"#1234567", true, 9, 0},   {u"#1a", true, 4, 0},
        {u"#a1", true, 4, 0},   {u"#1a1", true, 5, 0},       {u"101", true, 4, 0},
        {u"#101", false, 5, 0}, {u"#99999", true, 7, 0},
    };
    for (const auto& c : cases) {
        // Each temporary is released at the end of its loop pass, so every case pushes from the
        // same SP.
        auto temp = windows::push_guest_string(cpu.get(), c.text, c.as_number);
        EXPECT_EQ(temp.size, c.size) << std::u16string_view(c.text).size();
        if (c.size == 0) EXPECT_EQ(temp.address, c.id);
    }
}

// --- Through a process ------------------------------------------------------------------------

class GuestStringsProcess : public windows_memory_test::process_test {};

// Through a process, a cut write also sets the thread's last error to 122, the Win32
// insufficient-buffer code. A write that fits, or a size 0 query, leaves the 7 the test put there.
TEST_P(GuestStringsProcess, WritersSetLastErrorWhenCut) {
    const windows::virtual_range_t range = process->alloc_virtual(0x1000, 0);
    ASSERT_NE(range.start, 0u);
    struct case_t {
        uint32_t size;
        uint32_t result;
        uint32_t last_error;
    };
    const case_t cases[] = {{3, 4, 122}, {4, 3, 7}, {0, 4, 7}};
    for (const auto& c : cases) {
        thread->last_error = 7;
        EXPECT_EQ(windows::write_guest_string_a(*process, range.start, c.size, u"Abc"), c.result);
        EXPECT_EQ(thread->last_error, c.last_error) << "A, size " << c.size;
        thread->last_error = 7;
        EXPECT_EQ(windows::write_guest_string_w(*process, range.start, c.size, u"Abc"), c.result);
        EXPECT_EQ(thread->last_error, c.last_error) << "W, size " << c.size;
    }
    // The last write that wrote anything was the one into 4 characters.
    EXPECT_EQ(windows::read_guest_string_w(*process, range.start), w(u"Abc"));
    // Without a current thread the text is still cut.
    process->current_thread.reset();
    // With no current thread there is no last error to set. The text is still cut to "A" and its
    // 0, and the answer is 4.
    EXPECT_EQ(windows::write_guest_string_a(*process, range.start, 2, u"Abc"), 4u);
    EXPECT_EQ(windows::read_guest_string_a(*process, range.start), w(u"A"));
}

TEST_P(GuestStringsProcess, FarPointersThroughTheProcessLdt) {
    // The descriptor tables must be built before a selector can be allocated in them.
    process->build_descriptor_tables();
    const uint16_t selector = windows::alloc_selectors(process->descriptor_host, 0x00234500, 0x1000, false);
    ASSERT_NE(selector, 0);
    EXPECT_EQ(windows::far_to_linear(*process, uint32_t(selector) << 16 | 0x10), 0x00234510u);
    EXPECT_EQ(windows::far_to_linear(*process, 0x00001234), 0x1234u);
    // The address is the selector's base plus the offset: 234500h + FFFFh = 2444FFh.
    EXPECT_EQ(windows::seg_off_to_linear(*process, selector, 0xFFFF), 0x002444FFu);
    // The process's flat data selector has base 0.
    EXPECT_EQ(windows::seg_off_to_linear(*process, windows::selector_data3, 0x401000), 0x401000u);
}

TEST_P(GuestStringsProcess, TemporariesOnTheProcessStack) {
    // ESP sits at the top of a 10000h-byte range with SS base 0, so the temporaries land just
    // below range.end.
    const windows::virtual_range_t range = process->alloc_virtual(0x10000, 0);
    ASSERT_NE(range.start, 0u);
    cpu->segs[i386::seg_ss].base = 0;
    cpu->regs[4] = range.end;
    {
        // "café", with é as E9h, plus its 0 takes 5 bytes. The wide "x" with its 0 unit takes 4
        // more (end - 9), then comes the 8-byte block at end - 17.
        auto text = windows::push_guest_string(*process, u"caf\u00E9", false);
        EXPECT_EQ(text.address, range.end - 5);
        EXPECT_EQ(windows::read_guest_string_a(*process, text.address), w(u"caf\u00E9"));
        auto wide = windows::push_guest_wstring(*process, u"x");
        EXPECT_EQ(wide.address, range.end - 9);
        windows::guest_stack_temp_t block(*process, 8);
        EXPECT_EQ(block.address, range.end - 17);
    }
    EXPECT_EQ(cpu->regs[4], range.end);
    // ESP 2 leaves no room for 4 bytes, and the process form throws just as the CPU form does.
    cpu->regs[4] = 2;
    EXPECT_THROW(windows::guest_stack_temp_t(*process, 4), qel::string_exception_t);
}

// windows_memory_test::model_name names the two instances.
INSTANTIATE_TEST_SUITE_P(Models, GuestStringsProcess, ::testing::Bool(), windows_memory_test::model_name);

// --- Wide-string routines ----------------------------------------------------------------

TEST(WideString, Decimal) {
    // The decimal digits are appended after the existing text; 0 and the largest uint32_t are
    // included.
    const std::pair<uint32_t, const char16_t*> cases[] = {
        {0, u"0"}, {7, u"7"}, {10, u"10"}, {101, u"101"}, {4294967295u, u"4294967295"}};
    for (const auto& [value, text] : cases) {
        qel::wstring_t s = w(u"n=");
        windows::wstring_append_decimal(s, value);
        EXPECT_EQ(s, w(u"n=") + w(text));
    }
}

TEST(WideString, TrimRight) {
    struct case_t {
        const char16_t* text;
        const char* set;
        const char16_t* expected;
    };
    // The set is a narrow string whose bytes are compared by value with whole units. Trailing
    // units found in the set are removed until one is not, and a null set removes nothing.
    const case_t cases[] = {
        {u"ab \r\n\t", " \r\n\t", u"ab"},
        {u" \t ", " \r\n\t", u""},
        {u"a b ", " ", u"a b"},
        {u"\"x\"\"", "\"", u"\"x"},
        // The whole unit is compared: U+0120 is no blank.
        {u"a\u0120", " ", u"a\u0120"},
        // A set byte above 7Fh matches the unit of that value.
        {u"a\u00E9", "\xE9", u"a"},
        {u"ab ", nullptr, u"ab "},
    };
    for (const auto& c : cases) {
        qel::wstring_t s = w(c.text);
        windows::wstring_trim_right(s, c.set);
        EXPECT_EQ(s, w(c.expected));
    }
}

TEST(WideString, FindAndInsert) {
    const qel::wstring_t s = w(u"abcabc");
    // A negative start counts back from the end (-1 is 5, -4 is 2) and is clamped to 0 below that.
    // A start at or past the end finds nothing and gives -1.
    const std::pair<int32_t, int32_t> finds[] = {{0, 2},  {2, 2},    {3, 5},  {-1, 5},
                                                 {-4, 2}, {-100, 2}, {6, -1}, {100, -1}};
    for (const auto& [start, expected] : finds)
        EXPECT_EQ(windows::wstring_find(s, u'c', start), expected) << start;
    EXPECT_EQ(windows::wstring_find(s, u'z', 0), -1);
    EXPECT_EQ(windows::wstring_find(qel::wstring_t(), u'a', 0), -1);

    // Insertion follows the same rule: past the end appends, -1 inserts before the last unit, and
    // -3 or lower inserts at the front.
    const std::pair<int32_t, const char16_t*> inserts[] = {{0, u"Xabc"},  {1, u"aXbc"},  {3, u"abcX"},
                                                           {10, u"abcX"}, {-1, u"abXc"}, {-3, u"Xabc"},
                                                           {-10, u"Xabc"}};
    for (const auto& [position, expected] : inserts) {
        qel::wstring_t t = w(u"abc");
        windows::wstring_insert(t, position, u'X');
        EXPECT_EQ(t, w(expected)) << position;
    }
}

TEST(WideString, CStringsAndConcatenation) {
    // Each routine treats a null pointer as empty text: wstring_from_cstr gives "", assigning it
    // clears, appending it adds nothing, and wstring_concat skips it.
    EXPECT_EQ(windows::wstring_from_cstr(u"abc"), w(u"abc"));
    EXPECT_EQ(windows::wstring_from_cstr(nullptr), qel::wstring_t());
    qel::wstring_t s = w(u"old");
    windows::wstring_assign_cstr(s, u"new");
    EXPECT_EQ(s, w(u"new"));
    windows::wstring_append_cstr(s, u"er");
    windows::wstring_append_cstr(s, nullptr);
    EXPECT_EQ(s, w(u"newer"));
    // wstring_append takes a whole wstring_t, embedded 0 included.
    windows::wstring_append(s, qel::wstring_t(u"\0z", 2));
    EXPECT_EQ(s, qel::wstring_t(u"newer\0z", 7));
    windows::wstring_assign_cstr(s, nullptr);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(windows::wstring_concat(u"a", u"b"), w(u"ab"));
    EXPECT_EQ(windows::wstring_concat(u"a", u"b", nullptr, u"d"), w(u"abd"));
    EXPECT_EQ(windows::wstring_concat(u"a", u"b", u"c", u"d"), w(u"abcd"));
}

TEST(WideString, FromUtf8) {
    struct case_t {
        const char* text;
        units_t expected;
    };
    // Each well-formed sequence becomes one unit, or a surrogate pair when the code point is above
    // FFFFh; the largest code point gives DBFFh DFFFh.
    const case_t cases[] = {
        {"Abc", {u'A', u'b', u'c'}},
        {"caf\xC3\xA9", {u'c', u'a', u'f', 0x00E9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80!", {0xD83D, 0xDE00, u'!'}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        // A surrogate code point is no character.
        {"a\xED\xA0\x80", {u'a', 0xFFFD}},
        // Beyond U+10FFFF there is no surrogate pair.
        {"\xF7\xBF\xBF\xBFz", {0xFFFD, u'z'}},
        {"\xF4\x90\x80\x80", {0xFFFD}},
        // Invalid lead bytes are skipped.
        {"\xFF"
         "a\x80"
         "b",
         {u'a', u'b'}},
        // A terminator inside a sequence ends the text.
        {"x\xE2\x82", {u'x'}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The assignment replaces whatever the string held before, and a null text leaves it
        // empty.
        qel::wstring_t s = w(u"previous");
        windows::wstring_assign_utf8(s, c.text);
        EXPECT_EQ(s, qel::wstring_t(c.expected)) << c.text;
    }
    qel::wstring_t s = w(u"x");
    windows::wstring_assign_utf8(s, nullptr);
    EXPECT_TRUE(s.empty());
}

TEST(WideString, AppendUtf16KeepsWellFormedParts) {
    struct case_t {
        units_t text;
        units_t expected;
    };
    // Unpaired surrogate halves are dropped and the units around them kept: a lone low half, a
    // high half not followed by a low one, and a high half at the end.
    const case_t cases[] = {
        {{u'a', 0xD83D, 0xDE00, u'b'}, {u'a', 0xD83D, 0xDE00, u'b'}},
        {{u'a', 0xDE00, u'b'}, {u'a', u'b'}},
        // A high half without its partner goes; the unit after it stays.
        {{u'a', 0xD83D, u'b'}, {u'a', u'b'}},
        {{0xD83D, 0xD83D, 0xDE00}, {0xD83D, 0xDE00}},
        {{u'a', 0xD83D}, {u'a'}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        qel::wstring_t s = w(u">");
        windows::wstring_append_utf16(s, c.text.c_str());
        EXPECT_EQ(s, w(u">") + qel::wstring_t(c.expected));
    }
    qel::wstring_t s = w(u">");
    // A null pointer appends nothing.
    windows::wstring_append_utf16(s, nullptr);
    EXPECT_EQ(s, w(u">"));
}

} // namespace

/*
 * Tests for qel's bounds-checked byte view and its LSB-first bit reader, covering random-offset
 * reads, subsets, string fields, position-based reads and skips, byte order, the empty view, and
 * bit reads across refills and past the end. Each check passes an operation through error_of,
 * which turns the thrown safe_buffer_error_t into its message, so an expected "" means the access
 * must succeed. Table-driven tests copy the shared 12-byte fixture view for each case, so no case
 * depends on another case's position. Expected messages print offsets and sizes as signed values,
 * so wrapped 64-bit values show up as small negatives.
 */
#include "qel/safe_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs `op` and returns the message of the safe_buffer_error_t it threw, or ""
// when it threw nothing.
std::string error_of(const std::function<void()>& op) {
    // Only safe_buffer_error_t is caught; any other exception escapes and fails the calling test
    // instead of being mistaken for a bounds error.
    try {
        op();
    } catch (const qel::safe_buffer_error_t& e) {
        return e.what();
    }
    return "";
}

// A 12-byte view: 00 01 02 ... 0B.
struct SafeBuffer : ::testing::Test {
    std::vector<uint8_t> bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // false selects little-endian for the generic read<T> calls, as ByteOrderOfGenericReads shows
    // with its little and big views.
    safe_buffer_t view{bytes, false};
};

struct bounds_case_t {
    const char* what;
    std::function<void(safe_buffer_t&)> op;
    // An empty string means the operation must not throw at all.
    const char* error; // "" when the access is allowed
};

TEST_F(SafeBuffer, BoundsOfEveryAccess) {
    qel::string_t s;
    qel::wstring_t w;
    // huge is 2^64-1, so huge-1 added to a read size of 4 wraps to 2; the cases below check that
    // the wrapped sum is still refused.
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    const bounds_case_t cases[] = {
        {"u32 at 8", [](safe_buffer_t& b) { b.read_u32le(8); }, ""},
        {"u32 at 9", [](safe_buffer_t& b) { b.read_u32le(9); },
         "Out of bounds reading size 4 from offset 9/12"},
        {"u8 at 11", [](safe_buffer_t& b) { b.read_u8(11); }, ""},
        {"u8 at 12", [](safe_buffer_t& b) { b.read_u8(12); },
         "Out of bounds reading size 1 from offset 12/12"},
        {"u16 at 11", [](safe_buffer_t& b) { b.read_u16le(11); },
         "Out of bounds reading size 2 from offset 11/12"},
        {"generic u32 at 10", [](safe_buffer_t& b) { b.read<uint32_t>(10); },
         "Out of bounds reading size 4 from offset 10/12"},
        {"subset at end", [](safe_buffer_t& b) { EXPECT_EQ(b.subset(12, 0).size(), 0u); }, ""},
        {"subset whole", [](safe_buffer_t& b) { EXPECT_EQ(b.subset(0, 12).size(), 12u); }, ""},
        {"subset past end", [](safe_buffer_t& b) { b.subset(10, 4); },
         "Out of bounds subsetting size 4 from offset 10/12"},
        {"string field past end", [&](safe_buffer_t& b) { b.read_string(8, s, 8); },
         "Out of bounds subsetting size 8 from offset 8/12"},
        {"utf16 past end", [&](safe_buffer_t& b) { b.read_utf16be_string(8, 3, w); },
         "Out of bounds subsetting size 6 from offset 8/12"},
        {"utf16le past end", [&](safe_buffer_t& b) { b.read_wstring(10, w, 2); },
         "Out of bounds subsetting size 4 from offset 10/12"},
        // Offsets and sizes whose sum wraps around must not slip through.
        {"offset near 2^64", [&](safe_buffer_t& b) { b.read_u32le(huge - 1); },
         "Out of bounds reading size 4 from offset -2/12"},
        {"offset 2^32 - 1", [](safe_buffer_t& b) { b.read_u16le(0xFFFFFFFFu); },
         "Out of bounds reading size 2 from offset -1/12"},
        {"offset 2^31 - 1", [](safe_buffer_t& b) { b.read_u32le(0x7FFFFFFFu); },
         "Out of bounds reading size 4 from offset 2147483647/12"},
        {"negative int offset", [](safe_buffer_t& b) { b.read_u8(uint64_t(int64_t(-4))); },
         "Out of bounds reading size 1 from offset -4/12"},
        {"subset with wrapping size", [&](safe_buffer_t& b) { b.subset(2, huge); },
         "Out of bounds subsetting size -1 from offset 2/12"},
        {"subset with wrapping offset", [&](safe_buffer_t& b) { b.subset(huge, 2); },
         "Out of bounds subsetting size 2 from offset -1/12"},
        {"string with wrapping size", [&](safe_buffer_t& b) { b.read_string(4, s, huge - 2); },
         "Out of bounds subsetting size -3 from offset 4/12"},
        {"cstring with wrapping offset", [&](safe_buffer_t& b) { b.read_cstring(huge, s, 4); },
         "Out of bounds reading size 1 from offset -1/12"},
        {"utf16 with doubling overflow",
         [&](safe_buffer_t& b) { b.read_utf16be_string(0, uint64_t(1) << 63, w); },
         "Out of bounds subsetting size 0 from offset 0/12"},
    };
    // Each case runs on its own copy of the view, so a case that moves the position cannot change
    // the next one.
    for (const auto& c : cases) {
        safe_buffer_t b = view;
        EXPECT_EQ(error_of([&] { c.op(b); }), c.error) << c.what;
    }
}

// The offsets follow from the fixture bytes 00..0B: u8 takes byte 0, u16le takes bytes 1 and 2 as
// 0x0201, u16be takes bytes 3 and 4 as 0x0304, and u32le takes bytes 5..8, leaving the position at
// 9.
TEST_F(SafeBuffer, SequentialReadsMoveFirst) {
    EXPECT_EQ(view.next_u8(), 0);
    EXPECT_EQ(view.next_u16le(), 0x0201);
    EXPECT_EQ(view.next_u16be(), 0x0304);
    EXPECT_EQ(view.next_u32le(), 0x08070605u);
    EXPECT_EQ(view.position, 9u);

    view.position = 11;
    // Two bytes from offset 11 would end at 13 in a 12-byte view; the read is refused, yet
    // position has already moved to 13, so the move happens before the check.
    EXPECT_EQ(error_of([&] { view.next_u16le(); }), "Out of bounds reading size 2 from offset 11/12");
    EXPECT_EQ(view.position, 13u);
    // Stepping back from past the end is allowed once it lands inside.
    view.skip(-3);
    // 13 - 3 = 10, which lies inside the view, so this skip succeeds even though it starts from
    // past the end.
    EXPECT_EQ(view.position, 10u);

    // A position forced near the top of the range wraps on the move but is
    // still refused by the test.
    view.position = std::numeric_limits<uint64_t>::max() - 1;
    EXPECT_EQ(error_of([&] { view.next_u32le(); }), "Out of bounds reading size 4 from offset -2/12");
}

TEST_F(SafeBuffer, SkipFailsWithoutMoving) {
    struct skip_case_t {
        uint64_t from;
        int64_t by;
        const char* error;
        uint64_t after;
    };
    // Each row holds a start, a signed step, the expected message and the position afterwards;
    // every failing row expects the position to stay at its start.
    const skip_case_t cases[] = {
        {0, 12, "", 12},
        {12, 1, "Out of bounds (13 is past 12)", 12},
        {0, -1, "Out of bounds (-1 is before the start)", 0},
        {5, -5, "", 0},
        {5, -6, "Out of bounds (-1 is before the start)", 5},
        {5, std::numeric_limits<int64_t>::max(), "Out of bounds (4 is past 12)", 5},
        {5, std::numeric_limits<int64_t>::min(), "Out of bounds (5 is before the start)", 5},
        {14, -1, "Out of bounds (13 is past 12)", 14},
    };
    // The last row starts past the end at 14; stepping back 1 lands on 13, which is still past 12,
    // so the skip is refused and the position stays at 14.
    for (const auto& c : cases) {
        safe_buffer_t b = view;
        b.position = c.from;
        EXPECT_EQ(error_of([&] { b.skip(c.by); }), c.error) << c.from << " by " << c.by;
        EXPECT_EQ(b.position, c.after) << c.from << " by " << c.by;
    }
}

TEST_F(SafeBuffer, Strings) {
    std::vector<uint8_t> text{'h', 'e', 'l', 'l', 'o', 0, 'x', 'y', 'A', 'B', 0, 'C'};
    safe_buffer_t b(text);
    qel::string_t s;
    // The 8-byte field stops at the NUL at index 5, giving "hello".
    EXPECT_STREQ(b.read_string(0, s, 8), "hello");
    EXPECT_STREQ(b.read_string(6, s, 2), "xy"); // a full field without NUL
    EXPECT_EQ(b.string_at(8, 4), "AB");
    EXPECT_EQ(error_of([&] { b.read_string(8, s, 8); }), "Out of bounds subsetting size 8 from offset 8/12");
    EXPECT_STREQ(b.read_cstring(8, s, 8), "AB"); // the NUL comes before the end
    // From offset 11 the scan reads 'C', finds no NUL, and fails when it reaches byte 12.
    EXPECT_EQ(error_of([&] { b.read_cstring(11, s, 8); }), "Out of bounds reading size 1 from offset 12/12");
    // A limit of 1 stops the scan after 'x' even though no NUL follows.
    EXPECT_STREQ(b.read_cstring(6, s, 1), "x");
    // as_cstring reads the whole view and stops at the first NUL.
    EXPECT_STREQ(b.as_cstring(s), "hello");
    std::vector<uint8_t> unterminated{'a', 'b'};
    EXPECT_STREQ(safe_buffer_t(unterminated).as_cstring(s), "ab");
}

TEST_F(SafeBuffer, Utf16Strings) {
    std::vector<uint8_t> be{0x00, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43};
    qel::wstring_t w;
    // Four big-endian code units are read, but the scan stops at the 00 00 unit, so the final 'C'
    // is left out.
    EXPECT_EQ(qel::wstring_t(safe_buffer_t(be).read_utf16be_string(0, 4, w)), u"AB");
    EXPECT_EQ(w, u"AB");
    // Little-endian pairs: 41 00 is 'A', AC 20 is U+20AC, and 43 00 is 'C'.
    std::vector<uint8_t> le{0x41, 0x00, 0xAC, 0x20, 0x43, 0x00};
    safe_buffer_t(le).read_wstring(0, w, 3);
    EXPECT_EQ(w, u"A\u20ACC");
}

TEST_F(SafeBuffer, ByteOrderOfGenericReads) {
    std::vector<uint8_t> b{0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE};
    safe_buffer_t little(b, false), big(b, true);
    EXPECT_EQ(little.read<uint16_t>(0), 0x3412);
    EXPECT_EQ(big.read<uint16_t>(0), 0x1234);
    EXPECT_EQ(little.read<uint32_t>(0), 0x78563412u);
    EXPECT_EQ(big.read<uint32_t>(0), 0x12345678u);
    // Bytes FF FE read little-endian give 0xFEFF, which is -257 as int16; read big-endian they
    // give 0xFFFE, which is -2.
    EXPECT_EQ(little.read<int16_t>(4), -257);
    EXPECT_EQ(big.read<int16_t>(4), -2);
    EXPECT_EQ(big.read<int8_t>(4), -1);
    // The explicitly named reads ignore the flag.
    EXPECT_EQ(big.read_u16le(0), 0x3412);
    EXPECT_EQ(big.read_u32le(0), 0x78563412u);

    // Sub-ranges inherit the byte order, and sub-ranges of those too.
    safe_buffer_t sub = big.subset(1, 4);
    EXPECT_EQ(sub.big_endian, 1);
    EXPECT_EQ(sub.position, 0u);
    EXPECT_EQ(sub.read<uint16_t>(0), 0x3456);
    EXPECT_EQ(sub.subset(2, 2).next<uint16_t>(), 0x78FF);
    EXPECT_EQ(little.subset(1, 4).read<uint16_t>(0), 0x5634);
}

TEST(SafeBufferEmpty, RefusesEverything) {
    safe_buffer_t empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(error_of([&] { empty.read_u8(0); }), "Out of bounds reading size 1 from offset 0/0");
    EXPECT_EQ(empty.subset(0, 0).size(), 0u);
    std::vector<uint8_t> none;
    // A view over an empty vector has a null data pointer rather than a pointer into the vector.
    EXPECT_EQ(safe_buffer_t(none).data, nullptr);
}

// ---- Bit reader -------------------------------------------------------------------

TEST(SafeBitReader, WorkedExampleLsbFirst) {
    // Worked example with 0xB5 = 1011 0101: the first bit is 1; the next three bits (0,1,0) give
    // 2; bits 4..7 (1,1,0,1) give 0xB; then all of 0x01 gives 1. That uses up all 16 bits, so the
    // final advance(1) fails.
    std::vector<uint8_t> b{0xB5, 0x01};
    struct step_t {
        uint32_t bits, value;
    };
    const step_t steps[] = {{1, 1}, {3, 2}, {4, 0xB}, {8, 1}};
    {
        safe_bit_reader_t r{safe_buffer_t(b)};
        for (const auto& s : steps)
            EXPECT_EQ(r.read(s.bits), s.value) << s.bits;
        EXPECT_EQ(error_of([&] { r.advance(1); }), "Out of bounds advancing 1 bits");
    }
    {
        safe_bit_reader_t r{safe_buffer_t(b)};
        for (int i = 0; i < 3; i++)
            r.read(steps[i].bits);
        // After 8 bits only the 8 bits of the second byte remain, so asking for 9 fails.
        EXPECT_EQ(error_of([&] { r.read(9); }), "Out of bounds advancing 9 bits");
    }
}

// Reference: bit i of the stream is bit (i % 8) of byte i / 8.
uint32_t reference_bits(const std::vector<uint8_t>& b, uint64_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; k++) {
        uint64_t i = at + k;
        // Bits past the end of the data count as zero, which is how the reader is expected to pad
        // a short read.
        if (i / 8 < b.size() && ((b[i / 8] >> (i % 8)) & 1)) v |= uint32_t(1) << k;
    }
    return v;
}

TEST(SafeBitReader, MatchesBitStreamAcrossRefills) {
    std::vector<uint8_t> b;
    uint32_t state = 12345;
    // A fixed seed gives 64 repeatable pseudo-random bytes, which is 512 bits.
    for (int i = 0; i < 64; i++) {
        state = state * 1103515245 + 12345;
        b.push_back(uint8_t(state >> 16));
    }
    // Widths chosen to cross every 32-bit refill boundary at a different place.
    const uint32_t widths[] = {1, 7, 13, 32, 5, 31, 9, 2, 32, 17, 3, 24, 11, 16, 30, 8, 19, 4, 32, 12};
    safe_bit_reader_t r{safe_buffer_t(b)};
    uint64_t at = 0;
    for (uint32_t n : widths) {
        EXPECT_EQ(r.peek(n), reference_bits(b, at, n)) << "at " << at;
        EXPECT_EQ(r.read(n), reference_bits(b, at, n)) << "at " << at;
        at += n;
    }
    // Advancing without peeking first, by more than one refill at once.
    r.advance(40);
    at += 40;
    EXPECT_EQ(r.read(6), reference_bits(b, at, 6));
    at += 6;
    // The widths add up to 308 bits, then 40 are skipped and 6 read, so 512 - 354 = 158 bits are
    // left.
    EXPECT_EQ(r.bits_left, b.size() * 8 - at);
    // Reading into the end: the missing high bits are zero.
    r.advance(uint32_t(r.bits_left - 3));
    // peek(32) with only 3 bits left must return those 3 bits with zeros above them.
    EXPECT_EQ(r.peek(32), reference_bits(b, b.size() * 8 - 3, 3));
    EXPECT_EQ(r.read(3), reference_bits(b, b.size() * 8 - 3, 3));
    EXPECT_EQ(error_of([&] { r.advance(1); }), "Out of bounds advancing 1 bits");
}

TEST(SafeBitReader, HostileWidthsStayDefined) {
    std::vector<uint8_t> b(16, 0xFF);
    safe_bit_reader_t r{safe_buffer_t(b)};
    EXPECT_EQ(r.peek(0), 0u);
    EXPECT_EQ(r.peek(64), 0xFFFFFFFFu); // widths above 32 read 32 bits
    r.advance(100);
    // 16 bytes of 0xFF hold 128 bits; skipping 100 leaves 28.
    EXPECT_EQ(r.bits_left, 28u);
    EXPECT_EQ(r.read(28), 0x0FFFFFFFu);
    // 0xFFFFFFFF is printed in the message as -1.
    EXPECT_EQ(error_of([&] { r.advance(0xFFFFFFFFu); }), "Out of bounds advancing -1 bits");

    // A view that does not start at position 0 has fewer bits than its
    // budget; running out of data must end, not spin.
    safe_buffer_t v(b);
    // Only byte 15 is left after this position, so the reader has just 8 real bits; after
    // advance(100) the peek must return 0.
    v.position = 15;
    safe_bit_reader_t short_reader(v);
    short_reader.advance(100);
    EXPECT_EQ(short_reader.peek(8), 0u);

    // A reader over an empty view peeks zeros and refuses even a 1-bit read.
    safe_bit_reader_t none{safe_buffer_t()};
    EXPECT_EQ(none.peek(5), 0u);
    EXPECT_EQ(error_of([&] { none.read(1); }), "Out of bounds advancing 1 bits");
}

} // namespace

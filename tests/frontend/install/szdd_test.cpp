// The SZDD expander against files made by Debian's mscompress (an
// independent compressor; its msexpand is the independent decoder the
// expected contents are checked with), its limits, refused inputs and the
// bound on a header that claims more than the data can hold.
#include "frontend/install/szdd.h"

#include <gtest/gtest.h>

#include "filesystem/image_tools.h"
#include "filesystem/temp_folder.h"
#include "outside_references.h"

namespace {

class Szdd : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        if (std::system("command -v mscompress >/dev/null && command -v msexpand >/dev/null") != 0)
            BRANOX_MISSING_REFERENCE("mscompress and msexpand (Debian package mscompress)");
    }
    // mscompress's output for `content`: the original name with "_"
    // appended. Its byte 9 (the dropped letter) is 0; EXPAND-style files hold
    // the letter, so the tests set it.
    std::vector<uint8_t> compress(const std::string& content, char dropped = 'E') {
        const fs::path plain = dir / "INSTALL.EXE";
        write(plain, content);
        fs::remove(dir / "INSTALL.EXE_"); // mscompress never overwrites
        EXPECT_TRUE(run_command("mscompress " + quoted(plain)));
        std::vector<uint8_t> packed = read_bytes(dir / "INSTALL.EXE_");
        EXPECT_GE(packed.size(), szdd_header_size);
        if (packed.size() > 9) packed[9] = uint8_t(dropped);
        return packed;
    }
    // msexpand's reading of the same bytes.
    std::string msexpand(const std::vector<uint8_t>& packed) {
        write_bytes(dir / "packed.bin", packed);
        EXPECT_TRUE(
            run_command("msexpand < " + quoted(dir / "packed.bin") + " > " + quoted(dir / "expanded.bin")));
        return read(dir / "expanded.bin");
    }
};

std::string as_text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(Szdd, ExpandsWhatMscompressWrote) {
    struct Case {
        const char* name;
        std::string content;
    };
    std::string repeats;
    for (int i = 0; i < 3000; ++i)
        repeats += "line " + std::to_string(i % 37) + " of the read-me file\r\n";
    // mscompress drops the bytes of inputs of only a few bytes (its own
    // msexpand then reads zeros), so the shortest case is a sentence.
    const Case cases[] = {
        {"short text", "MZ this program cannot be run in DOS mode"},
        {"blanks match the window's initial fill", std::string(100, ' ') + "x" + std::string(40, ' ')},
        {"long repeats wrap the window many times", repeats},
        {"varied bytes", pattern_text(70000, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> packed = compress(c.content);
        ASSERT_TRUE(is_szdd_header(packed));
        EXPECT_EQ(szdd_dropped_char(packed), 'E');
        EXPECT_EQ(szdd_expanded_size(packed), c.content.size());
        EXPECT_EQ(msexpand(packed), c.content);
        EXPECT_EQ(as_text(szdd_expand(packed, SIZE_MAX)), c.content);
        // A limit keeps the start.
        EXPECT_EQ(as_text(szdd_expand(packed, 7)), c.content.substr(0, 7));
    }
}

TEST_F(Szdd, RefusedInputsGiveNothing) {
    std::vector<uint8_t> packed = compress("some content to pack");
    const auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> changed = packed;
        changed[at] = value;
        return changed;
    };
    EXPECT_TRUE(szdd_expand(with(0, 'K'), SIZE_MAX).empty());  // "KZDD"
    EXPECT_TRUE(szdd_expand(with(7, 0x34), SIZE_MAX).empty()); // signature's last byte
    EXPECT_TRUE(szdd_expand(with(8, 'B'), SIZE_MAX).empty());  // another method
    EXPECT_TRUE(szdd_expand(std::vector<uint8_t>(packed.begin(), packed.begin() + 13), SIZE_MAX).empty());
    EXPECT_TRUE(szdd_expand({}, SIZE_MAX).empty());
    // The header alone: nothing to expand, nothing allocated.
    EXPECT_TRUE(szdd_expand(std::vector<uint8_t>(packed.begin(), packed.begin() + 14), SIZE_MAX).empty());
}

// The header as COMPRESS writes it, claiming `size` bytes.
std::vector<uint8_t> header(uint32_t size) {
    return {'S',
            'Z',
            'D',
            'D',
            0x88,
            0xF0,
            0x27,
            0x33,
            'A',
            'E',
            uint8_t(size),
            uint8_t(size >> 8),
            uint8_t(size >> 16),
            uint8_t(size >> 24)};
}

TEST(SzddBound, HeaderClaimingFourGigabytes) {
    // Eight literals: 9 data bytes, which can never give more than 81.
    std::vector<uint8_t> literals = header(0xFFFFFFFF);
    literals.push_back(0xFF);
    for (char c : std::string("ABCDEFGH"))
        literals.push_back(uint8_t(c));
    std::vector<uint8_t> out = szdd_expand(literals, SIZE_MAX);
    ASSERT_EQ(out.size(), 81u);
    EXPECT_EQ(as_text(out).substr(0, 8), "ABCDEFGH");
    EXPECT_EQ(as_text(out).substr(8), std::string(73, '\0'));

    // Eight pairs copying 18 blanks each from the window's initial fill: 17
    // data bytes, 144 bytes out, within the bound of 153.
    std::vector<uint8_t> pairs = header(0xFFFFFFFF);
    pairs.push_back(0x00);
    for (int i = 0; i < 8; ++i) {
        pairs.push_back(0x00);
        pairs.push_back(0x0F);
    }
    out = szdd_expand(pairs, SIZE_MAX);
    ASSERT_EQ(out.size(), 153u);
    EXPECT_EQ(as_text(out).substr(0, 144), std::string(144, ' '));

    // The caller's limit is smaller still.
    EXPECT_EQ(szdd_expand(pairs, 20).size(), 20u);
    // And an honest header is smaller than both.
    pairs[10] = 30, pairs[11] = pairs[12] = pairs[13] = 0;
    EXPECT_EQ(as_text(szdd_expand(pairs, SIZE_MAX)), std::string(30, ' '));
}

TEST(SzddBound, DataEndingInsideAPair) {
    std::vector<uint8_t> cut = header(10);
    cut.push_back(0x01); // a literal, then a pair
    cut.push_back('Q');
    cut.push_back(0x00); // half a pair
    EXPECT_EQ(as_text(szdd_expand(cut, SIZE_MAX)), std::string("Q") + std::string(9, '\0'));
}

} // namespace

// The reconstruction byte code, worked by hand over small sources: every
// instruction length, overlapping repeats, the moving source offset, runs cut
// short and rejected; then the user's path: a dropped folder identified, the
// candidate installed (a plain copy, a compressed twin expanded, a file
// rebuilt from two sources with an instruction file in the program drive's
// "recon" folder) and the install folder verified.
#include "frontend/install/reconstruction.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "catalogue_fixture.h"
#include "filesystem/image_tools.h"
#include "frontend/install/copy_operation.h"
#include "frontend/install/identify_operation.h"
#include "frontend/install/verify_operation.h"
#include "outside_references.h"
#include "qel/exception.h"

namespace {

// Each int is narrowed to uint8_t, so the byte code can be written as a list of hex literals; a
// value above 255 keeps only its low byte.
std::vector<uint8_t> bytes_of(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (const int v : values)
        bytes.push_back(uint8_t(v));
    return bytes;
}

// Copies the characters byte for byte and adds no terminator, so the source holds exactly the
// text's length.
std::vector<uint8_t> text_bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One row of the table in Cases: a byte code run over the source into a zero-filled output of the
// given size.
struct recon_case_t {
    const char* what;
    std::string source;
    // Length of the output buffer made before the call; every run must fit inside it.
    size_t size;
    std::vector<uint8_t> code;
    std::string expected; // the output, or the message when it throws
    // Decides how expected is read: the output bytes when false, the exception's exact message
    // when true.
    bool throws = false;
};

// Every case runs on its own zeroed output. The messages are compared word for word, so changing
// an error's wording breaks this table.
TEST(ApplyReconstruction, Cases) {
    const std::string abc = "ABCDEFGH";
    const recon_case_t cases[] = {
        // 4 forward by 2, one byte from 4 back, 2 from 2 before the first run's start.
        {"the worked example", abc, 7, bytes_of({0xAC, 0x04, 0x03, 0xA4, 0x05}), "CDEFCAB"},
        {"d = 1 stays; an overlapping repeat of the last byte", abc, 9, bytes_of({0xA0, 0x01, 0x9C, 0x00}),
         "AAAAAAAAA"},
        {"backward past the start wraps around the data", abc, 1, bytes_of({0xA0, 0x07}), "F"},
        {"three-byte form: 2 bytes forward by 2", abc, 2, bytes_of({0xD0, 0x40, 0x04}), "CD"},
        {"four-byte form: 3 bytes forward by 3", abc, 3, bytes_of({0xE8, 0x40, 0x00, 0x06}), "DEF"},
        {"five-byte form: 4 bytes forward by 4", abc, 4, bytes_of({0xF8, 0x00, 0x60, 0x00, 0x08}), "EFGH"},
        {"fewer bytes than the target leave zeros", abc, 5, bytes_of({0xA0, 0x01}),
         std::string("A\0\0\0\0", 5)},
        {"no byte code", abc, 2, {}, std::string(2, '\0')},
        {"a back-reference first", abc, 4, bytes_of({0x00}), "Bad reconstitution data.", true},
        {"a back-reference before the start", abc, 4, bytes_of({0xA0, 0x01, 0x01}),
         "Bad reconstitution data.", true},
        {"a run past the output's end", abc, 2, bytes_of({0xAC, 0x00}), "Bad reconstitution data.", true},
        {"a source copy from empty data", "", 4, bytes_of({0xAC, 0x04}), "Bad reconstitution data.", true},
        {"a source copy past the data's end", abc, 8, bytes_of({0xBC, 0x02}),
         "Out of bounds subsetting size 8 from offset 1/8", true},
        {"a two-byte form cut short", abc, 4, bytes_of({0x80}),
         "Out of bounds reading size 1 from offset 1/1", true},
        {"a three-byte form cut short", abc, 4, bytes_of({0xA0, 0x01, 0xC0, 0x00}),
         "Out of bounds reading size 2 from offset 3/4", true},
        {"a four-byte form cut short", abc, 4, bytes_of({0xE0, 0x00, 0x00}),
         "Out of bounds copying size 3 from offset 1/3", true},
        {"a five-byte form cut short", abc, 4, bytes_of({0xF0, 0x00, 0x00, 0x00}),
         "Out of bounds reading size 4 from offset 1/4", true},
    };
    for (const recon_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero-filled on purpose: the cases with too few bytes, or no byte code at all, check that
        // untouched bytes stay zero.
        std::vector<uint8_t> output(c.size, 0);
        const std::vector<uint8_t> source = text_bytes(c.source);
        try {
            apply_reconstruction(output, c.code, source);
            // Reached only when nothing was thrown, so a case marked to throw that completes fails
            // here.
            EXPECT_FALSE(c.throws);
            EXPECT_EQ(std::string(output.begin(), output.end()), c.expected);
        } catch (const qel::string_exception_t& e) {
            // A case that was meant to succeed but threw fails here instead of stopping the loop.
            EXPECT_TRUE(c.throws);
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
    // The cut-short forms are the bounds-checking reader's errors.
    std::vector<uint8_t> output(4);
    // Checks the exception's type, not only its message, for a lone first byte with nothing after
    // it.
    EXPECT_THROW(apply_reconstruction(output, bytes_of({0xE0}), text_bytes(abc)), qel::safe_buffer_error_t);
}

// Source and target are the same 20,000 bytes (16,384 + 3,616), so the output equals the source
// only if both runs start at the right offsets.
TEST(ApplyReconstruction, TargetLongerThanOneRun) {
    const std::string source = pattern_text(20000, 11);
    std::vector<uint8_t> output(20000);
    // 16,384 bytes from offset 0, then 3,616 bytes from 16,384 further on:
    // each run is measured from the previous run's start.
    apply_reconstruction(output, bytes_of({0xFF, 0xFF, 0xE0, 0x00, 0x00, 0xF9, 0xC3, 0xE0, 0x80, 0x00}),
                         text_bytes(source));
    // Comparing the whole output catches a second run that was measured from the wrong base.
    EXPECT_EQ(std::string(output.begin(), output.end()), source);
}

// --- Identify, install, verify ----------------------------------------------------

const std::string game_exe = "MZ the game's own program";
// In the drop this file exists only in compressed form, under the name LEVEL.DA_.
const std::string data_dat = "the level data, stored compressed on the disk, as installers did";
// Both parts are passed as reconstruction sources. Neither is a file of the variant, so neither
// should end up in the install folder.
const std::string part1 = "ABCDEFGH";
const std::string part2 = "IJKLMNOP";
// The second half, the first half, then the first four bytes of the output again.
const std::string rebuilt = "IJKLMNOPABCDEFGHIJKL";

// 3 MB of which a reconstruction reads the first 2 MiB; the target is the
// last 16 bytes of those.
const std::string huge = pattern_text(3'000'000, 5);
// 0x200000 is 2,097,152 bytes (2 MiB), so the target is bytes 2,097,136 to 2,097,151 of huge.
const std::string big_tail = huge.substr(0x200000 - 16, 16);

// Describes two games. Alpha's v1 has a plain file, a compressed one and BIG.DAT, which is rebuilt
// from PART1 and PART2. Big's only file is rebuilt from HUGE.BIN.
class InstallPath : public CatalogueFixture {
public:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // The reconstruction is keyed by the zlib CRC of rebuilt. That CRC also names the
        // instruction file that the tests write under ifs/recon.
        describe("alpha", R"("name": "Alpha", "configid": "alpha")",
                 variant("v1", R"("GAME.EXE")",
                         {file_entry("GAME.EXE", game_exe), file_entry("DATA\\LEVEL.DAT", data_dat),
                          file_entry("BIG.DAT", rebuilt)},
                         R"(, "reconstructions": [ { "crc": ")" + hex8(zlib_crc(rebuilt)) +
                             R"(", "files": [ )" + file_entry("PART1.BIN", part1) + ", " +
                             file_entry("PART2.BIN", part2) + " ] } ]"));
        describe("big", R"("name": "Big", "configid": "big")",
                 variant("b", R"("BIG2.DAT")", {file_entry("BIG2.DAT", big_tail)},
                         R"(, "reconstructions": [ { "crc": ")" + hex8(zlib_crc(big_tail)) +
                             R"(", "files": [ )" + file_entry("HUGE.BIN", huge) + " ] } ]"));
        load();
        // Both descriptions must load before any test relies on game("alpha") or game("big").
        ASSERT_EQ(catalogue.games.size(), 2u);
    }
};

TEST_F(InstallPath, IdentifyInstallAndVerify) {
    // The compressed twin can only be made with mscompress, so without it the test cannot do its
    // work.
    if (std::system("command -v mscompress >/dev/null") != 0)
        BRANOX_MISSING_REFERENCE("mscompress (Debian package mscompress)");
    const fs::path drop = dir / "drop";
    write(drop / "GAME.EXE", game_exe);
    write(drop / "PART1.BIN", part1);
    write(drop / "PART2.BIN", part2);
    // Written outside the drop, so the only copy identification can find is the compressed one.
    write(dir / "pack" / "LEVEL.DAT", data_dat);
    ASSERT_TRUE(run_command("mscompress " + quoted(dir / "pack" / "LEVEL.DAT")));
    // mscompress leaves the dropped letter 0; installation disks hold it.
    std::vector<uint8_t> packed = read_bytes(dir / "pack" / "LEVEL.DAT_");
    // Makes sure the write to index 9 below is in bounds.
    ASSERT_GT(packed.size(), 14u);
    // 'T' is the letter that LEVEL.DA_ lost from LEVEL.DAT.
    packed[9] = 'T';
    fs::create_directories(drop / "DATA");
    write_bytes(drop / "DATA" / "LEVEL.DA_", packed);
    // 8 forward by 8, 8 backward by 8 (to the start), 4 from 16 back.
    write(dir / "ifs" / "recon" /
              (hex8(zlib_crc(rebuilt)) + "_" + hex8(zlib_crc(part1)) + "_" + hex8(zlib_crc(part2)) + ".bin"),
          std::string("\xBC\x10\xBC\x11\x8C\x0F", 6));

    // Each operation is started, then waited on, and its results are read only after wait()
    // returns.
    identify_operation_t identify(nullptr, nullptr);
    identify.catalogue = &catalogue;
    identify.host = &host;
    identify.start({drop});
    identify.wait();
    // Printing the pending message makes a failed identification explain itself.
    ASSERT_EQ(identify.candidates.size(), 1u) << identify.pop_message();
    const identify_candidate_t& candidate = identify.candidates[0];
    EXPECT_EQ(candidate.kind, identify_candidate_t::exact);

    // The install folder comes from the selected game and the host, just as the user's install
    // would compute it.
    const fs::path install = game_install_folder(candidate.selection, host);
    copy_operation_t copy(nullptr, nullptr);
    copy.resources = drives.get();
    copy.start(install, candidate);
    copy.wait();
    EXPECT_EQ(copy.pop_message(), "");
    EXPECT_EQ(copy.display().title, "Copying complete.");
    EXPECT_EQ(read(install / "GAME.EXE"), game_exe);
    EXPECT_EQ(read(install / "DATA" / "LEVEL.DAT"), data_dat);
    EXPECT_EQ(read(install / "BIG.DAT"), rebuilt);
    // The parts are consumed by the reconstruction, not installed.
    EXPECT_FALSE(fs::exists(install / "PART1.BIN"));
    // Progress must reach its total, whether the bytes were copied, expanded or rebuilt.
    EXPECT_EQ(copy.bytes_done, copy.bytes_total);

    verify_operation_t verify(nullptr, nullptr);
    verify.host = &host;
    // The install folder just written must be recognised as alpha/v1 and nothing else.
    verify.start(install, catalogue, false, {});
    verify.wait();
    ASSERT_EQ(verify.results.size(), 1u) << verify.pop_message();
    EXPECT_EQ(verify.results[0].selection.full_id(), "alpha/v1");
    EXPECT_TRUE(verify.results[0].expected_folder.empty());
}

// Calls reconstruct directly with CRCs that fail at successive stages: not in the variant, in the
// variant but with no reconstruction, and no instruction file. It then adds a bad instruction
// file.
TEST_F(InstallPath, MissingInstructionsAndBadCodeWriteNothing) {
    const game_description_t& g = game("alpha");
    const variant_desc_t& v = g.variants[0];
    copy_operation_t copy(nullptr, nullptr);
    copy.resources = drives.get();
    copy.destination = dir / "out";
    fs::create_directories(copy.destination);
    // Both sources are passed as one buffer, part1 then part2.
    const std::vector<uint8_t> sources = text_bytes(part1 + part2);
    const std::string name =
        hex8(zlib_crc(rebuilt)) + "_" + hex8(zlib_crc(part1)) + "_" + hex8(zlib_crc(part2)) + ".bin";
    // Returns an empty string when nothing is thrown, so an unexpected success shows up as a
    // mismatched message.
    const auto message = [&](uint32_t crc) {
        try {
            copy.reconstruct(v, sources, crc);
        } catch (const qel::string_exception_t& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message(0x12345678), "Missing file for CRC 12345678");
    // GAME.EXE is a file of the variant but the target of no reconstruction, which gives a
    // different message than an unknown CRC.
    EXPECT_EQ(message(zlib_crc(game_exe)), "Missing construction for CRC " + hex8(zlib_crc(game_exe)));
    EXPECT_EQ(message(zlib_crc(rebuilt)), "Missing instructions file for reconstruction “" + name + "”");
    // A byte code longer than the target.
    write(dir / "ifs" / "recon" / name, std::string("\xBC\x10\xBC\x11\x8C\x0F\x00", 7));
    EXPECT_EQ(message(zlib_crc(rebuilt)), "Bad reconstitution data.");
    // A failed rebuild must not leave a partial BIG.DAT behind.
    EXPECT_FALSE(fs::exists(dir / "out" / "BIG.DAT"));
}

// Builds the candidate by hand over a read-only mount of the drop, with no identification step.
TEST_F(InstallPath, SourcesCountTheirFirstTwoMebibytesOnly) {
    write(dir / "drop" / "HUGE.BIN", huge);
    // 16 bytes from 16 before the start, wrapping around the data's end:
    // that end is 2 MiB in, not the file's.
    write(dir / "ifs" / "recon" / (hex8(zlib_crc(big_tail)) + "_" + hex8(catalogue_crc(huge)) + ".bin"),
          "\xD3\xC0\x21");
    extended_fscollection_t table;
    // 0xFFFF is the failure value of mount_host.
    ASSERT_NE(table.mount_host("Z:\\", dir / "drop", "", mount_read_only), 0xFFFF);
    const game_description_t& g = game("big");
    identify_candidate_t candidate;
    candidate.selection = {&g, &g.variants[0], 0};
    candidate.source = &table;
    // Maps the target's CRC to the guest path of its source on the mounted drive.
    candidate.recon_sources = {{zlib_crc(big_tail), "Z:\\HUGE.BIN"}};
    copy_operation_t copy(nullptr, nullptr);
    copy.resources = drives.get();
    copy.start(dir / "out", candidate);
    copy.wait();
    EXPECT_EQ(copy.pop_message(), "");
    // Only the 2 MiB that was read counts toward progress, not the file's 3,000,000 bytes.
    EXPECT_EQ(copy.bytes_total, 0x200000u);
    EXPECT_EQ(copy.bytes_done, 0x200000u);
    EXPECT_EQ(read(dir / "out" / "BIG2.DAT"), big_tail);
}

} // namespace

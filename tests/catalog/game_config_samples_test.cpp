// The sample descriptions shipped in resources/json become the expected
// configurations on a fresh player folder with the game installed.
#include "tests/catalog/game_config_fixture.h"

#include <fstream>
#include <iterator>

namespace catalog_test {
namespace {

// Reads a sample whole, in binary mode so that line endings stay unchanged. If the file cannot be
// opened, the stream yields nothing and the result is empty.
std::string sample(const char* name) {
    std::ifstream in(fs::path(BRANOX_SOURCE_DIR) / "resources/json" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// For each sample, the text is configured, a one-byte program is written into the install folder,
// and then the config is finalized. Finalizing creates the gamedata folder, mounts the install
// folder at the root path and makes that the current directory. A game without choices stores no
// video or audio answer.
TEST_F(GameConfigTest, SampleDescriptions) {
    const struct {
        const char* file;
        const char* program;
        const char* rootpath;
        videohw_t video;
        audiohw_t audio;
        uint32_t mips;
        size_t choices;
        const char* stored_video; // "<none>" when the game offers no choice
        const char* stored_audio;
    } cases[] = {
        {"hello.json", "HELLO.COM", "C:\\HELLO", videohw::vga, audiohw::sb16, 20, 0, "<none>", "<none>"},
        {"cga.json", "CGA.COM", "C:\\CGA", videohw::cga, audiohw::speaker, 20, 2, "cga", "speaker"},
        {"vga.json", "VGA.COM", "C:\\VGA", videohw::vga, audiohw::speaker, 50, 2, "vga", "speaker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        game_config_t& config = configure(sample(c.file));
        // Installed: the program file in the variant's install folder.
        write(config.install_folder / c.program, "\xC3");
        ASSERT_EQ(finalize_outcome(), "ok");
        EXPECT_EQ(config.install_folder, dir / "user/install" / description->configid.c_str() / "dos");
        EXPECT_TRUE(fs::is_directory(dir / "user/gamedata" / description->configid.c_str()));
        EXPECT_EQ(config.launch, c.program);
        EXPECT_EQ(config.rootpath, c.rootpath);
        EXPECT_EQ(config.drives->current_directory(), c.rootpath);
        EXPECT_EQ(guest_file((std::string(c.rootpath) + "\\" + c.program).c_str()), "\xC3");
        EXPECT_EQ(config.videohw, c.video);
        EXPECT_EQ(config.audiohw, c.audio);
        EXPECT_EQ(config.choices.size(), c.choices);
        EXPECT_EQ(stored("video"), c.stored_video);
        EXPECT_EQ(stored("audio"), c.stored_audio);
        EXPECT_FALSE(config.tandy);
        EXPECT_TRUE(config.discs.empty());

        // The machine values mirror the finalized config: video_flags and audio_flags equal
        // videohw and audiohw, and each sample runs at 640 KB.
        const game_machine_values_t values = config.machine_values();
        EXPECT_EQ(values.osenv, 2); // dos
        EXPECT_EQ(values.ramkb, 640u);
        EXPECT_EQ(values.mips, c.mips);
        EXPECT_EQ(values.video_flags, c.video);
        EXPECT_EQ(values.audio_flags, c.audio);

        // The data drive C:\ takes the game's writes; the program's folder does not.
        auto save = config.drives->open("C:\\SAVE.DAT", 2);
        ASSERT_TRUE(save);
        save.reset();
        EXPECT_TRUE(fs::exists(dir / "user/gamedata" / description->configid.c_str() / "SAVE.DAT"));
        // This check fails only if the open with mode 2 succeeds and the new file also lands in
        // the install folder.
        EXPECT_FALSE(config.drives->open((std::string(c.rootpath) + "\\NEW.DAT").c_str(), 2) &&
                     fs::exists(config.install_folder / "NEW.DAT"));
    }
}

// The program is never written here, so the install folder for hello.json's configid is absent.
// Finalize then fails, naming that path.
TEST_F(GameConfigTest, SampleWithoutItsInstallFolderFails) {
    configure(sample("hello.json"));
    EXPECT_EQ(finalize_outcome(), "File/path " + (dir / "user/install/sample-hello/dos").string() + " not found");
}

} // namespace
} // namespace catalog_test

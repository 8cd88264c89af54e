// Re-verifying installed games: folders in order pass in silence (one
// alone is reported), a misnamed folder is moved where it belongs, a
// duplicate and a folder without a known game are offered for deletion, a
// read error is only shown, and a cancel stops the walk.
#include "catalog/version.h"
#include "tests/frontend/manager_flows.h"

namespace {

using namespace manager_test;

// A game "quest" with an English and a German variant, each holding a QUEST.EXE; the different
// seeded_bytes arguments are what set the two files apart, so only their contents tell the
// variants apart.
class ManagerReverify : public manager_flow_rig_t {
protected:
    void SetUp() override {
        manager_flow_rig_t::SetUp();
        // The rig's SetUp may have stopped on a fatal failure, and what follows would then work on
        // a half-built rig.
        if (HasFatalFailure()) return;
        english = {{"QUEST.EXE", seeded_bytes(11, 3000)}};
        german = {{"QUEST.EXE", seeded_bytes(12, 3100)}};
        add_game("quest", "Quest",
                 {variant_json("English", "en", english), variant_json("Deutsch", "de", german)});
    }
    // The folder's name in the texts, as a link to the folder.
    std::string named(const std::string& shown, const fs::path& where) {
        // The link form the verification texts use, for example named("Quest; Deutsch", install /
        // "quest" / "de") gives "*[Quest; Deutsch~" followed by that path and "]*".
        return "*[" + shown + "~" + where.string() + "]*";
    }
    // Kept so that a test writes exactly the bytes the catalog describes and can compare files
    // against them afterwards.
    std::vector<test_file_t> english, german;
};

TEST_F(ManagerReverify, OneGameInOrder) {
    write_files(install / "quest" / "en", english);
    make_manager();
    // The game page is shown first, so that the report's Next can bring the walk back to it.
    manager->show_page(3, true);
    // The walk starts at once: the manager is already on the progress page 17 before any tick.
    manager->verify_folders({"quest/en"});
    EXPECT_EQ(manager->page, 17);
    // settle() lets the job end and the manager take its result, here the report page 19.
    settle();
    ASSERT_EQ(manager->page, 19);
    EXPECT_EQ(text(), "This game has been verified successfully.");
    // Next ends a walk of a single folder, returning to page 3 with the verified variant selected.
    manager->command(frontend_t::cmd_report_next);
    EXPECT_EQ(manager->page, 3) << "the verified game's page again";
    EXPECT_EQ(manager->current_game_selection().full_id(), "quest/en");
}

// Each case rebuilds the install folder from nothing and uses its own manager, so no case sees the
// files or state of the one before.
TEST_F(ManagerReverify, FindingsOfEachFolder) {
    struct finding_case_t {
        std::string name;
        std::string folder;             // verified, relative to the install folder
        std::vector<test_file_t> files; // put there
        bool english_in_place;          // quest/en holds the English files as well
        int32_t page;                   // 18 question, 19 report
        std::string text;               // with FOLDER for the verified folder's link
        int32_t answer;                 // the command given to the page
        bool folder_kept;               // the verified folder still there afterwards
        std::string moved_to;           // where the files went, when moved
    };
    // The opening shared by the texts of the three quest/de cases.
    const std::string de = "game directory identified as\n\n";
    const std::vector<finding_case_t> cases = {
        {"a misnamed folder is moved", "quest/de", english, false, 19,
         "The " + de + "FOLDER\n\n has been re-identified as:", frontend_t::cmd_report_next, false,
         "quest/en"},
        {"a duplicate kept with Skip", "quest/de", english, true, 18,
         "The " + de +
             "FOLDER\n\n contains a duplicate copy of another game. Do you want to delete this extra copy?",
         frontend_t::cmd_report_next, true, ""},
        {"a duplicate deleted", "quest/de", english, true, 18,
         "The " + de +
             "FOLDER\n\n contains a duplicate copy of another game. Do you want to delete this extra copy?",
         frontend_t::cmd_delete_folder, false, ""},
        {"an unknown folder kept with Skip",
         "misc/stuff",
         {{"README.TXT", seeded_bytes(13, 10)}},
         false,
         18,
         "The install directory\n\nFOLDER\n\n does not contain any recognized games. Do you want to delete "
         "it?",
         frontend_t::cmd_report_next,
         true,
         ""},
        {"an unknown folder deleted",
         "misc/stuff",
         {{"README.TXT", seeded_bytes(13, 10)}},
         false,
         18,
         "The install directory\n\nFOLDER\n\n does not contain any recognized games. Do you want to delete "
         "it?",
         frontend_t::cmd_delete_folder,
         false,
         ""},
    };
    for (const finding_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // The error code keeps a missing folder from throwing, and remove_all removes the folders
        // an earlier case moved or kept.
        fs::remove_all(install, ignored);
        const fs::path verified = install / c.folder;
        write_files(verified, c.files);
        // With the English copy already at quest/en, English files in quest/de are a duplicate to
        // delete rather than a misnamed folder to move there.
        if (c.english_in_place) write_files(install / "quest" / "en", english);
        // Made after the files are written, so the new manager starts from the folder this case
        // has set up.
        make_manager();
        manager->verify_folders({c.folder.c_str()});
        settle();
        ASSERT_EQ(manager->page, c.page);
        // A folder of a known game is named by the game's title and variant; any other by its
        // parent and leaf joined with a backslash, so "misc/stuff" becomes "misc\stuff".
        const std::string shown = c.folder == "quest/de" ? "Quest; Deutsch"
                                                         : fs::path(c.folder).parent_path().string() + "\\" +
                                                               fs::path(c.folder).filename().string();
        std::string expected = c.text;
        // "FOLDER" is six characters long; the first and only occurrence is replaced by the link
        // to the verified folder.
        expected.replace(expected.find("FOLDER"), 6, named(shown, verified));
        EXPECT_EQ(text(), expected);
        manager->command(c.answer);
        EXPECT_EQ(exists(verified), c.folder_kept);
        // A moved folder must land whole: the English bytes are found at the variant's proper
        // place.
        if (!c.moved_to.empty())
            EXPECT_EQ(read_file_bytes(install / c.moved_to / "QUEST.EXE"), english[0].bytes);
        if (c.english_in_place) EXPECT_TRUE(exists(install / "quest" / "en" / "QUEST.EXE"));
        // Any answer ends a walk of one folder, so no verification job may be left behind.
        EXPECT_EQ(manager->verify_operation, nullptr);
        EXPECT_NE(manager->page, 18) << "the walk has ended";
        // The manager goes before the next pass removes the install folder it has been working on.
        manager.reset();
    }
}

TEST_F(ManagerReverify, ReadErrorIsShownWithoutOfferingDeletion) {
    write_files(install / "quest" / "en", english);
    make_manager();
    manager->verify_folders({"quest/en"});
    // The job is let end first; the message added afterwards is then part of its report when the
    // next tick takes the result.
    manager->verify_operation->wait();
    // The folder's files could not be read: the job's report.
    manager->verify_operation->add_message("Error reading file QUEST.EXE");
    // The tick is what turns the finished job's report into the error page 20.
    manager->tick();
    ASSERT_EQ(manager->page, 20);
    EXPECT_EQ(text(), "Error reading file QUEST.EXE");
    // An error page has no Delete Folder button, so a folder that could not be read is never
    // offered for deletion.
    EXPECT_EQ(manager->ui.find_by_id(frontend_t::cmd_delete_folder), nullptr) << "OK only";
    manager->command(frontend_t::cmd_ok);
    EXPECT_TRUE(exists(install / "quest" / "en" / "QUEST.EXE"));
    EXPECT_NE(manager->page, 18);
}

// quest/en and quest/de are both in place and pass in silence; the three folders under b hold no
// known game, so each of them would stop the walk with a question.
TEST_F(ManagerReverify, CancelInTheThirdOfFiveFolders) {
    // Two copies in place, then three folders that would each ask.
    write_files(install / "quest" / "en", english);
    write_files(install / "quest" / "de", german);
    write_files(install / "b" / "three", {{"README.TXT", seeded_bytes(14, 10)}});
    write_files(install / "b" / "four", {{"README.TXT", seeded_bytes(14, 10)}});
    write_files(install / "b" / "five", {{"README.TXT", seeded_bytes(14, 10)}});
    make_manager();
    manager->verify_folders({"quest/en", "quest/de", "b/three", "b/four", "b/five"});
    // Ticks the manager while the progress page stays up, until the third folder (index 2, counted
    // from zero) is being verified; a page change ends the wait early, and the assertions below
    // then fail.
    ASSERT_TRUE(test_wait::wait_until([&] {
        if (manager->page != 17) return true;
        manager->tick();
        return manager->verify_index == 2;
    })) << "waited 60 s for the verification of the third folder";
    ASSERT_EQ(manager->page, 17);
    ASSERT_EQ(manager->verify_index, 2u);
    // The title counts from one: index 2 of five folders shows as "3 of 5".
    EXPECT_EQ(std::string(manager->verify_operation->title_text().c_str()),
              "Verifying Installation (3 of 5)\xE2\x80\xA6");
    manager->command(frontend_t::cmd_cancel);
    settle();
    // The cancel does not go on to the folders still waiting; it reports on page 20 instead.
    ASSERT_EQ(manager->page, 20);
    EXPECT_EQ(text(), "Verification cancelled.");
    manager->command(frontend_t::cmd_ok);
    // Nothing further was verified: the unknown folders would ask.
    EXPECT_EQ(manager->page, 2);
    EXPECT_TRUE(exists(install / "b" / "four"));
}

} // namespace

namespace {

using namespace manager_test;

// One English variant, already installed at its proper place, so verifying it finds nothing to
// report but success.
class ManagerReverifyCommands : public manager_flow_rig_t {
protected:
    void SetUp() override {
        manager_flow_rig_t::SetUp();
        if (HasFatalFailure()) return;
        english = {{"QUEST.EXE", seeded_bytes(11, 3000)}};
        add_game("quest", "Quest", {variant_json("English", "en", english)});
        write_files(install / "quest" / "en", english);
    }
    std::vector<test_file_t> english;
};

TEST_F(ManagerReverifyCommands, VerifyInstallChecksTheShownVariant) {
    make_manager();
    manager->selected_game = 0;
    // Opening the first game shows its page 3, whose variant is what the verify command checks.
    manager->open_game(0);
    ASSERT_EQ(manager->page, 3);
    manager->command(frontend_t::cmd_verify_install);
    EXPECT_EQ(manager->page, 17);
    settle();
    ASSERT_EQ(manager->page, 19);
    EXPECT_EQ(text(), "This game has been verified successfully.");
}

TEST_F(ManagerReverifyCommands, ReverifyPromptAnswers) {
    // An unknown folder makes the list's unrecognised folders.
    write_files(install / "misc" / "junk", {{"JUNK.TXT", seeded_bytes(15, 10)}});
    struct answer_case_t {
        const char* name;
        SDL_Keycode key;
        int32_t page; // after the answer
    };
    const answer_case_t cases[] = {
        {"Escape answers Skip Check", SDLK_ESCAPE, 2},
        {"Check Now", SDLK_c, 17},
    };
    for (const answer_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Set each pass to a value other than the program's version, so the prompt is due again;
        // either answer stores the program's version, which the pass then checks.
        line->settings.set_string("global", "reverifyversion", "0.0");
        make_manager();
        manager->version_check = {};
        manager->show_page(2, true);
        // Showing the main page is what collects the folders no known game accounts for.
        ASSERT_EQ(manager->unrecognized_folders, std::vector<qel::string_t>{"misc/junk"});
        // The poll is what raises the prompt, since the folder list is not empty.
        manager->poll_update_check();
        ASSERT_EQ(box_title(), "RE-VERIFY UNRECOGNIZED GAMES?");
        SDL_Event key = key_event(c.key);
        // The key goes through the host, so that the open message box, not the page, receives it.
        host->handle_event(key);
        EXPECT_EQ(host->message_box_count(), 0u);
        EXPECT_STREQ(line->settings.get_string("global", "reverifyversion", ""), program_version_t::text);
        EXPECT_EQ(manager->page, c.page);
        // Check Now starts a walk on page 17, which settles on a question about the unknown
        // folder.
        if (c.page == 17) {
            settle();
            ASSERT_EQ(manager->page, 18);
            EXPECT_NE(text().find("does not contain any recognized games"), std::string::npos);
        }
        manager.reset();
    }
}

} // namespace

// Adding games from dropped folders: the candidates' pages, Install with
// its copy, verification and move into place, the overwrite questions, a
// failed copy, an unfamiliar release's report and updaters.
#include <algorithm>

#include "tests/frontend/manager_flows.h"

namespace {

using namespace manager_test;

// Appended to the text of every candidate that offers Install, both exact and unfamiliar ones.
const std::string install_hint = "\n\nSelect \xE2\x80\x9CInstall This Game\xE2\x80\x9D to copy game files.";

class ManagerAdd : public manager_flow_rig_t {
protected:
    void SetUp() override {
        manager_flow_rig_t::SetUp();
        // An ASSERT in the base SetUp only returns from that function, so a fatal failure there
        // must end this one too.
        if (HasFatalFailure()) return;
        source = folder / "drop";
        // Two files, each with its own seed and size, so their bytes and CRCs differ. QUEST.EXE
        // comes first and is the anchor in variant_json.
        quest = {{"QUEST.EXE", seeded_bytes(1, 3000)}, {"QUEST.DAT", seeded_bytes(2, 5000)}};
    }
    // Drops `paths` on the manager's page and lets the identification end.
    void drop(const std::vector<fs::path>& paths) {
        // Starts identification of the dropped paths. settle then ticks the manager until it
        // leaves the progress pages.
        manager->files_dropped(paths);
        settle();
    }
    fs::path source;
    std::vector<test_file_t> quest;
};

TEST_F(ManagerAdd, OneExactCandidateInstallsAndOpensItsPage) {
    add_game("quest", "Quest", {variant_json("English", "en", quest)});
    write_files(source / "QUEST", quest);
    make_manager();
    drop({source});
    // Page 10 is the candidate page; its link names the sub-folder that holds the game, not the
    // dropped folder.
    ASSERT_EQ(manager->page, 10);
    EXPECT_EQ(text(), "*[Found an exact match~" + (source / "QUEST").string() +
                          "]*.\nAll necessary files are present." + install_hint);
    EXPECT_EQ(std::string(manager->result_detail.text.c_str()), "Quest; English");
    EXPECT_TRUE(manager->install_button.visible);
    EXPECT_EQ(std::string(manager->install_button.label.text.c_str()), "*_I_*nstall This Game");

    manager->command(frontend_t::cmd_install);
    // Install moves to progress page 11.
    EXPECT_EQ(manager->page, 11);
    settle();
    // settle returns at once if the page is already off the progress list, so the second call only
    // ticks through a job still running after the first.
    settle();
    // Copied, verified in place, and the flow ends on the new game's page.
    EXPECT_EQ(manager->page, 3);
    EXPECT_EQ(read_file_bytes(install / "quest" / "en" / "QUEST.DAT"), quest[1].bytes);
    EXPECT_EQ(manager->identify_operation, nullptr);
    EXPECT_EQ(manager->verify_operation, nullptr);
    EXPECT_EQ(manager->current_game_selection().full_id(), "quest/en");
    // Once the game's page opens, the settings record the icon (configid plus ".png", given by
    // add_game) and the variant chosen for that icon.
    const qel::settings_section_t section(line->settings, "uionly");
    EXPECT_STREQ(section.get_string("lasticon", ""), "quest.png");
    EXPECT_STREQ(section.get_string("lastvariant/quest.png", ""), "quest/en");
}

TEST_F(ManagerAdd, CandidatePagesOfADrop) {
    const std::vector<test_file_t> tale = {{"TALE.EXE", seeded_bytes(3, 2000)}};
    const std::vector<test_file_t> isle = {{"ISLE.EXE", seeded_bytes(4, 2500)}};
    // Only RUIN.DAT, the anchor, is written for ruin, so RUIN.EXE is missing and the candidate is
    // a partial set.
    const std::vector<test_file_t> partial = {{"RUIN.DAT", seeded_bytes(5, 1000)},
                                              {"RUIN.EXE", seeded_bytes(6, 1000)}};
    const std::vector<test_file_t> patch = {{"PATCH.EXE", seeded_bytes(7, 1500)}};
    add_game("quest", "Quest", {variant_json("English", "en", quest)});
    add_game("tale", "Tale", {variant_json("English", "en", tale)});
    add_game("isle", "Isle", {variant_json("English", "en", isle)});
    add_game("ruin", "Ruin", {variant_json("English", "en", partial)});
    // The updater declares the quest game and its "en" variant as what it upgrades.
    add_game("questup", "Quest Update",
             {variant_json("Patch 1.1", "p11", patch, R"("upgradeids": ["en"], )")},
             R"("upgradeid": "quest", )");

    struct page_t {
        std::string text;   // the page's text after any "ITEM #" line
        std::string item;   // the "ITEM #" line, empty when there is none
        std::string detail; // the title line
        std::string button; // empty: no install button
    };
    struct drop_case_t {
        std::string name;
        std::vector<std::string> folders; // of the drop, each with the files of the game of that name
        std::vector<std::string> installed;
        std::vector<page_t> pages;
        int32_t end_page;
    };
    // Builds the page's link markup: the headline, a "~" and then the full path of the sub-folder.
    const auto link = [&](const std::string& headline, const std::string& sub) {
        return "*[" + headline + "~" + (source / sub).string() + "]*";
    };
    const std::string upgrade_hint = "\n\nSelect \xE2\x80\x9CUpgrade This Game\xE2\x80\x9D to run the "
                                     "updater against this version of the game.";
    // The three games are written as quest, tale and isle, but the expected pages come in isle,
    // quest, tale order. The updater's two installed targets get two pages, with the one whose id
    // has a suffix shown with that id in brackets.
    const std::vector<drop_case_t> cases = {
        {"three candidates",
         {"quest", "tale", "isle"},
         {},
         {{link("Found an exact match", "isle") + ".\nAll necessary files are present." + install_hint,
           "ITEM #1 of 3\n\n", "Isle; English", "*_I_*nstall This Game"},
          {link("Found an exact match", "quest") + ".\nAll necessary files are present." + install_hint,
           "ITEM #2 of 3\n\n", "Quest; English", "*_I_*nstall This Game"},
          {link("Found an exact match", "tale") + ".\nAll necessary files are present." + install_hint,
           "ITEM #3 of 3\n\n", "Tale; English", "*_I_*nstall This Game"}},
         6},
        {"a partial set",
         {"ruin"},
         {},
         {{link("Found a partial set of files", "ruin") +
               ".\n\nHowever, the required executable file \xE2\x80\x9CRUIN.EXE\xE2\x80\x9D is missing. "
               "BRANOX "
               "cannot run this game without it.",
           "", "Ruin; English", ""}},
         6},
        {"an updater without an installed game",
         {"patch"},
         {},
         {{link("Found a game updater", "patch") +
               ":\nQuest Update; Patch 1.1\n\nBRANOX could not find any installed games to apply to this "
               "upgrade to.",
           "", "Quest Update; Patch 1.1", ""}},
         6},
        {"an updater with two installed games",
         {"patch"},
         {"quest/en", "quest/en(0000002a)"},
         {{link("Found a game updater", "patch") + ":\nQuest Update; Patch 1.1" + upgrade_hint,
           "ITEM #1 of 2\n\n", "Quest; English [0000002a]", "*_U_*pgrade This Game"},
          {link("Found a game updater", "patch") + ":\nQuest Update; Patch 1.1" + upgrade_hint,
           "ITEM #2 of 2\n\n", "Quest; English", "*_U_*pgrade This Game"}},
         2},
    };
    // Each case starts from an empty drop folder and an empty install root. The error code is
    // ignored because the folders may not exist yet.
    for (const drop_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(source, ignored);
        fs::remove_all(install, ignored);
        for (const std::string& name : c.folders)
            write_files(source / name, name == "quest"  ? quest
                                       : name == "tale" ? tale
                                       : name == "isle" ? isle
                                       : name == "ruin" ? std::vector<test_file_t>{partial[0]}
                                                        : patch);
        // Installed copies are quest's files, placed under the variant folder names listed in the
        // case.
        for (const std::string& where : c.installed)
            write_files(install / where, quest);
        make_manager();
        // Flows started on page 6 end on 6, and those started on page 2 end on 2, as end_page
        // expects.
        manager->show_page(c.installed.empty() ? 6 : 2, true);
        drop({source});
        // The title lines in any order: the updater's targets come in the
        // order the host lists the install folder.
        std::vector<std::string> details, expected_details;
        for (const page_t& expected : c.pages) {
            ASSERT_EQ(manager->page, 10);
            EXPECT_EQ(text(), expected.item + expected.text);
            details.push_back(manager->result_detail.text.c_str());
            expected_details.push_back(expected.detail);
            EXPECT_EQ(manager->install_button.visible, !expected.button.empty());
            if (!expected.button.empty())
                EXPECT_EQ(std::string(manager->install_button.label.text.c_str()), expected.button);
            // Skips to the next candidate. After the last one, the flow ends.
            manager->command(frontend_t::cmd_ok); // Skip This Item
        }
        // The titles are compared as sorted lists, because the order of the updater's targets
        // depends on the host's listing.
        std::sort(details.begin(), details.end());
        std::sort(expected_details.begin(), expected_details.end());
        EXPECT_EQ(details, expected_details);
        // Skipping the last one ends the flow on the list.
        EXPECT_EQ(manager->page, c.end_page);
        EXPECT_EQ(manager->identify_operation, nullptr);
        // Dropping the manager lets make_manager build a new one for the next case.
        manager.reset();
    }
}

TEST_F(ManagerAdd, NothingRecognisedIsSaidOnce) {
    write_bytes(source / "README.TXT", seeded_bytes(9, 100));
    make_manager();
    drop({source});
    // With no known game in the drop, page 9 shows one message, and OK leads to page 6.
    ASSERT_EQ(manager->page, 9);
    EXPECT_EQ(text(), "Sorry, BRANOX was unable to recognize any complete games in the provided folders or "
                      "image files.");
    manager->command(frontend_t::cmd_ok);
    EXPECT_EQ(manager->page, 6);
}

TEST_F(ManagerAdd, UnfamiliarReleaseIsReportedBeforeItsCopy) {
    // A crc_delta of 1 declares every CRC off by one, so the files only match the name and size of
    // an entry, and the candidate is an unfamiliar one.
    add_game("quest", "Quest", {variant_json("English", "en", quest, "", 1)});
    write_files(source, quest);
    make_manager();
    drop({source});
    ASSERT_EQ(manager->page, 10);
    const identify_candidate_t candidate = *manager->current_candidate();
    ASSERT_EQ(candidate.kind, identify_candidate_t::unfamiliar);
    const fs::path target = game_install_folder(candidate.selection, manager->game_host);
    EXPECT_EQ(text(), "*[Found an unfamiliar set of matching files~" + source.string() +
                          "]*.\nYou may still attempt to install and run this game." + install_hint);
    bool copied_before = true;
    // Records, at the moment the report is sent, whether the install folder already exists.
    host->on_feedback = [&] { copied_before = exists(target); };
    manager->command(frontend_t::cmd_install);
    ASSERT_EQ(host->feedback.size(), 1u);
    // Exactly one report is sent. It carries the candidate's differing files, among them
    // QUEST.EXE.
    EXPECT_EQ(host->feedback[0], candidate.differing_files);
    EXPECT_NE(std::string(host->feedback[0].c_str()).find("QUEST.EXE"), std::string::npos);
    EXPECT_FALSE(copied_before) << "the report goes before the copy";
    settle();
    settle();
    EXPECT_EQ(manager->page, 3);
    EXPECT_TRUE(exists(target / "QUEST.EXE"));
}

TEST_F(ManagerAdd, OverwriteExistingInstallBothAnswers) {
    add_game("quest", "Quest", {variant_json("English", "en", quest)});
    write_files(source, quest);
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        write_files(install / "quest" / "en", quest);
        // SAVE.DAT is not in the catalogue. Whether it survives shows whether the old install was
        // kept or replaced.
        write_bytes(install / "quest" / "en" / "SAVE.DAT", {1, 2, 3});
        make_manager();
        drop({source});
        ASSERT_EQ(manager->page, 10);
        EXPECT_EQ(text(),
                  "*[Found an exact match~" + source.string() +
                      "]*.\nAll necessary files are present.\n\nThis game is already installed.\nSelect "
                      "\xE2\x80\x9CReinstall This Game\xE2\x80\x9D to re-copy game files.");
        EXPECT_EQ(std::string(manager->install_button.label.text.c_str()), "Re*_i_*nstall This Game");
        manager->command(frontend_t::cmd_install);
        ASSERT_EQ(box_title(), "OVERWRITE EXISTING INSTALL?");
        EXPECT_EQ(box_text(),
                  "A copy of this game is already installed. Do you wish to overwrite the existing "
                  "copy? (All previous data will be deleted.)");
        // Answer 1 keeps the existing copy and moves on to the next candidate; answer 0 deletes it
        // and copies again.
        host->finish_message_box(answer);
        settle();
        settle();
        if (answer == 1) {
            // Do Not Copy: the next candidate, here none, so the list.
            EXPECT_EQ(manager->page, 2);
            EXPECT_TRUE(exists(install / "quest" / "en" / "SAVE.DAT"));
        } else {
            EXPECT_EQ(manager->page, 3);
            EXPECT_FALSE(exists(install / "quest" / "en" / "SAVE.DAT"));
            EXPECT_EQ(read_file_bytes(install / "quest" / "en" / "QUEST.EXE"), quest[0].bytes);
        }
        manager.reset();
    }
}

TEST_F(ManagerAdd, OverwriteExistingGameBothAnswers) {
    // The two variants have identical files, so a result found in the de folder can be sent to the
    // en folder.
    const game_description_t& game = add_game(
        "quest", "Quest", {variant_json("English", "en", quest), variant_json("Deutsch", "de", quest)});
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        std::error_code ignored;
        fs::remove_all(install, ignored);
        const fs::path found = install / "quest" / "de";
        const fs::path expected = install / "quest" / "en";
        write_files(found, quest);
        write_bytes(expected / "OLD.DAT", {1});
        make_manager();
        verify_operation_ptr verify = make_verify_operation(host, nullptr);
        // A hand-made verification result found in quest/de and expected in quest/en, where
        // OLD.DAT stands for an existing game.
        verify->results.push_back({{&game, &game.variants[0], 0}, found, expected});
        manager->verify_operation = std::move(verify);
        manager->show_page(13, true);
        // after_verify asks its question first, and page 1 is shown while the box is open.
        manager->after_verify();
        ASSERT_EQ(box_title(), "OVERWRITE EXISTING GAME?");
        EXPECT_EQ(box_text(),
                  "Another copy of the game:\n\nQuest; English\n\nis already installed. Do you wish to "
                  "overwrite it?");
        EXPECT_EQ(manager->page, 1);
        // Answer 1 drops that result, leaving nothing to add (page 14). Answer 0 replaces quest/en
        // with the found folder, which then no longer exists.
        host->finish_message_box(answer);
        if (answer == 1) {
            // Only that result goes: nothing moved, nothing added.
            EXPECT_EQ(manager->page, 14);
            EXPECT_EQ(text(), "No new games were added.");
            EXPECT_TRUE(exists(expected / "OLD.DAT"));
            EXPECT_TRUE(exists(found / "QUEST.EXE"));
        } else {
            EXPECT_EQ(manager->page, 3);
            EXPECT_FALSE(exists(expected / "OLD.DAT"));
            EXPECT_TRUE(exists(expected / "QUEST.EXE"));
            EXPECT_FALSE(exists(found));
        }
        manager.reset();
    }
}

TEST_F(ManagerAdd, FailedCopyIsShownAndItsFolderRemoved) {
    add_game("quest", "Quest", {variant_json("English", "en", quest)});
    write_files(source, quest);
    make_manager();
    drop({source});
    ASSERT_EQ(manager->page, 10);
    std::string read_entry;
    // The source path the copy will read for QUEST.EXE, expected word for word in the error text.
    for (const copy_entry_t& entry : manager->current_candidate()->copy_entries)
        if (std::string(entry.destination.c_str()) == "QUEST.EXE") read_entry = entry.source.c_str();
    // The source loses a file between the offer and the copy.
    fs::remove(source / "QUEST.EXE");
    manager->command(frontend_t::cmd_install);
    settle();
    ASSERT_EQ(manager->page, 12);
    EXPECT_EQ(text(), "Couldn\xE2\x80\x99t locate file \xE2\x80\x9C" + read_entry + "\xE2\x80\x9D");
    // The half-made install folder is removed, and OK continues the flow on page 6 without the
    // game.
    EXPECT_FALSE(exists(install / "quest" / "en"));
    manager->command(frontend_t::cmd_ok);
    EXPECT_EQ(manager->page, 6) << "the flow goes on without a copy";
}

} // namespace

// The guarded recursive removal: which folders it may take, decided by whole
// components of resolved paths, and that a refusal leaves everything in
// place. Roots as the installation uses them: the player's folder with the
// install folder inside it.
#include "frontend/install/guarded_removal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "../../filesystem/temp_folder.h"
#include "frontend/install/console_answers.h"

namespace {

// A stream over the text, as standard input would give it.
std::FILE* input_of(const std::string& text) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return nullptr;
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    return file;
}

class GuardedRemoval : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        user = folder("user");
        install = folder("user/install");
        roots = {install, user};
        std::ofstream(folder("outside") / "KEEP.TXT") << "keep";
    }
    fs::path user, install;
    std::vector<fs::path> roots;
};

TEST_F(GuardedRemoval, TakesOnlyWhatLiesStrictlyInsideARoot) {
    fs::create_directory_symlink(dir / "outside", user / "link");
    struct case_t {
        fs::path folder;
        bool allowed;
    } cases[] = {
        {install / "game" / "v1", true},
        {install / "~installtemp", true},
        {user / "gamedata" / "game", true},
        {install / "game" / "v1" / "", true}, // a trailing separator does not count
        {user / "link", true},                // the link itself, never its target
        {install, false},
        {user, false},
        {install / "", false},
        {install / "game" / "..", false}, // folds to the install folder
        {install / ".." / "..", false},
        {install / ".." / ".." / "outside", false},
        {dir / "outside", false},
        {dir / "user2", false}, // a name that merely extends a root's
        {dir, false},
        {user / "link" / "KEEP.TXT", false}, // through a link to the outside
        {fs::path("/"), false},
        {fs::path(), false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.folder.string());
        EXPECT_EQ(removal_allowed(c.folder, roots), c.allowed);
    }
    // No roots: nothing may go.
    EXPECT_FALSE(removal_allowed(install / "game", std::vector<fs::path>{}));
}

TEST_F(GuardedRemoval, RemovesAllowedTreesAndRefusesTheRest) {
    std::ofstream(folder("user/install/game/v1/DATA") / "FILE.DAT") << "data";
    EXPECT_FALSE(remove_tree_guarded(install / "game", roots));
    EXPECT_FALSE(fs::exists(install / "game"));
    EXPECT_TRUE(fs::exists(install));

    // Nothing there: success, nothing done.
    EXPECT_FALSE(remove_tree_guarded(install / "missing", roots));

    // A refusal touches nothing.
    for (const fs::path& refused : {install, user, dir / "outside", install / ".." / ".." / "outside"}) {
        SCOPED_TRACE(refused.string());
        EXPECT_EQ(remove_tree_guarded(refused, roots),
                  std::make_error_code(std::errc::operation_not_permitted));
    }
    EXPECT_TRUE(fs::exists(dir / "outside" / "KEEP.TXT"));
    EXPECT_TRUE(fs::is_directory(install));

    // A link inside the user folder goes; what it points to stays.
    fs::create_directory_symlink(dir / "outside", user / "link");
    EXPECT_FALSE(remove_tree_guarded(user / "link", roots));
    EXPECT_FALSE(fs::exists(fs::symlink_status(user / "link")));
    EXPECT_TRUE(fs::exists(dir / "outside" / "KEEP.TXT"));
}

// Each answer is one whole line of which the first character counts; the end
// of the input answers no.
TEST(ConsoleAnswers, WholeLinesAndTheEndOfInput) {
    const std::string long_yes = "y" + std::string(199, 'n') + "\n";
    const std::string text = "Y\n\nnope\nx\n\r\n" + long_yes + "n";
    std::FILE* input = input_of(text);
    ASSERT_NE(input, nullptr);
    const console_answer_t expected[] = {
        console_answer_t::yes,   console_answer_t::default_answer, console_answer_t::no,
        console_answer_t::other, console_answer_t::default_answer, console_answer_t::yes,
        console_answer_t::no, // a last line without its line feed
        console_answer_t::no, // then the input has ended
        console_answer_t::no,
    };
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(read_console_answer(input), expected[i]) << "answer " << i;
    std::fclose(input);
}

TEST(ConsoleAnswers, AskRepeatsUntilAnAnswerCounts) {
    struct case_t {
        std::string input;
        bool default_yes;
        bool result;
    } cases[] = {
        {"\n", true, true},      {"\n", false, false}, {"x\nxyz\ny\n", false, true},
        {"x\nN\n", true, false}, {"x\n", true, false}, // input ends while asking
        {"", true, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.input);
        std::FILE* input = input_of(c.input);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(ask_yes_no("", c.default_yes, input), c.result);
        std::fclose(input);
    }
}

} // namespace

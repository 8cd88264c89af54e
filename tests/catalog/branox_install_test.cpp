// "branox -install" run as a user runs it: the built program beside an
// "ifs/json" folder of test descriptions (sizes and CRCs from zlib), the
// player's folders redirected, TZ=UTC, SDL's dummy drivers, and the answers
// on standard input. Expected lines are the mode's own texts; the progress
// steps on standard error (spinner and percentage) are dropped and each
// settled "Done" line is kept.
#ifdef BRANOX_PROGRAM

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../filesystem/image_tools.h"
#include "branox_program.h"
#include "tests/host/xvfb_rig.h"

namespace fs = std::filesystem;

namespace {

// Formats the CRC as exactly eight lowercase hex digits with leading zeros, the form the "crc"
// member of a description uses; for example 0x1a2b becomes "00001a2b". The 16-byte buffer holds
// the eight digits and the terminator.
std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

// Doubles each backslash so the name can sit inside a JSON string: "DATA\GAMMA.DAT" is written as
// "DATA\\GAMMA.DAT" and reads back with one backslash. Every other character, quotes included, is
// copied unchanged, so names passed here must not contain them.
std::string json_name(const std::string& name) {
    std::string out;
    for (const char c : name) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

// A "files" entry for these bytes under that name.
std::string file_entry(const std::string& name, const std::string& bytes) {
    // zlib's crc32 seeded with 0 gives the plain CRC-32 of the bytes. One call covers the whole
    // string because the size is cast to uInt, whose range is far above these small test files.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    return "{ \"name\": \"" + json_name(name) + "\", \"size\": " + std::to_string(bytes.size()) +
           ", \"crc\": \"" + hex8(uint32_t(crc)) + "\" }";
}

// Makes the parent folders first, so callers may name a path at any depth. The binary stream
// writes the bytes as given, with no newline translation, so the file on disk has the size and CRC
// the descriptions state.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The files of the test games.
const std::string alpha_exe = "alpha program, release 1\n";
// Thirty 'a's and "alpha data" make ALPHA.DAT 40 bytes.
const std::string alpha_dat = std::string(30, 'a') + "alpha data";
// Differs from alpha_exe only in the release number, so the two alpha variants have different
// sizes and CRCs.
const std::string alpha2_exe = "alpha program, release 2\n";
const std::string beta_exe = "beta program\n";
const std::string beta_dat = "beta data";
const std::string gamma_dat = "gamma data";
const std::string patch_exe = "alpha patch";
const std::string bdemo_exe = "beta demo";
const std::string gdemo_exe = "gamma demo";

// '#' in the expected line matches any one character.
bool line_matches(const std::string& expected, const std::string& actual) {
    // Lengths are compared first, so '#' stands for exactly one character, never for none or
    // several: "V#" matches "V1" but not "V12".
    if (expected.size() != actual.size()) return false;
    for (size_t i = 0; i < expected.size(); i++)
        if (expected[i] != '#' && expected[i] != actual[i]) return false;
    return true;
}

// Splits the output into lines, drops the timer notice, then checks the line count and each pair
// with line_matches. On a count mismatch it still compares the common leading lines, so the first
// line that differs shows in the failure. `stream` only labels the messages.
void expect_lines(const std::vector<std::string>& expected, const std::string& output, const char* stream) {
    // The machine's notice that the host fell behind its timers comes
    // whenever the test machine is busy; it says nothing of the install.
    auto actual = text_lines(output);
    // std::erase removes every copy of the notice, not just the first, so a run that prints
    // several still compares equal.
    std::erase(actual, std::string("Timers got behind; adjusting all into the future"));
    EXPECT_EQ(actual.size(), expected.size()) << stream << ":\n" << output;
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); i++)
        EXPECT_TRUE(line_matches(expected[i], actual[i]))
            << stream << " line " << i << ": expected '" << expected[i] << "', got '" << actual[i] << "'";
}

// Standard error as the settled lines a reader keeps: the steps of a
// progress line ("Copying: | 42% FILE...\r", "Cleaning up \...\r") go, and
// the line that ends a progress ("Done" padded to 79 columns and '\r')
// becomes "Done" and a line feed.
std::string settled(const std::string& err) {
    // One spinner step: a job name, one spinner character, an optional percentage right-aligned in
    // three columns, then exactly 60 characters up to the carriage return. A step of any other
    // width stays in the text and makes the comparison fail. The regexes are static, so each is
    // compiled once for all calls.
    static const std::regex job_step(R"((Scanning|Copying|Verifying): [-\\|/] ([ 0-9]{3}% )?[^\r\n]{60}\r)");
    // A capitalised phrase, a spinner character, three dots, any padding and '\r', as in "Cleaning
    // up \...\r".
    static const std::regex removal_step(R"([A-Z][a-z ]+ [-\\|/]\.\.\. *\r)");
    // "Done" plus exactly 75 spaces makes 79 columns, the same width pad79 produces. A "Done"
    // without this exact padding and '\r' is left as it is.
    static const std::regex done("Done {75}\r");
    // The steps are removed before "Done" is rewritten. A settled "Done" therefore joins whatever
    // preceded the progress on the same line, which gives expected lines such as "  Install? [Y/n]
    // Done".
    std::string text = std::regex_replace(err, job_step, "");
    text = std::regex_replace(text, removal_step, "");
    return std::regex_replace(text, done, "Done\n");
}

// Right-pads to 79 columns, the width of the program's settled lines; "-----" becomes five dashes
// and 74 spaces. Callers pass at most 79 characters.
std::string pad79(const std::string& text) {
    return text + std::string(79 - text.size(), ' ');
}

// The separator printed before each candidate, compared together with its trailing padding.
const std::string rule = pad79("-----");
const std::string exact = "  Found an exact match. All necessary files are present.";
// The prompt ends without a line feed, so whatever comes next on standard error continues the same
// line. That is why expected lines join it to "Done" or to a second prompt.
const std::string install_question = "  Install? [Y/n] ";

// Builds on ProgramFolder's dir, home and work folders. SetUp lays out a program folder with six
// test descriptions, run_install runs the program against it, and contents reads back what ended
// up installed. The prog and install fields are set in SetUp and used by every test.
class Install : public ProgramFolder {
public:
    void SetUp() override {
        // Runs first because dir and home, used below, come from it.
        ProgramFolder::SetUp();
        // The program with the test descriptions beside it; a hard link when
        // the folders share a file system. The runs load only these ("t-*"):
        // the built-in samples have optional files only, and the verification
        // would take an installer's temporary folder for one of them.
        prog = dir / "prog";
        fs::create_directories(prog / "ifs" / "json");
        std::error_code error;
        // With an error_code, create_hard_link reports failure instead of throwing; a link across
        // file systems fails. The program is then copied instead, and copy_file throws if that
        // also fails, which fails the test.
        fs::create_hard_link(BRANOX_PROGRAM, prog / "branox", error);
        if (error) fs::copy_file(BRANOX_PROGRAM, prog / "branox");
        // Alpha has two variants: v1 with two files anchored on ALPHA.EXE, and v2 with one file
        // anchored on ALPHA2.EXE. alpha_source writes only v1's files, so a source folder made by
        // it matches v1.
        describe("alpha", R"("name": "Alpha", "configid": "alpha", "icon": "a.png")",
                 variant("v1", "V1", R"("ALPHA.EXE")",
                         {file_entry("ALPHA.EXE", alpha_exe), file_entry("ALPHA.DAT", alpha_dat)}) +
                     ", " + variant("v2", "V2", R"("ALPHA2.EXE")", {file_entry("ALPHA2.EXE", alpha2_exe)}));
        describe("beta", R"("name": "Beta", "configid": "beta", "icon": "b.png")",
                 variant("b1", "B1", R"("BETA.EXE")",
                         {file_entry("BETA.EXE", beta_exe), file_entry("BETA.DAT", beta_dat)}));
        // Gamma's files sit in subfolders, named with DOS backslashes. Only DATA\GAMMA.DAT is an
        // anchor, so a folder holding just that file is recognised as a partial set.
        describe("gamma", R"("name": "Gamma", "configid": "gamma", "icon": "c.png")",
                 variant("g1", "G1", R"("DATA\\GAMMA.DAT")",
                         {file_entry("DATA\\GAMMA.DAT", gamma_dat),
                          file_entry("BIN\\GAMMA.EXE", "gamma program")}));
        // The top-level "upgradeid" names alpha and the variant's "upgradeids" list v1 and v2, so
        // the mode treats this item as an updater for either alpha release, not as a game to
        // install.
        describe("alphapatch",
                 R"("name": "Alpha Patch", "configid": "alphapatch", "icon": "a.png", "upgradeid": "alpha")",
                 variant("p1", "P1", R"("PATCH.EXE")", {file_entry("PATCH.EXE", patch_exe)},
                         R"(, "upgradeids": [ "v1", "v2" ])"));
        describe("betademo", R"("name": "Beta Demo", "configid": "betademo", "icon": "b.png")",
                 variant("d1", "D1", R"("BDEMO.EXE")", {file_entry("BDEMO.EXE", bdemo_exe)}));
        describe("gammademo", R"("name": "Gamma Demo", "configid": "gammademo", "icon": "c.png")",
                 variant("e1", "E1", R"("GDEMO.EXE")", {file_entry("GDEMO.EXE", gdemo_exe)}));
        // Installed games land here under the redirected data home, one subfolder per configid and
        // variant id, for example install/alpha/v1.
        install = home / "data" / "branox" / "install";
    }

    void describe(const std::string& file, const std::string& members, const std::string& variants) {
        write_file(prog / "ifs" / "json" / ("t-" + file + ".json"),
                   "{ \"osenv\": \"dos\", \"rootpath\": \"C:\\\\GAME\", \"launch\": \"GAME.EXE\", " +
                       members + ", \"variants\": [ " + variants + " ] }");
    }
    // A game's own installer: `members` name it and the game it installs;
    // `program` runs from C:\SETUP, with the installer's data folder as C:.
    void describe_installer(const std::string& file, const std::string& members, const std::string& program,
                            const std::string& variants) {
        // The raw-string delimiter j lets the JSON keep its quotes and doubled backslashes.
        // $(DATAPATH) and $(INSTALLPATH) are written literally; the program fills them in. The
        // writable data folder is C: and the installer's own folder is C:\SETUP.
        write_file(prog / "ifs" / "json" / ("t-" + file + ".json"),
                   "{ " + members + R"j(, "rootpath": "C:\\SETUP", "launch": ")j" + program + R"j(",
                      "mount": [ { "vpath": "C:\\", "hostpath": "$(DATAPATH)", "writable": true },
                                 { "vpath": "C:\\SETUP", "hostpath": "$(INSTALLPATH)" } ],
                      "variants": [ )j" +
                       variants + " ] }");
    }
    // `anchors` is raw JSON, one or more quoted names. `files` are entries from file_entry. `more`
    // is appended raw after the files array, so it must begin with a comma, as in R"(,
    // "upgradeids": [ ... ])".
    static std::string variant(const std::string& id, const std::string& name, const std::string& anchors,
                               const std::vector<std::string>& files, const std::string& more = "") {
        std::string text = "{ \"name\": \"" + name + "\", \"id\": \"" + id + "\", \"anchorfiles\": [ " +
                           anchors + " ], \"files\": [ ";
        // Only entries after the first get a leading comma. An empty list gives "files": [  ].
        for (size_t i = 0; i < files.size(); ++i)
            text += (i ? ", " : "") + files[i];
        return text + " ]" + more + " }";
    }

    // Runs "branox -install" with the arguments and `input` on standard
    // input; a question that never stops asking ends in the time limit.
    // `display`, when given, is an X display for the window (SDL's X11
    // driver); otherwise SDL's dummy driver stands in.
    program_run_t run_install(const std::vector<std::string>& args, const std::string& input,
                              const std::string& display = "") {
        // The streams go through files in dir rather than pipes, so a long prompt or a large
        // output never blocks the program. Each run overwrites the previous run's files.
        const fs::path in = dir / "stdin.txt", out = dir / "stdout.txt", err = dir / "stderr.txt";
        write_file(in, input);
        // The dummy video driver needs no display; with a display name, SDL's X11 driver draws on
        // that server.
        const std::string video =
            display.empty() ? "SDL_VIDEODRIVER=dummy" : "SDL_VIDEODRIVER=x11 DISPLAY=" + shell_word(display);
        // The command changes to the work folder first, so relative paths used by the program
        // resolve there. TZ=UTC gives every machine the same time zone. HOME and the XDG folders
        // point into home, so configuration and installed games stay inside the test's folders.
        // Each value passes through shell_word because the shell parses this string. The 't-*'
        // filter loads only the descriptions written by describe.
        std::string command = "cd " + shell_word(work.string()) + " && env TZ=UTC " + video +
                              " SDL_AUDIODRIVER=dummy HOME=" + shell_word(home.string()) +
                              " XDG_CONFIG_HOME=" + shell_word((home / "config").string()) +
                              " XDG_DATA_HOME=" + shell_word((home / "data").string()) + " timeout 120 " +
                              shell_word((prog / "branox").string()) + " -filter 't-*' -install";
        for (const auto& a : args)
            command += " " + shell_word(a);
        command += " <" + shell_word(in.string()) + " >" + shell_word(out.string()) + " 2>" +
                   shell_word(err.string());
        program_run_t result;
        // std::system returns a wait status. A run that did not exit normally, such as one ended
        // by a signal, becomes -1, which no case expects. The timeout command exits with 124 when
        // its limit ends the run.
        const int status = std::system(command.c_str());
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_text(out);
        result.err = read_text(err);
        return result;
    }

    // Source folders of the games, below work/src.
    fs::path source(const std::string& name) { return work / "src" / name; }
    // Writes exactly v1's two files with their described bytes, so the folder is an exact match
    // for Alpha V1.
    void alpha_source(const fs::path& folder) {
        write_file(folder / "ALPHA.EXE", alpha_exe);
        write_file(folder / "ALPHA.DAT", alpha_dat);
    }
    void beta_source(const fs::path& folder) {
        write_file(folder / "BETA.EXE", beta_exe);
        write_file(folder / "BETA.DAT", beta_dat);
    }

    // The files of a folder with their contents, sorted by relative path.
    static std::vector<std::pair<std::string, std::string>> contents(const fs::path& folder) {
        std::vector<std::pair<std::string, std::string>> files;
        std::error_code error;
        if (!fs::is_directory(folder, error)) return files;
        // This iterator has no error_code, so an unreadable entry throws and fails the test.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.emplace_back(fs::relative(entry.path(), folder).string(), read_text(entry.path()));
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path prog, install;
};

using file_list_t = std::vector<std::pair<std::string, std::string>>;
// Already in the order contents() returns, DAT before EXE, so the lists compare equal.
const file_list_t alpha_files = {{"ALPHA.DAT", alpha_dat}, {"ALPHA.EXE", alpha_exe}};
const file_list_t beta_files = {{"BETA.DAT", beta_dat}, {"BETA.EXE", beta_exe}};

// The dialogue of the mode over one or more found games: what each answer
// does, the lines around it, and what ends up installed.
TEST_F(Install, QuestionsAnswersAndLines) {
    struct case_t {
        const char* name;
        // Creates the case's source folders and returns the paths passed after -install.
        std::function<std::vector<std::string>(Install&)> prepare; // the path arguments
        std::string input;
        int exit_code;
        std::vector<std::string> out;
        std::vector<std::string> err;
        // An empty list means the folder is missing or holds no files.
        file_list_t alpha_v1; // what install/alpha/v1 holds afterwards
        file_list_t beta_b1;
    };
    const auto one_alpha = [](Install& t) {
        t.alpha_source(t.source("alpha"));
        return std::vector<std::string>{t.source("alpha").string()};
    };
    const auto alpha_and_beta = [](Install& t) {
        t.alpha_source(t.source("two") / "A");
        t.beta_source(t.source("two") / "B");
        return std::vector<std::string>{t.source("two").string()};
    };
    const std::vector<std::string> alpha_added = {rule, "Alpha; V1", exact, "Adding Alpha; V1",
                                                  "Operation complete"};
    const std::vector<std::string> alpha_skipped = {rule, "Alpha; V1", exact, "Operation complete"};
    // The first game is added and the second skipped. The "Found N" line and the "[i/N]" counters
    // appear only when more than one item is found.
    const std::vector<std::string> two_found_first_added = {"Found 2 possible items to install",
                                                            rule,
                                                            "[1/2] Alpha; V1",
                                                            exact,
                                                            "Adding Alpha; V1",
                                                            rule,
                                                            "[2/2] Beta; B1",
                                                            exact,
                                                            "Operation complete"};
    const std::string prefix_alpha = "Found 2 possible items to install";

    const case_t cases[] = {
        {"no path",
         [](Install&) { return std::vector<std::string>{}; },
         "",
         1,
         {},
         {"No directories or image files specified for install"},
         {},
         {}},
        {"nothing recognised",
         [](Install& t) {
             // A folder with no described file: scanning finishes ("Done") and the mode ends with
             // exit code 1.
             write_file(t.source("empty") / "README.TXT", "nothing here");
             return std::vector<std::string>{t.source("empty").string()};
         },
         "",
         1,
         {},
         {"Done", "Error: No games recognized in target path"},
         {},
         {}},
        {"a path that does not exist",
         [](Install& t) { return std::vector<std::string>{(t.source("empty") / "not-here").string()}; },
         "",
         1,
         {},
         {"Done", "Error: No games recognized in target path"},
         {},
         {}},
        {"one exact game, Y",
         one_alpha,
         "Y\n",
         0,
         alpha_added,
         {"Done", install_question + "Done", "Done"},
         alpha_files,
         {}},
        {"empty answer installs",
         one_alpha,
         "\n",
         0,
         alpha_added,
         {"Done", install_question + "Done", "Done"},
         alpha_files,
         {}},
        {"x repeats the question",
         one_alpha,
         "x\nyes please\n",
         0,
         alpha_added,
         {"Done", install_question + install_question + "Done", "Done"},
         alpha_files,
         {}},
        {"n skips", one_alpha, "no\n", 0, alpha_skipped, {"Done", install_question}, {}, {}},
        // An ended input is "no": nothing installed, and the mode ends.
        {"end of input", one_alpha, "", 0, alpha_skipped, {"Done", install_question}, {}, {}},
        {"end of input after x",
         one_alpha,
         "x\n",
         0,
         alpha_skipped,
         {"Done", install_question + install_question},
         {},
         {}},
        // The whole line is one answer: its rest is not the next one.
        {"200-character answer",
         alpha_and_beta,
         "y" + std::string(199, 'y') + "\nn\n",
         0,
         two_found_first_added,
         {"Done", install_question + "Done", "Done", install_question},
         alpha_files,
         {}},
        {"200-character answer of x",
         alpha_and_beta,
         "x" + std::string(199, 'n') + "\ny\nn\n",
         0,
         two_found_first_added,
         {"Done", install_question + install_question + "Done", "Done", install_question},
         alpha_files,
         {}},
        {"reinstall defaults to no",
         [](Install& t) {
             // A file already in install/alpha/v1 marks Alpha V1 as installed. The default answer
             // is no, so the folder keeps only OLD.TXT and nothing is added.
             write_file(t.install / "alpha" / "v1" / "OLD.TXT", "old copy");
             t.alpha_source(t.source("alpha"));
             return std::vector<std::string>{t.source("alpha").string()};
         },
         "\n",
         0,
         alpha_skipped,
         {"Done", "  This game is already installed. Reinstall? [y/N] "},
         {{"OLD.TXT", "old copy"}},
         {}},
        {"reinstall with y replaces the old folder",
         [](Install& t) {
             // With y the old folder is replaced as a whole: afterwards OLD.TXT is gone and only
             // the alpha files remain.
             write_file(t.install / "alpha" / "v1" / "OLD.TXT", "old copy");
             t.alpha_source(t.source("alpha"));
             return std::vector<std::string>{t.source("alpha").string()};
         },
         "y\n",
         0,
         alpha_added,
         {"Done", "  This game is already installed. Reinstall? [y/N] Done", "Done", "Done"},
         alpha_files,
         {}},
        {"three candidates, one partial",
         [](Install& t) {
             // G holds only DATA\GAMMA.DAT, so gamma is the partial third candidate. It gets no
             // question, which is why two "n" answers cover all three.
             t.alpha_source(t.source("three") / "A");
             t.beta_source(t.source("three") / "B");
             write_file(t.source("three") / "G" / "DATA" / "GAMMA.DAT", gamma_dat);
             return std::vector<std::string>{t.source("three").string()};
         },
         "n\nn\n",
         0,
         {"Found 3 possible items to install", rule, "[1/3] Alpha; V1", exact, rule, "[2/3] Beta; B1", exact,
          rule, "[3/3] Gamma; G1",
          "  Found a partial set of files. However, the required executable file \"GAMMA.EXE\" is missing.",
          "Operation complete"},
         {"Done", install_question + install_question},
         {},
         {}},
        {"updater without a target",
         [](Install& t) {
             // An updater whose targets are not installed is reported on stdout without a
             // question, so standard error holds only the scan's "Done".
             write_file(t.source("patch") / "PATCH.EXE", patch_exe);
             return std::vector<std::string>{t.source("patch").string()};
         },
         "",
         0,
         {rule, "Alpha Patch; P1", "  Found a game updater: Alpha Patch; P1.",
          "  However, BRANOX could not find any installed games to apply it to.", "Operation complete"},
         {"Done"},
         {},
         {}},
        {"updater with two targets before two demos",
         [](Install& t) {
             // Both alpha releases are installed, so the one found updater counts once in "Found
             // 3" but appears as two of the four numbered items, one per target. The two upgrade
             // prompts use V# because either release may come first. Four "n" answers decline both
             // upgrades and both demos, so v1 still holds just ALPHA.EXE.
             write_file(t.install / "alpha" / "v1" / "ALPHA.EXE", alpha_exe);
             write_file(t.install / "alpha" / "v2" / "ALPHA2.EXE", alpha2_exe);
             write_file(t.source("mix") / "P" / "PATCH.EXE", patch_exe);
             write_file(t.source("mix") / "D" / "BDEMO.EXE", bdemo_exe);
             write_file(t.source("mix") / "E" / "GDEMO.EXE", gdemo_exe);
             return std::vector<std::string>{t.source("mix").string()};
         },
         "n\nn\nn\nn\n",
         0,
         {"Found 3 possible items to install", rule, "[1/4] Alpha Patch; P1",
          "  Found a game updater: Alpha Patch; P1.", rule, "[2/4] Alpha Patch; P1",
          "  Found a game updater: Alpha Patch; P1.", rule, "[3/4] Beta Demo; D1", exact, rule,
          "[4/4] Gamma Demo; E1", exact, "Operation complete"},
         {"Done", "  Do you want to upgrade Alpha; V#? [Y/n]   Do you want to upgrade Alpha; V#? [Y/n] " +
                      install_question + install_question},
         {{"ALPHA.EXE", alpha_exe}},
         {}},
    };
    // Each case starts from new source folders and an empty data home, which holds the install
    // folder, so games one case installs cannot change the next case.
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(work / "src", ignored);
        fs::remove_all(home / "data", ignored);
        Install& self = *this;
        // The fixture is passed in so the case's lambdas can use its helpers.
        const std::vector<std::string> args = c.prepare(self);
        const program_run_t result = run_install(args, c.input);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        expect_lines(c.out, result.out, "stdout");
        // Standard error is compared only after the progress steps are removed and each "Done" is
        // settled.
        expect_lines(c.err, settled(result.err), "stderr");
        EXPECT_EQ(contents(install / "alpha" / "v1"), c.alpha_v1);
        EXPECT_EQ(contents(install / "beta" / "b1"), c.beta_b1);
    }
}

// A DOS program (nasm, .COM) that makes the folders and writes the files on
// its drives, then ends.
std::string writer_program(const std::vector<std::string>& folders,
                           const std::vector<std::pair<std::string, std::string>>& files) {
    // Builds nasm source for a DOS .COM program; org 100h because DOS loads a .COM image at offset
    // 100h. Each folder is made with function 39h, and the result is not checked. Each file is
    // created with 3Ch (CX=0 attributes), and a set carry jumps to the path that exits with code
    // 1. The handle goes to BX, 40h writes CX bytes from DX, and 3Eh closes it. Success exits with
    // 4C00h, and all data follows the code.
    std::string text = "org 100h\n";
    for (size_t i = 0; i < folders.size(); ++i)
        text += "    mov ah, 39h\n    mov dx, dir" + std::to_string(i) + "\n    int 21h\n";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string n = std::to_string(i);
        text += "    mov ah, 3Ch\n    xor cx, cx\n    mov dx, name" + n +
                "\n    int 21h\n    jc fail\n"
                "    mov bx, ax\n    mov ah, 40h\n    mov cx, data" +
                n + "_end - data" + n + "\n    mov dx, data" + n +
                "\n    int 21h\n    mov ah, 3Eh\n    int 21h\n";
    }
    text += "    mov ax, 4C00h\n    int 21h\nfail:\n    mov ax, 4C01h\n    int 21h\n";
    // Turns bytes into decimal "db" lines of 32 values each; "AB" becomes "    db 65, 66\n". Empty
    // data gives just a line feed, so a file's start and end labels coincide and its length is 0.
    const auto bytes = [](const std::string& data) {
        std::string list;
        for (size_t i = 0; i < data.size(); ++i)
            list += (i % 32 == 0 ? std::string(i ? "\n    db " : "    db ") : std::string(", ")) +
                    std::to_string(uint8_t(data[i]));
        return list + "\n";
    };
    for (size_t i = 0; i < folders.size(); ++i)
        text += "dir" + std::to_string(i) + ":\n" + bytes(folders[i] + std::string(1, '\0'));
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string n = std::to_string(i);
        text += "name" + n + ":\n" + bytes(files[i].first + std::string(1, '\0'));
        // The end label lets nasm compute each file's length as data<n>_end - data<n> for the
        // write call.
        text += "data" + n + ":\n" + bytes(files[i].second) + "data" + n + "_end:\n";
    }
    return text;
}

const std::string delta_exe_1 = "delta program, release 1\n";
// Release 2 of DELTA.EXE differs in size and CRC, so an updated copy matches variant d2 and no
// longer matches d1.
const std::string delta_exe_2 = "delta program, release 2 (updated)\n";
const std::string delta_dat = "delta data";

// A game's own installer and an official updater run in the window (SDL's
// dummy drivers): the installer writes the game on its C: drive
// ("~installtemp"), which is verified and moved to the game's install folder;
// the updater changes the installed copy, which is verified where it is.
TEST_F(Install, InstallerAndUpdaterRunInTheWindow) {
    // Writes the source into dir and assembles it as a flat binary with nasm -f bin. It returns
    // the binary's bytes, which are empty when assembly failed, and the ASSERTs below catch that.
    const auto assemble = [&](const std::string& name, const std::string& source) {
        const fs::path asm_file = dir / (name + ".asm"), binary = dir / (name + ".COM");
        write_file(asm_file, source);
        EXPECT_TRUE(run_command("nasm -f bin -o " + shell_word(binary.string()) + " " +
                                shell_word(asm_file.string())));
        return read_text(binary);
    };
    // The installer writes the alpha files on its C: drive. The installer description maps C: to
    // its data path, the temporary folder that gets verified.
    const std::string setup =
        assemble("SETUP", writer_program({"C:\\ALPHA"}, {{"C:\\ALPHA\\ALPHA.EXE", alpha_exe},
                                                         {"C:\\ALPHA\\ALPHA.DAT", alpha_dat}}));
    // The updater only rewrites C:\DELTA\DELTA.EXE. Its description maps that folder to the
    // installed copy it updates.
    const std::string patch = assemble("PATCH", writer_program({}, {{"C:\\DELTA\\DELTA.EXE", delta_exe_2}}));
    ASSERT_FALSE(setup.empty());
    ASSERT_FALSE(patch.empty());

    // Shared members for both descriptions. The trailing comma-space means they must come before
    // further members.
    const std::string machine = R"("osenv": "dos", "machine": "pc", "mips": 20, "ramkb": 640, )";
    // The top-level installid names the game the installer produces, and the variant's installid
    // names its variant, here Alpha V1.
    describe_installer(
        "alphasetup", machine + R"("name": "Alpha Setup", "configid": "alphasetup", "installid": "alpha")",
        "SETUP.COM",
        variant("s1", "S1", R"("SETUP.COM")", {file_entry("SETUP.COM", setup)}, R"(, "installid": "v1")"));
    // Both delta variants share DELTA.DAT and the anchor DELTA.EXE, and differ only in DELTA.EXE's
    // bytes.
    describe("delta", R"("name": "Delta", "configid": "delta", "icon": "d.png")",
             variant("d1", "D1", R"("DELTA.EXE")",
                     {file_entry("DELTA.EXE", delta_exe_1), file_entry("DELTA.DAT", delta_dat)}) +
                 ", " +
                 variant("d2", "D2", R"("DELTA.EXE")",
                         {file_entry("DELTA.EXE", delta_exe_2), file_entry("DELTA.DAT", delta_dat)}));
    // Written by hand because describe fixes osenv and rootpath. $(TARGETPATH) is mounted writable
    // at C:\DELTA, so the patch writes straight into the installed copy. Its "upgradeids" list
    // only d1, so only release 1 is offered.
    write_file(prog / "ifs" / "json" / "t-deltapatch.json",
               "{ " + machine + R"j("name": "Delta Patch", "configid": "deltapatch", "upgradeid": "delta",
                  "rootpath": "C:\\PATCH", "launch": "PATCH.COM",
                  "mount": [ { "vpath": "C:\\DELTA", "hostpath": "$(TARGETPATH)", "writable": true },
                             { "vpath": "C:\\", "hostpath": "$(DATAPATH)", "writable": true },
                             { "vpath": "C:\\PATCH", "hostpath": "$(INSTALLPATH)" } ],
                  "variants": [ )j" +
                   variant("u1", "U1", R"("PATCH.COM")", {file_entry("PATCH.COM", patch)},
                           R"(, "upgradeids": [ "d1" ])") +
                   " ] }");

    const std::string installer_question = "  Run the game's original installer? [Y/n] ";
    const std::string launching = pad79("Launching installer...");
    const std::string use_installer =
        "Use the installer to install the game's files to any location on the C: drive, and then exit when "
        "finished.";
    // The installer's C: drive lives here, under the install folder, while it runs.
    const fs::path temporary = install / "~installtemp";

    {
        SCOPED_TRACE("installer");
        write_file(source("setup") / "SETUP.COM", setup);
        // An empty line accepts the installer question, whose default is Y.
        const program_run_t result = run_install({source("setup").string()}, "\n");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        expect_lines({rule, "Alpha Setup; S1", exact, "Adding Alpha; V1", "Operation complete"}, result.out,
                     "stdout");
        EXPECT_EQ(contents(install / "alpha" / "v1"), alpha_files) << result.err;
        // The installer's own files and the temporary drive are gone.
        EXPECT_FALSE(fs::exists(install / "alphasetup" / "s1"));
        EXPECT_FALSE(fs::exists(temporary));
        const std::string err = settled(result.err);
        // In settled standard error, the answered question ends with "Done", followed by the
        // padded launch line and the instruction text.
        EXPECT_NE(err.find(installer_question + "Done\n" + launching + "\n" + use_installer),
                  std::string::npos)
            << err;
    }
    {
        // A second run finds the copy installed; the player keeps it.
        SCOPED_TRACE("installer over a kept copy");
        // An extra file in the alpha v1 folder marks the game as installed and shows whether that
        // folder is replaced.
        write_file(install / "alpha" / "v1" / "OLD.TXT", "old copy");
        // "y" runs the installer and "n" declines the overwrite, so the old folder stays and
        // OLD.TXT is still there.
        const program_run_t result = run_install({source("setup").string()}, "y\nn\n");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        expect_lines({rule, "Alpha Setup; S1", exact, "Adding Alpha; V1", "Operation complete"}, result.out,
                     "stdout");
        file_list_t old_copy = alpha_files;
        old_copy.emplace_back("OLD.TXT", "old copy");
        EXPECT_EQ(contents(install / "alpha" / "v1"), old_copy);
        // The new copy stays where the installer put it.
        EXPECT_EQ(contents(temporary / "ALPHA"), alpha_files);
        EXPECT_NE(settled(result.err)
                      .find("  This game was previously installed; do you wish to overwrite it? [Y/n] "),
                  std::string::npos)
            << result.err;
    }
    {
        // Once more, answering the overwrite question with an empty line.
        SCOPED_TRACE("installer over a replaced copy");
        // "y" runs the installer again and the empty line takes the overwrite default Y. The
        // folder then holds only the alpha files, and the temporary drive is gone.
        const program_run_t result = run_install({source("setup").string()}, "y\n\n");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(contents(install / "alpha" / "v1"), alpha_files);
        EXPECT_FALSE(fs::exists(temporary));
    }
    {
        SCOPED_TRACE("updater");
        // An installed Delta D1 for the updater to find as its target.
        write_file(install / "delta" / "d1" / "DELTA.EXE", delta_exe_1);
        write_file(install / "delta" / "d1" / "DELTA.DAT", delta_dat);
        write_file(source("patch") / "PATCH.COM", patch);
        // "y" accepts the upgrade of Delta D1.
        const program_run_t result = run_install({source("patch").string()}, "y\n");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // The updated copy is release D2 now, and moves to its folder.
        expect_lines({rule, "Delta Patch; U1", "  Found a game updater: Delta Patch; U1.", "Adding Delta; D2",
                      "Operation complete"},
                     result.out, "stdout");
        EXPECT_NE(settled(result.err)
                      .find("  Do you want to upgrade Delta; D1? [Y/n] Done\n" +
                            pad79("Launching upgrader...") +
                            "\nFollow instructions in the upgrader to apply to the game's default "
                            "location."),
                  std::string::npos)
            << result.err;
        // The updater's own files and its data folder are gone.
        EXPECT_FALSE(fs::exists(install / "deltapatch" / "u1"));
        // The updater's data folder, its C: drive, lives under gamedata in the data home.
        EXPECT_FALSE(fs::exists(home / "data" / "branox" / "gamedata" / "deltapatch"));
        file_list_t updated = {{"DELTA.DAT", delta_dat}, {"DELTA.EXE", delta_exe_2}};
        // The updated files are verified as D2, moved to the d2 folder, and the d1 folder is
        // removed.
        EXPECT_EQ(contents(install / "delta" / "d2"), updated);
        EXPECT_FALSE(fs::exists(install / "delta" / "d1"));
    }
}

// A Windows game's own installer (tests/catalog/guest/win_setup.c, built
// here with MinGW) run in the window on an X display of its own (Xvfb): it
// writes the game's files on its C: drive, which are verified and moved to
// the game's install folder, and the mode ends with exit code 0.
TEST_F(Install, AWindowsInstallerRunsInTheWindowOfAnXDisplay) {
    BRANOX_NEED_X_DISPLAY();
    const std::string guest = std::string(BRANOX_SOURCE_DIR) + "/tests/catalog/guest/";
    const fs::path library = dir / "libwin_setup_kernel32.a", binary = dir / "SETUP.EXE";
    // dlltool builds an import library from the def file; -k removes the @n suffixes from the
    // exported names.
    ASSERT_TRUE(run_command("i686-w64-mingw32-dlltool -k -d " + shell_word(guest + "win_setup_kernel32.def") +
                            " -l " + shell_word(library.string())));
    // Built with no C runtime: freestanding, no start files, entry point _start, and linked only
    // against the import library above.
    ASSERT_TRUE(
        run_command("i686-w64-mingw32-gcc -nostdlib -nostartfiles -ffreestanding -O1 -Wl,-e,_start -o " +
                    shell_word(binary.string()) + " " + shell_word(guest + "win_setup.c") + " " +
                    shell_word(library.string())));
    const std::string setup = read_text(binary);
    ASSERT_FALSE(setup.empty());
    const std::string echo_exe = "echo program\n", echo_dat = "echo data";

    // Declared win32, so the installer runs as a Windows program; it produces Echo E1.
    describe_installer(
        "echosetup",
        R"("osenv": "win32", "name": "Echo Setup", "configid": "echosetup", "installid": "echo")",
        "SETUP.EXE",
        variant("w1", "W1", R"("SETUP.EXE")", {file_entry("SETUP.EXE", setup)}, R"(, "installid": "e1")"));
    // Written by hand because describe fixes osenv to dos and the root path to C:\GAME.
    write_file(prog / "ifs" / "json" / "t-echo.json",
               R"j({ "osenv": "win32", "name": "Echo", "configid": "echo", "icon": "e.png",
                  "rootpath": "C:\\ECHO", "launch": "ECHO.EXE", "variants": [ )j" +
                   variant("e1", "E1", R"("ECHO.EXE")",
                           {file_entry("ECHO.EXE", echo_exe), file_entry("ECHO.DAT", echo_dat)}) +
                   " ] }");
    write_file(source("winsetup") / "SETUP.EXE", setup);

    // Passing its display to run_install selects SDL's X11 driver for the window.
    host_test::xvfb_t server;
    ASSERT_TRUE(server.start());
    const program_run_t result = run_install({source("winsetup").string()}, "\n", server.display);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    expect_lines({rule, "Echo Setup; W1", exact, "Adding Echo; E1", "Operation complete"}, result.out,
                 "stdout");
    const file_list_t echo_files = {{"ECHO.DAT", echo_dat}, {"ECHO.EXE", echo_exe}};
    EXPECT_EQ(contents(install / "echo" / "e1"), echo_files) << result.err;
    // The installer's own files and the temporary drive are gone.
    EXPECT_FALSE(fs::exists(install / "echosetup" / "w1"));
    EXPECT_FALSE(fs::exists(install / "~installtemp"));
    EXPECT_NE(
        settled(result.err)
            .find("  Run the game's original installer? [Y/n] Done\n" + pad79("Launching installer...")),
        std::string::npos)
        << result.err;
}

} // namespace

#endif

// The option table: what each argument sets, the order rules, quotes and
// blanks, and the helpers of the console tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "catalog/command_line.h"

namespace {

namespace fs = std::filesystem;

// Parses "branox" followed by the arguments.
std::unique_ptr<command_line_t> parse(std::vector<std::string> args) {
    // The program name goes first so the arguments start at argv[1]; argv points into the strings
    // of args, which stay in place while the command line is built.
    args.insert(args.begin(), "branox");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return std::make_unique<command_line_t>(int(argv.size()), argv.data());
}

// Any mode option sets the mode wherever it stands and the last one wins; every other argument is
// kept as a path, in order. Both doubled quotes of the quoted case go, leaving c:\games\x.
TEST(CommandLine, ModesAndPaths) {
    struct mode_case_t {
        std::vector<std::string> args;
        command_mode_t mode;
        std::vector<qel::string_t> paths;
    };
    const mode_case_t cases[] = {
        {{"-id"}, command_mode_t::identify, {}},
        {{"-version"}, command_mode_t::version, {}},
        {{"-dirjson"}, command_mode_t::dirjson, {}},
        {{"-install"}, command_mode_t::install, {}},
        {{"game"}, command_mode_t::paths, {"game"}},
        // A mode given before a path stays; the last mode wins.
        {{"-dir", "a", "b"}, command_mode_t::dir, {"a", "b"}},
        {{"a", "-dir"}, command_mode_t::dir, {"a"}},
        {{"-dir", "-dirjson", "x"}, command_mode_t::dirjson, {"x"}},
        // Quotes around a path go; an empty argument is a path.
        {{"\"\"c:\\games\\x\"\""}, command_mode_t::paths, {"c:\\games\\x"}},
        {{""}, command_mode_t::paths, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        const auto line = parse(c.args);
        EXPECT_EQ(line->mode, c.mode);
        EXPECT_EQ(line->paths, c.paths);
    }
}

// Each valued option takes the next argument whatever it looks like, so "-3" is the thread count
// and not an option. Numbers skip leading blanks but need a digit first: " 4096" gives 4096 and
// "x12" gives 0. The filter loses its quotes and then its blanks.
TEST(CommandLine, ValuedOptions) {
    const auto line = parse({"-dir", "-ramkb", " 4096", "-mips", "x12", "-threads", "-3", "-userpath",
                             "\"/tmp/u\"", "-filter", "\" sample* \"", "-log", "\"cpu+,dos-,,win32\"", "p"});
    EXPECT_EQ(line->ramkb, 4096);
    EXPECT_EQ(line->mips, 0); // no number
    EXPECT_EQ(line->threads, -3);
    EXPECT_EQ(line->user_folder, fs::path("/tmp/u"));
    EXPECT_EQ(line->filter, "sample*");
    EXPECT_EQ(line->log_types, (std::vector<qel::string_t>{"cpu+", "dos-", "", "win32"}));
    EXPECT_EQ(line->paths, std::vector<qel::string_t>{"p"});
}

TEST(CommandLine, ToolArgumentsLoseTheirQuotes) {
    struct tool_case_t {
        const char* option;
        command_mode_t mode;
    };
    for (const auto& c : {tool_case_t{"-type", command_mode_t::type}, tool_case_t{"-extract", command_mode_t::extract},
                          tool_case_t{"-extractall", command_mode_t::extractall}}) {
        // The quoted tool argument keeps its backslash and inner blank; the argument after it is a
        // path.
        const auto line = parse({c.option, "\"A\\B C.TXT\"", "img"});
        EXPECT_EQ(line->mode, c.mode);
        EXPECT_EQ(line->tool_argument, "A\\B C.TXT");
        EXPECT_EQ(line->paths, std::vector<qel::string_t>{"img"});
    }
}

TEST(CommandLine, WindowOptionsAndOverridesLaterWins) {
    // -window and -fullscreen write the same key, so the later one decides. "\" a=2 \"" loses its
    // quotes, then its blanks, and becomes key a with value 2, replacing the earlier a=1.
    const auto line = parse({"-dir", "-window", "-fullscreen", "-option", "a=1", "-option", "\" a=2 \""});
    EXPECT_EQ(line->option_pairs.at("window/fullscreen"), "true");
    EXPECT_EQ(line->option_pairs.at("a"), "2");
    EXPECT_EQ(line->option_pairs.size(), 2u);
    EXPECT_TRUE(parse({"-dir", "-noconfig"})->noconfig);
}

// The text is trimmed and unquoted only as a whole, then split at the first '='; with no '=' at
// all, key and value are both empty.
TEST(CommandLine, AddOptionSplitsAtTheFirstEquals) {
    struct option_case_t {
        const char* text;
        const char* key;
        const char* value;
    };
    const option_case_t cases[] = {
        {"key=value", "key", "value"},
        {"key = value", "key ", " value"}, // blanks inside stay
        {"\"key=a=b\"", "key", "a=b"},
        // Quotes go before blanks: quotes behind a blank stay.
        {" \"key=a=b\" ", "\"key", "a=b\""},
        {"novalue", "", ""},
        {"=v", "", "v"},
        {"k=", "k", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [key, value] = command_line_t::add_option(c.text);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(value, c.value);
    }
}

// Option names match exactly: upper case, a doubled dash and a lone dash are all unknown options,
// not paths.
TEST(CommandLine, UnknownOptionsAndMissingValues) {
    for (const char* bad : {"-bogus", "-DIR", "--dir", "-"}) {
        SCOPED_TRACE(bad);
        try {
            parse({bad});
            ADD_FAILURE() << "no exception";
        } catch (const command_line_t::error_t&) {
            ADD_FAILURE() << "reported as the command line's own error";
        } catch (const qel::string_exception_t& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown command line option '") + bad + "'");
        }
    }
    // A valued option as the last argument is no option.
    for (const char* valued : {"-mips", "-ramkb", "-type", "-log", "-option", "-userpath"}) {
        SCOPED_TRACE(valued);
        try {
            // With "-dir" first, the valued option is the last argument and has no value, and it
            // gets the unknown-option text.
            parse({"-dir", valued});
            ADD_FAILURE() << "no exception";
        } catch (const qel::string_exception_t& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown command line option '") + valued + "'");
        }
    }
}

// Pieces are cut at every comma, with nothing trimmed or dropped: an empty text is one empty
// piece, and a trailing comma adds an empty last piece.
TEST(CommandLine, SplitListKeepsEveryPiece) {
    EXPECT_EQ(split_list(""), std::vector<qel::string_t>{""});
    EXPECT_EQ(split_list("a"), std::vector<qel::string_t>{"a"});
    EXPECT_EQ(split_list("a,,b,"), (std::vector<qel::string_t>{"a", "", "b", ""}));
    EXPECT_EQ(split_list(" a , b"), (std::vector<qel::string_t>{" a ", " b"}));
}

TEST(CommandLine, ErrorOfAPathNamesIt) {
    const auto error = command_line_t::error_t::processing("x.img", "broken");
    EXPECT_STREQ(error.what(), "Error processing 'x.img': broken\n");
    // A message is taken as a format only with arguments.
    EXPECT_STREQ(command_line_t::error_t("%s", "100%").what(), "100%");
}

TEST(CommandLine, ProgramFolderIsTheExecutablesFolder) {
    const auto line = parse({"-dir"});
    // The expected folder comes from the /proc/self/exe link, which resolves to the running test
    // binary.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(line->program_folder, self.parent_path());
}

TEST(ConsoleTools, PlainHostNames) {
    // Plain names are not empty, not "." or "..", and hold no '/' or '\'; dots elsewhere, blanks
    // and a leading dot are accepted.
    for (const char* good : {"A", "README.TXT", "...", "a b", ".hidden", "x..y"}) EXPECT_TRUE(is_plain_host_name(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/", "\\", "../x", "x/.."})
        EXPECT_FALSE(is_plain_host_name(bad)) << bad;
    // The length 3 keeps the NUL inside the string, and a name must not hold one.
    EXPECT_FALSE(is_plain_host_name(qel::string_t("a\0b", 3)));
}

TEST(ConsoleTools, JsonEscape) {
    struct escape_case_t {
        qel::string_t text;
        const char* escaped;
    };
    const escape_case_t cases[] = {
        {"A\\B.TXT", "A\\\\B.TXT"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"\b\f", "\\b\\f"},
        {qel::string_t("\x01\x1f", 2), "\\u0001\\u001f"},
        {"\x7f\xc3\xa9\x81", "\x7f\xc3\xa9\x81"}, // other bytes pass as they are
    };
    for (const auto& c : cases) EXPECT_EQ(json_escape(c.text), c.escaped);
}

} // namespace

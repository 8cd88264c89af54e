// The registry functions of advapi32.dll, through the program
// tests/guest/win32/reg_api.c under win-run on a temporary C:: its table of
// edge cases, the registry file it leaves, a second program reading what the
// first wrote, HKEY_CLASSES_ROOT stopping the machine, and two guest threads
// setting and querying at once. Expected values are worked out by hand: sizes
// from the characters stored (a NUL included, two bytes a unit in the wide
// functions), orders from the letters, the file text written out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "wide_text.h"
#include "win_run_rig.h"

namespace {

using win_run_test::expect_labelled_values;
using win_run_test::outcome_t;
using win_run_test::read_file;
using win_run_test::WinRun;
using wide_text::utf16le;

class Sv3RegistryApi : public WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        put("reg_api", "REG.EXE");
    }
    void write_registry(const std::u16string& text) {
        std::ofstream(dir + "/REGISTRY.REG", std::ios::binary) << utf16le(text);
    }
    std::string registry_file() { return read_file(dir + "/REGISTRY.REG"); }
};

TEST_F(Sv3RegistryApi, EdgeCaseTable) {
    // A key whose only value has type 0 counts as holding none; its subkey is
    // a separate entry.
    write_registry(u"\uFEFFREGEDIT4\r\n\r\n"
                   u"[HKEY_CURRENT_USER\\Software\\Empty]\r\n\"x\"=hex(0):\r\n\r\n"
                   u"[HKEY_CURRENT_USER\\Software\\Empty\\Child]\r\n\"v\"=\"1\"\r\n");
    const outcome_t o = run_program("REG.EXE", "table");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // label -> result code and what the line shows after it.
    expect_labelled_values(o, {
                   {"open-missing", "0 2"},
                   {"create-new", "0 1"},
                   {"create-again", "0 2"}, // the first create made it
                   {"set-abc", "0"},
                   {"create-folded", "0 2"}, // \Software\Test\ is the key just written
                   {"subkey-null", "0 0 4"},
                   {"subkey-empty", "0 0 4"},
                   {"subkey-ffffffff", "0 0 4"},
                   {"close-root", "6"},
                   {"close-twice", "0 6"},
                   {"closed-base", "6 6"},
                   {"made-up-base", "6 6"},
                   // "abc" + NUL: 4 bytes narrow, 8 wide; 234 leaves the buffer alone.
                   {"abc-3", "234 1 4"},
                   {"abc-4", "0 1 4 61 62 63 00"},
                   {"abc-w-7", "234 1 8"},
                   {"abc-w-8", "0 1 8 61 00 62 00 63 00 00 00"},
                   {"size-only", "0 1 4"},
                   {"dword", "0 4 4 78 56 34 12"},
                   {"binary", "0 3 4 80 9F 00 41"},
                   // The five unassigned bytes keep their numbers; 80h is the euro sign.
                   {"cut-a", "0 1 7 81 8D 8F 90 9D 80 00"},
                   {"cut-w", "0 1 14 81 00 8D 00 8F 00 90 00 9D 00 AC 20 00 00"},
                   {"empty-w", "0 1 2 00 00"},
                   {"default-subkey", "0 4 64 65 66 00"},
                   {"default-null", "0 1 4 64 65 66 00"},
                   {"default-empty", "0 1 4 64 65 66 00"},
                   // result, name length, type, data size, last error, name.
                   {"enum-0", "0 1 1 2 0 A"},
                   {"enum-1", "0 1 1 2 0 b"},
                   {"enum-2", "0 1 1 3 0 c"},
                   {"enum-3", "259 16 99 64 0 -"},
                   {"enum-cut", "0 2 1 2 122 "}, // "A" needs 2 with its NUL
                   {"enum-w", "0 1 99 6 33 00 33 00 00 00"},
                   // result, subkeys, longest subkey, class, values, longest
                   // name, largest value ("33": 6 bytes), security.
                   {"info-enum", "0 0 0 0 3 1 6 0 time"},
                   // HKEY_CURRENT_USER\Software\Test\Enum is 36 units; @, Blob,
                   // Count, Cut, E, Name.
                   {"info-test", "0 1 36 6"},
                   {"info-missing", "2"},
                   {"null-phk", "87 87"},
                   {"null-cb", "87 87"},
                   {"null-cch", "87"},
                   {"null-data", "87"},
                   {"huge", "87 87 87"},
                   {"line-end", "87 87 87 77 untouched"},
                   {"not-set", "2"},
                   {"delete-values", "145"},
                   {"delete-missing", "2"},
                   {"delete-empty", "0"},
                   {"child-kept", "0 1 2 31 00"},
               });
    // The deletion reached the file; everything set is there in registry
    // order.
    EXPECT_EQ(registry_file(), utf16le(u"\uFEFFREGEDIT4\r\n\r\n"
                                       u"[HKEY_CURRENT_USER\\Software\\Empty\\Child]\r\n\"v\"=\"1\"\r\n\r\n"
                                       u"[HKEY_CURRENT_USER\\Software\\Test]\r\n"
                                       u"\"@\"=\"def\"\r\n"
                                       u"\"Blob\"=hex:80,9f,00,41\r\n"
                                       u"\"Count\"=dword:12345678\r\n"
                                       u"\"Cut\"=\"\u0081\u008D\u008F\u0090\u009D\u20AC\"\r\n"
                                       u"\"E\"=\"\"\r\n"
                                       u"\"Name\"=\"abc\"\r\n\r\n"
                                       u"[HKEY_CURRENT_USER\\Software\\Test\\Enum]\r\n"
                                       u"\"A\"=\"2\"\r\n\"b\"=\"1\"\r\n\"c\"=\"33\"\r\n"));
}

TEST_F(Sv3RegistryApi, WrittenThenReadBySecondProgram) {
    const outcome_t written = run_program("REG.EXE", "write");
    ASSERT_EQ(written.exit_code, 0) << written.err;
    expect_labelled_values(written, {{"write", "0 1"}});
    EXPECT_EQ(registry_file(), utf16le(u"\uFEFFREGEDIT4\r\n\r\n"
                                       u"[HKEY_CURRENT_USER\\Software\\Test]\r\n"
                                       u"\"Blob\"=hex:80,9f,00,41\r\n"
                                       u"\"Count\"=dword:12345678\r\n"
                                       u"\"Cut\"=\"\u0081A\"\r\n"
                                       u"\"Name\"=\"abc\"\r\n"));

    const outcome_t read = run_program("REG.EXE", "read");
    ASSERT_EQ(read.exit_code, 0) << read.err;
    expect_labelled_values(read, {
                      {"existing", "2"},
                      {"Name", "0 1 4 61 62 63 00"},
                      {"Count", "0 4 4 78 56 34 12"},
                      {"Blob", "0 3 4 80 9F 00 41"},
                      {"Cut", "0 1 3 81 41 00"},
                  });
}

TEST_F(Sv3RegistryApi, AnEmptyKeyOutlivesTheMachine) {
    // Created without values: new (1), written to the file as its key line.
    const outcome_t made = run_program("REG.EXE", "create-empty");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    expect_labelled_values(made, {{"made", "0 1"}});
    EXPECT_EQ(registry_file(), utf16le(u"\uFEFFREGEDIT4\r\n\r\n"
                                       u"[HKEY_CURRENT_USER\\Software\\Hollow\\Inner]\r\n"));

    // A new machine on that file: the key is there with no values, a key
    // never made is not (2, ERROR_FILE_NOT_FOUND), and creating it again
    // opens it (REG_OPENED_EXISTING_KEY, 2).
    const outcome_t found = run_program("REG.EXE", "open-empty");
    ASSERT_EQ(found.exit_code, 0) << found.err;
    expect_labelled_values(found, {{"info", "0 0"}, {"info-other", "2"}, {"again", "0 2"}});
}

TEST_F(Sv3RegistryApi, ClassesRootStopsTheMachine) {
    const outcome_t o = run_program("REG.EXE", "classes");
    EXPECT_EQ(o.exit_code, 125);
    EXPECT_NE(o.err.find("Unknown base key for registry: 80000000"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("classes=returned"), std::string::npos);
}

TEST_F(Sv3RegistryApi, SetWhileAnotherThreadQueries) {
    // 200 sets of 1..200 while the main thread queries: it never sees a value
    // go back or an impossible one, and ends with the last.
    const outcome_t o = run_program("REG.EXE", "threads");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    expect_labelled_values(o, {{"threads", "0 200"}});
    EXPECT_NE(registry_file().find(utf16le(u"\"N\"=dword:000000c8")), std::string::npos);
}

} // namespace

// The environment map: the order and matching of names (our own folding
// table, whatever the host's locale), the find-or-insert that keeps the first
// spelling, trimming, and the block a program started by the machine gets:
// the system's variables with the game's configured entries in their places,
// handed out in the process heap; and that program's end on a DOS terminate
// request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "machine/system.h"
#include "tests/windows/pe_patcher.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/kernel/environment.h"
#include "windows/kernel/kernel_api.h"

namespace {

using windows::environment_map_t;
using windows::environment_name_less_t;

TEST(K6Environment, NamesCompareByTheirFoldedUnits) {
    struct case_t {
        std::u16string a;
        std::u16string b;
        int order; // -1: a first, 0: the same name, 1: b first
    };
    const case_t cases[] = {
        {u"windir", u"WINDIR", 0},
        {u"WinDir", u"wINdIR", 0},
        // Folded to lower case, so '_' (5Fh) comes before every letter.
        {u"_X", u"BLASTER", -1},
        {u"[", u"a", -1},
        {u"PATH", u"PATHEXT", -1},
        {u"", u"A", -1},
        {u"COMSPEC", u"SystemDrive", -1},
        {u"SystemDrive", u"SystemRoot", -1},
        {u"TEMP", u"WINDIR", -1},
        {u"\u00C4PFEL", u"\u00E4pfel", 0}, // Latin-1
        {u"\u00D7", u"\u00F7", -1},        // the signs do not fold
        {u"\u0178", u"\u00FF", 0},         // Y with diaeresis
        {u"\u0100", u"\u0101", 0},         // Latin Extended-A pairs
        {u"\u0130", u"i", 1},              // dotted capital I stands alone
        {u"\u03A9", u"\u03C9", 0},         // Greek
        {u"\u0401", u"\u0451", 0},         // Cyrillic
        {u"\u042F", u"\u044F", 0},
        {u"\uFF21", u"\uFF41", 0}, // full-width
        {u"\u00DF", u"SS", 1},     // no expansion
        {u"\uFFFF", u"z", 1},      // unsigned units
    };
    const environment_name_less_t less;
    for (const case_t& c : cases) {
        const int order = less(c.a, c.b) ? -1 : less(c.b, c.a) ? 1 : 0;
        EXPECT_EQ(order, c.order) << std::string(c.a.begin(), c.a.end()) << " / "
                                  << std::string(c.b.begin(), c.b.end());
    }
}

TEST(K6Environment, SubscriptKeepsTheFirstSpelling) {
    environment_map_t map;
    windows::string_map_subscript(map, u"path") = u"first";
    windows::string_map_subscript(map, u"PATH") = u"second";
    windows::string_map_subscript(map, u"Path");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, u"path");
    EXPECT_EQ(map.begin()->second, u"second");
    // A new name comes with an empty value.
    EXPECT_EQ(windows::string_map_subscript(map, u"NEW"), u"");
    EXPECT_EQ(map.size(), 2u);
}

TEST(K6Environment, TrimmingTakesBlanksFromBothEnds) {
    struct case_t {
        std::u16string text;
        std::u16string trimmed;
    };
    const case_t cases[] = {
        {u"", u""},
        {u" \t\r\n", u""},
        {u"  v a l \t\r\n", u"v a l"},
        {u"\tx", u"x"},
        {u"x\n", u"x"},
        // Only those four: a vertical tab or a non-breaking space stays.
        {u"\vx\u00A0", u"\vx\u00A0"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::trim_environment_text(c.text), c.trimmed);
}

// A "win32" machine with environment entries in its configuration.
class K6StartedProgram : public ::testing::Test {
protected:
    std::unique_ptr<headless_host_t> host;
    std::unique_ptr<filesystem_collection_t> drives;
    std::unique_ptr<system_t> system;

    void SetUp() override {
        host = std::make_unique<headless_host_t>(1'000'000);
        drives = filesystem_collection_t::create();
        ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::win32;
        config.mounts = drives.get();
        config.environment = {{"windir", "D:\\WIN"}, {"BLASTER", "A220"}, {"_X", "1"}, {"path", "C:\\"}};
        system = std::make_unique<system_t>(config);
        ASSERT_NE(system->windows, nullptr);
        const std::vector<uint8_t> program = pe_test::read_guest("minimal.exe");
        std::unique_ptr<qel::file_interface_t> file = drives->open("C:\\T.EXE", open_create);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->write(program.data(), uint32_t(program.size())), program.size());
    }
    void TearDown() override {
        system.reset();
        drives.reset();
    }

    // The bytes of a block up to and with its final empty entry.
    std::string narrow_block(i386::i386_t& cpu, uint32_t address) {
        std::string bytes;
        for (uint32_t a = address;; ++a) {
            bytes.push_back(char(cpu.read_linear8(a)));
            if (bytes.size() >= 2 && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0) break;
            if (bytes.size() == 1 && bytes[0] == 0) break;
        }
        return bytes;
    }
};

TEST_F(K6StartedProgram, ConfiguredEntriesTakeTheirPlaces) {
    ASSERT_TRUE(system->start_program("C:\\T.EXE", ""));
    windows::windows_t& machine = *windows::windows_of(*system);
    windows::windows_process_t& game =
        *machine.handles.find<windows::process_t>(machine.first_program)->environment;

    // windir replaces WINDIR's value and keeps its spelling; the others sort
    // in among the system's own.
    const std::string expected("_X=1\0BLASTER=A220\0COMSPEC=C:\\WINDOWS\\system32\\cmd.exe\0path=C:\\\0"
                               "SystemDrive=C:\0SystemRoot=C:\\WINDOWS\0TEMP=C:\\TEMP\0WINDIR=D:\\WIN\0\0",
                               4 + 1 + 12 + 1 + 35 + 1 + 8 + 1 + 14 + 1 + 21 + 1 + 12 + 1 + 13 + 1 + 1);
    const uint32_t narrow = get_environment_strings(game, false);
    ASSERT_NE(narrow, 0u);
    EXPECT_EQ(narrow_block(*game.cpu, narrow), expected);

    const uint32_t wide = get_environment_strings(game, true);
    ASSERT_NE(wide, 0u);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(game.cpu->read_linear16(wide + 2 * uint32_t(i)), uint16_t(uint8_t(expected[i]))) << i;

    // Each call a new block of the process heap, the caller's to free.
    const uint32_t again = get_environment_strings(game, false);
    EXPECT_NE(again, narrow);
    const uint32_t heap = game.process_heap.handle;
    EXPECT_NE(HeapFree(game, heap, 0, narrow), 0u);
    EXPECT_NE(HeapFree(game, heap, 0, wide), 0u);
    EXPECT_NE(HeapFree(game, heap, 0, again), 0u);
}

} // namespace

namespace {

TEST_F(K6StartedProgram, ADosTerminateRequestEndsTheProcess) {
    ASSERT_TRUE(system->start_program("C:\\T.EXE", ""));
    windows::windows_t& machine = *windows::windows_of(*system);
    const uint32_t handle = machine.first_program;
    // Held, as a handle would hold it: the end of the process drops the
    // machine's own references.
    const windows::live_handle_t<windows::process_t> held(&machine.handles, handle);
    windows::process_t* process = held.get();
    ASSERT_NE(process, nullptr);
    // Not the current process (the desktop's thread runs first): it ends at once.
    ASSERT_NE(machine.current_process, handle);
    EXPECT_EQ(exit_current_process(*process->environment, 7), 0u);
    EXPECT_TRUE(process->exited);
    EXPECT_EQ(process->environment, nullptr);
    EXPECT_EQ(process->exit_code, 7u);
    EXPECT_EQ(machine.first_program_exit_code, 7u);
}

} // namespace

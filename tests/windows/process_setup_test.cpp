// Process set-up and start: the command line in guest memory, the built-in
// window classes of 32-bit and 16-bit processes, the process heap's first
// block, the events and handles every process gets.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/machine_rig.h"
#include "windows/core/guest_strings.h"
#include "windows/core/heap.h"
#include "windows/core/process_setup.h"
#include "windows/directx/directx_state.h"
#include "windows/gdi/icon.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/sync_objects.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace machine_test {
namespace {

// Fixture that starts minimal.exe as C:\GAMES\MIN.EXE through the rig before each test, keeping
// the process handle in program and that process's environment in game; the helpers below read
// that process's guest memory and run code with it current.
class ProcessSetup : public machine_rig_t {
protected:
    void SetUp() override {
        machine_rig_t::SetUp();
        program = start("minimal.exe", "C:\\GAMES\\MIN.EXE");
        game = &environment(program);
    }
    // Runs `body` with the program's process current, as its API calls run.
    template <class F>
    void as_program(F body) {
        // set_current_process returns the process that was current, which is put back afterwards;
        // an ASSERT inside body only returns from the lambda, so the restore still runs.
        const uint32_t parent = machine().set_current_process(program);
        body();
        machine().set_current_process(parent);
    }
    // Reads exactly length bytes through the program's CPU, NULs included, so callers can check a
    // terminator and what follows it.
    std::string read_narrow(uint32_t address, uint32_t length) {
        std::string text(length, '\0');
        game->cpu->read_linear(text.data(), address, length);
        return text;
    }
    // Linear search that skips empty slots in window_classes and returns the first class with that
    // name, or nullptr when none matches.
    windows::windowclass_t* find_class(windows::windows_process_t& process, const char16_t* name) {
        for (const auto& c : process.user_state->window_classes)
            if (c && c->name == name) return c.get();
        return nullptr;
    }

    uint32_t program = 0;
    windows::windows_process_t* game = nullptr;
};

TEST_F(ProcessSetup, CommandLineTable) {
    struct case_t {
        const char* path;
        const char16_t* tail;
        std::string expected;
    };
    // The started program's own line: its path and the empty tail.
    EXPECT_EQ(game->program_path, u"C:\\GAMES\\MIN.EXE");
    // 18 bytes are the 16 characters of the path, the space and the NUL: even with an empty tail
    // the separating space is written.
    EXPECT_EQ(read_narrow(game->command_line_a, 18), std::string("C:\\GAMES\\MIN.EXE \0", 18));
    const case_t cases[] = {
        {"C:\\GAMES\\RUN.EXE", u"-x", "C:\\GAMES\\RUN.EXE -x"},
        // A blank in the path: quoted, and the space comes even without a tail.
        {"C:\\MY GAMES\\RUN.EXE", u"", "\"C:\\MY GAMES\\RUN.EXE\" "},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case rebuilds the line over the previous one, so each check reads only the
        // addresses this call stored.
        as_program([&] { windows::build_command_line(*game, c.path, c.tail); });
        const uint32_t n = uint32_t(c.expected.size());
        // n + 1 bytes take in the terminator; for "C:\GAMES\RUN.EXE -x" n is 19, so 20 bytes are
        // read.
        EXPECT_EQ(read_narrow(game->command_line_a, n + 1), c.expected + std::string(1, '\0'));
        // The wide copy starts right after the narrow one's NUL.
        EXPECT_EQ(game->command_line_w, game->command_line_a + n + 1);
        const qel::wstring_t wide = windows::read_guest_string_w(*game->cpu, game->command_line_w);
        // The expected wide text is the narrow expectation widened one character at a time, so
        // both copies must hold the same characters.
        EXPECT_EQ(wide, qel::wstring_t(c.expected.begin(), c.expected.end()));
    }
}

TEST_F(ProcessSetup, EvenLengthPutsTheWideCopyAtAnOddAddress) {
    // The second build is the one checked: "C:\A.EXE x" is 10 characters plus its NUL, which puts
    // the wide copy at a + 11.
    as_program([&] { windows::build_command_line(*game, "C:\\A.EXE", u"xy"); }); // "C:\A.EXE xy": 11
    as_program([&] { windows::build_command_line(*game, "C:\\A.EXE", u"x"); });  // "C:\A.EXE x": 10
    const uint32_t a = game->command_line_a;
    EXPECT_EQ(game->command_line_w, a + 11);
    // alloc_virtual hands out page-aligned ranges: a is even, so a + 11 is odd.
    EXPECT_EQ(a % 2, 0u);
    EXPECT_EQ(game->command_line_w % 2, 1u);
    EXPECT_EQ(windows::read_guest_string_w(*game->cpu, game->command_line_w), u"C:\\A.EXE x");
}

TEST_F(ProcessSetup, ThirtyTwoBitClasses) {
    // A 32-bit process gets exactly these 15 classes, checked in this order by index.
    ASSERT_EQ(game->user_state->window_classes.size(), 15u);
    const char16_t* names[] = {u"#32768", u"#32769", u"#32770", u"Button", u"Static", u"Edit", u"ListBox",
                               u"ScrollBar", u"ComboBox", u"ComboLBox", u"msctls_progress32", u"SysAnimate32",
                               u"msctls_trackbar32", u"SysTabControl32", u"SysListView32"};
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(game->user_state->window_classes[i]->name, names[i]) << i;
    windows::windowclass_t* dialog = find_class(*game, u"#32770");
    ASSERT_NE(dialog, nullptr);
    // The dialog class's class_name holds the atom 0x8002, the same value ClassAtomNames expects
    // parse_class_atom to give for "#32770".
    EXPECT_EQ(dialog->class_name, 0x8002u);
    EXPECT_EQ(dialog->style, 0x808u);
    EXPECT_EQ(dialog->window_extra, 30);
    EXPECT_EQ(game->user_state->dialog_class.get(), dialog);
    windows::windowclass_t* desktop = find_class(*game, u"#32769");
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->class_name, 0x8001u);
    windows::windowclass_t* button = find_class(*game, u"Button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(game->user_state->button_class.get(), button);
    // For Button, class_name is instead a guest address of the narrow name; the 7 bytes read cover
    // "Button" and its NUL.
    EXPECT_EQ(read_narrow(button->class_name, 7), std::string("Button", 7));
    // Edit has the I-beam, every other class the arrow (when the system
    // cursors exist).
    windows::windowclass_t* edit = find_class(*game, u"Edit");
    if (game->user_state->cursors.count(0x7F01))
        EXPECT_EQ(edit->cursor, game->user_state->cursors.at(0x7F01).handle);
    if (game->user_state->cursors.count(0x7F00))
        EXPECT_EQ(button->cursor, game->user_state->cursors.at(0x7F00).handle);
}

// Every built-in row's style and extra bytes, as the class table lists them.
TEST_F(ProcessSetup, BuiltInClassRows) {
    struct row_t {
        const char16_t* name;
        uint32_t style;
        int32_t window_extra;
        uint32_t cursor_id;
    };
    // Every row also expects zero class extra bytes, instance, icon, background and menu name;
    // only style, window extra bytes and cursor vary.
    const row_t rows[] = {
        {u"#32768", 0x808, 8, 0x7F00},           {u"#32769", 0x8, 0, 0x7F00},
        {u"#32770", 0x808, 30, 0x7F00},          {u"Button", 0x8B, 8, 0x7F00},
        {u"Static", 0x88, 8, 0x7F00},            {u"Edit", 0x88, 8, 0x7F01},
        {u"ListBox", 0x88, 8, 0x7F00},           {u"ScrollBar", 0x8B, 80, 0x7F00},
        {u"ComboBox", 0x8B, 8, 0x7F00},          {u"ComboLBox", 0x808, 8, 0x7F00},
        {u"msctls_progress32", 0x4003, 24, 0x7F00}, {u"SysAnimate32", 0x4003, 24, 0x7F00},
        {u"msctls_trackbar32", 0x8B, 80, 0x7F00}, {u"SysTabControl32", 0x400B, 4, 0x7F00},
        {u"SysListView32", 0x8B, 80, 0x7F00},
    };
    for (const row_t& row : rows) {
        windows::windowclass_t* c = find_class(*game, row.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->style, row.style);
        EXPECT_EQ(c->window_extra, row.window_extra);
        EXPECT_EQ(c->class_extra, 0);
        EXPECT_EQ(c->instance, 0u);
        EXPECT_EQ(c->icon, 0u);
        EXPECT_EQ(c->background, 0u);
        EXPECT_EQ(c->menu_name, 0u);
        // The cursor is compared only when the cursors table has that id, so the row still passes
        // when the system cursors were not loaded.
        if (game->user_state->cursors.count(row.cursor_id))
            EXPECT_EQ(c->cursor, game->user_state->cursors.at(row.cursor_id).handle);
    }
}

TEST_F(ProcessSetup, ClassAtomNames) {
    struct case_t {
        const char16_t* name;
        bool atom;
        uint32_t value;
    };
    // Expected parses: "#0x10" reads as hex 16, "#12ab" stops at the first non-digit and gives 12,
    // "#-1" wraps to 0xFFFFFFFF, and a plain name is no atom.
    const case_t cases[] = {
        {u"#32770", true, 0x8002}, {u"#0x10", true, 16}, {u"#12ab", true, 12},
        {u"#-1", true, 0xFFFFFFFF}, {u"Button", false, 0},
    };
    for (const case_t& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(windows::parse_class_atom(c.name, value), c.atom);
        // value is only compared for atoms; for a name the test expects just the false result.
        if (c.atom) EXPECT_EQ(value, c.value);
    }
}

TEST_F(ProcessSetup, SixteenBitProcessGetsEightClasses) {
    // The new process gets a CPU of its own; the constructor's last argument is true here, where
    // the rig passes false for its 32-bit process.
    i386::i386_t* cpu = system->create_cpu(0, false);
    ASSERT_NE(cpu, nullptr);
    auto owned = std::make_unique<windows::windows_process_t>(&machine(), cpu, true);
    windows::windows_process_t& task = *owned;
    // The id is taken from the machine's counter and the counter is advanced, so it does not
    // collide with the processes already started.
    const uint16_t id = machine().next_process_id++;
    const uint32_t handle = handles().allocate(std::make_unique<windows::process_t>(
        &handles(), id, 0, windows::live_handle_t<windows::process_t>(), std::move(owned)));
    // Listed in the machine's processes like the rig's own process, then made current only while
    // setup_process runs.
    machine().processes.emplace_back(&handles(), handle);
    const uint32_t parent = machine().set_current_process(handle);
    windows::setup_process(task);
    machine().set_current_process(parent);

    // The 16-bit set has 8 classes, leaves out the desktop class and gets no COM stub block.
    ASSERT_EQ(task.user_state->window_classes.size(), 8u);
    EXPECT_EQ(find_class(task, u"#32769"), nullptr);
    EXPECT_EQ(task.com_stub_block, 0u);
    windows::windowclass_t* button = find_class(task, u"Button");
    ASSERT_NE(button, nullptr);
    // A far pointer into the first local heap.
    const windows::local_heap_t& heap = task.local_heaps[0];
    ASSERT_NE(heap.selector, 0);
    // class_name is a far pointer: the high 16 bits are the local heap's selector and the low 16
    // the offset, so an offset of 0x40 means heap.base + 0x40.
    EXPECT_EQ(button->class_name >> 16, heap.selector);
    const uint32_t linear = heap.base + (button->class_name & 0xFFFF);
    std::string text(7, '\0');
    cpu->read_linear(text.data(), linear, 7);
    EXPECT_EQ(text, std::string("Button", 7));
}

TEST_F(ProcessSetup, ProcessHeapFirstBlockIsClampedToOneMegabyte) {
    // The program declares a 4 MB heap.
    pe_test::pe_patcher_t patched = pe_test::pe_patcher_t::guest("minimal.exe");
    // Offset 0x50 of the optional header is the heap reserve size; 0x400000 asks for 4 MB.
    patched.set32(patched.optional_header() + 0x50, 0x400000);
    put("C:\\GAMES\\BIG.EXE", patched.file);
    const uint32_t big = machine().create_process("C:\\GAMES\\BIG.EXE", u"", "C:\\GAMES", {});
    windows::heap_t* heap = environment(big).process_heap.get();
    ASSERT_NE(heap, nullptr);
    ASSERT_EQ(heap->blocks.size(), 1u);
    // Only 0x100000 of the declared 0x400000 is taken for the first block.
    EXPECT_EQ(heap->blocks[0].size, 0x100000u);
    // It grows by further blocks past the first.
    const uint32_t parent = machine().set_current_process(big);
    // Asking for as much as the whole first block makes the heap add a second block, which the
    // next check counts.
    EXPECT_NE(heap->alloc(0x100000), 0u);
    machine().set_current_process(parent);
    EXPECT_EQ(heap->blocks.size(), 2u);
}

TEST_F(ProcessSetup, HeapCreateSizesTable) {
    struct case_t {
        uint32_t initial, maximum, first_block;
    };
    // Expected first blocks: a nonzero maximum caps it (0x400000 with maximum 0x100000 gives
    // 0x100000), 100 rounds up to one 0x1000 page, and a zero maximum gives 0x1000000, also when
    // 0x2000000 is asked for.
    const case_t cases[] = {
        {0, 0x10000, 0x10000}, {0x400000, 0x100000, 0x100000}, {0, 100, 0x1000}, {0, 0, 0x1000000},
        {0x2000000, 0, 0x1000000},
    };
    as_program([&] {
        for (const case_t& c : cases) {
            const uint32_t handle = HeapCreate(*game, 0, c.initial, c.maximum);
            windows::heap_t* heap = handles().find<windows::heap_t>(handle);
            ASSERT_NE(heap, nullptr);
            EXPECT_EQ(heap->blocks.at(0).size, c.first_block) << c.initial << " " << c.maximum;
            // Each heap handle is closed before the next case, so every case starts from a fresh
            // HeapCreate.
            handles().close(handle);
        }
    });
}

TEST_F(ProcessSetup, EventsStandardHandlesAndCursor) {
    // The vertical blank event exists from process start as a manual-reset event that is already
    // signalled.
    auto* blank = handles().find<windows::event_t>(game->directx_state->vertical_blank_event);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->manual_reset, 1);
    EXPECT_EQ(blank->signalled, 1);
    as_program([&] {
        // With every argument 0 the event is auto-reset and starts unsignalled; SetEvent returns 1
        // and signals it.
        const uint32_t event = CreateEventA(*game, 0, 0, 0, 0);
        auto* e = handles().find<windows::event_t>(event);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->manual_reset, 0);
        EXPECT_EQ(e->signalled, 0);
        EXPECT_EQ(SetEvent(*game, event), 1u);
        EXPECT_EQ(e->signalled, 1);
        EXPECT_EQ(SetEvent(*game, game->process_heap.handle), 0u); // not an event
    });
    ASSERT_TRUE(game->standard_input);
    ASSERT_TRUE(game->standard_output);
    ASSERT_TRUE(game->standard_error);
    auto number = [](const windows::live_handle_t<windows::file_t>& f) {
        return dynamic_cast<windows::standard_handle_t*>(f->file.get())->number;
    };
    // The three standard handles carry the numbers -10, -11 and -12 for input, output and error.
    EXPECT_EQ(number(game->standard_input), -10);
    EXPECT_EQ(number(game->standard_output), -11);
    EXPECT_EQ(number(game->standard_error), -12);
    // The arrow cursor, id 0x7F00, is current from the start.
    EXPECT_EQ(game->user_state->current_cursor.get(), game->user_state->cursors[0x7F00].get());
    // No program files: the system sounds stay 0.
    EXPECT_EQ(game->winmm_state->ding_sound, 0u);
    EXPECT_EQ(game->winmm_state->chord_sound, 0u);
}

} // namespace
} // namespace machine_test

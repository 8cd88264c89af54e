// The small handle classes: process objects (priority classes, signalling,
// the end of a process), files, resources, GDI objects' trace texts and the
// standard handles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/gdi/gdi_objects.h"

namespace {

using windows::handle_table_t;
using windows::live_handle_t;
using windows::process_t;

// One row of the priority table: the creation flags handed to the process constructor, then the
// priority class and the creation_flags the process is expected to hold afterwards.
struct priority_case_t {
    uint32_t flags;
    uint8_t expected_class;
    uint32_t expected_flags;
};

class PriorityClass : public ::testing::TestWithParam<priority_case_t> {};

// Builds a bare process (id 3, no parent, no environment) for each row and checks that exactly one
// priority bit was picked and mapped to its class.
TEST_P(PriorityClass, ChosenInTestOrder) {
    const priority_case_t& c = GetParam();
    handle_table_t table;
    // The process is built on the stack, never allocated into the table, so only the constructor's
    // choice of class and flags is checked here.
    process_t process(&table, 3, c.flags, {}, nullptr);
    EXPECT_EQ(process.priority_class, c.expected_class);
    EXPECT_EQ(process.creation_flags, c.expected_flags);
}

// The rows fix the precedence: 0x40 beats 0x4000, 0x8000 beats 0x80, and 0x80 beats both 0x100 and
// 0x20. A row with no priority bit takes class 2 and gains 0x20. For example, 0x04000000 | 0x4
// becomes 0x04000024. Likewise 0x10 | 0x8 | 0x100 picks 0x100, which is class 5, and keeps 0x18,
// giving 0x118.
INSTANTIATE_TEST_SUITE_P(Flags, PriorityClass,
                         ::testing::Values(
                             // 80h is tested before the default.
                             priority_case_t{0x20 | 0x80, 4, 0x80},
                             // 40h is tested first; only the chosen bit stays.
                             priority_case_t{0x4000 | 0x40, 0, 0x40}, priority_case_t{0, 2, 0x20},
                             priority_case_t{0x20, 2, 0x20}, priority_case_t{0x4000, 1, 0x4000},
                             priority_case_t{0x8000 | 0x80, 3, 0x8000},
                             priority_case_t{0x80 | 0x100, 4, 0x80}, priority_case_t{0x100, 5, 0x100},
                             // Other creation flags are kept.
                             priority_case_t{0x10 | 0x8 | 0x100, 5, 0x118},
                             priority_case_t{0x04000000 | 0x4, 2, 0x04000024}));

// A trace-text case: name becomes the test's suffix, make builds the object on the test's own
// table, value is the handle value given to describe, and expected is the exact text.
struct describe_case_t {
    const char* name;
    std::function<std::unique_ptr<windows::handle_base_t>(handle_table_t*)> make;
    uint32_t value;
    const char* expected;
};

class DescribeText : public ::testing::TestWithParam<describe_case_t> {};

// The expected texts show the handle value in hex with an h suffix. Brushes print it in lower case
// (c08h) and every other class here in upper case (C08h). The class then follows in brackets.
TEST_P(DescribeText, TraceText) {
    const describe_case_t& c = GetParam();
    handle_table_t table;
    std::unique_ptr<windows::handle_base_t> object = c.make(&table);
    qel::string_t text;
    // text starts empty, so the expected string is everything describe writes for one object.
    object->describe(text, c.value);
    EXPECT_EQ(text, c.expected);
}

// The last argument names each instance after its case, so a failure reads as
// DescribeText.TraceText/brush and so on. Brush colours keep only the low 24 bits, padded to six
// digits (0xFF112233 gives 112233, 0x5 gives 000005). The pen shows its last constructor argument
// the same way (0xAB0CDEF0 gives 0CDEF0).
INSTANTIATE_TEST_SUITE_P(
    Classes, DescribeText,
    ::testing::Values(
        describe_case_t{
            "brush",
            [](handle_table_t* t) { return std::make_unique<windows::brush_t>(t, 0, 0xFF112233, 0); }, 0xC08,
            "c08h[Brush:112233]"},
        describe_case_t{"brush_small_colour",
                        [](handle_table_t* t) { return std::make_unique<windows::brush_t>(t, 0, 0x5, 0); },
                        0x200ABC, "200abch[Brush:000005]"},
        describe_case_t{
            "pen", [](handle_table_t* t) { return std::make_unique<windows::pen_t>(t, 0, 1, 0, 0xAB0CDEF0); },
            0xC0C, "C0Ch[Pen:0CDEF0]"},
        describe_case_t{"palette",
                        [](handle_table_t* t) {
                            // 256 zeroed entries: the palette text carries the entry count, here
                            // Palette256.
                            return std::make_unique<windows::palette_t>(t, std::vector<uint32_t>(256));
                        },
                        0x200C10, "200C10h[Palette256]"},
        describe_case_t{"empty_palette",
                        [](handle_table_t* t) {
                            // No entries: the count is still printed, as Palette0.
                            return std::make_unique<windows::palette_t>(t, std::vector<uint32_t>());
                        },
                        0xC00, "C00h[Palette0]"},
        describe_case_t{"process",
                        [](handle_table_t* t) {
                            // A process with id 1, an empty parent handle and no environment is
                            // enough for describe.
                            return std::make_unique<process_t>(t, 1, 0, live_handle_t<process_t>(), nullptr);
                        },
                        0xC0C, "C0Ch[Process]"},
        describe_case_t{"file",
                        [](handle_table_t* t) { return std::make_unique<windows::file_t>(t, nullptr); },
                        0x4ABC, "4ABCh[File]"},
        describe_case_t{
            "resource",
            [](handle_table_t* t) { return std::make_unique<windows::resource_t>(t, nullptr, 0x40); },
            0x100FA0, "100FA0h[Resource]"},
        describe_case_t{
            "heap",
            [](handle_table_t* t) { return std::make_unique<windows::heap_t>(t, windows::guest_block_t()); },
            0xC10, "C10h[Heap]"},
        describe_case_t{"thread", [](handle_table_t* t) { return std::make_unique<windows::thread_t>(t); },
                        0xD00, "D00h[Thread]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each class fixes its type and category ids at construction. A fresh object holds one pin, no
// references and handle 0 until the table allocates it. Its serial counts up per table from zero.
TEST(HandleClasses, TypesAndCategories) {
    handle_table_t table;
    struct case_t {
        std::unique_ptr<windows::handle_base_t> object;
        uint8_t type;
        uint8_t category;
    };
    // Aggregate initialisation builds the elements in the listed order, so the serials run 0 to 6
    // down the list.
    case_t cases[] = {
        {std::make_unique<process_t>(&table, 1, 0, live_handle_t<process_t>(), nullptr), 0x02, 1},
        {std::make_unique<windows::thread_t>(&table), 0x03, 1},
        {std::make_unique<windows::file_t>(&table, nullptr), 0x04, 1},
        {std::make_unique<windows::resource_t>(&table, nullptr, 0), 0x01, 0},
        {std::make_unique<windows::palette_t>(&table, std::vector<uint32_t>()), 0x15, 2},
        {std::make_unique<windows::brush_t>(&table, 0, 0, 0), 0x17, 2},
        {std::make_unique<windows::pen_t>(&table, 0, 0, 0, 0), 0x18, 2},
    };
    // Counts from zero because the table is new and nothing else was built on it first.
    uint32_t serial = 0;
    for (const case_t& c : cases) {
        EXPECT_EQ(c.object->type, c.type);
        EXPECT_EQ(c.object->category, c.category);
        // Not allocated: the initial pin is still the only one.
        EXPECT_EQ(c.object->pins, 1);
        EXPECT_EQ(c.object->references, 0u);
        EXPECT_EQ(c.object->handle, 0u);
        EXPECT_EQ(c.object->serial, serial++);
    }
}

// find filters by class. gdiobj_t matches the brush but not the file, syncobj_t matches the file
// but not the brush, and asking for pen_t on a brush yields null, so a wrong leaf type never
// resolves.
TEST(HandleClasses, CategoryLookups) {
    handle_table_t table;
    uint32_t brush = table.allocate(std::make_unique<windows::brush_t>(&table, 0, 0, 0));
    uint32_t file = table.allocate(std::make_unique<windows::file_t>(&table, nullptr));
    EXPECT_NE(table.find<windows::gdiobj_t>(brush), nullptr);
    EXPECT_EQ(table.find<windows::gdiobj_t>(file), nullptr);
    EXPECT_NE(table.find<windows::syncobj_t>(file), nullptr);
    EXPECT_EQ(table.find<windows::syncobj_t>(brush), nullptr);
    EXPECT_EQ(table.find<windows::pen_t>(brush), nullptr);
    EXPECT_NE(table.find<windows::brush_t>(brush), nullptr);
}

// A file interface that notes its destruction.
class noted_file_t : public qel::file_interface_t {
public:
    // Keeps only a pointer to the test's flag; the flag must outlive this object.
    explicit noted_file_t(bool* destroyed) : destroyed(destroyed) {}
    ~noted_file_t() override { *destroyed = true; }
    bool* destroyed;
};

// A file is signalled only while busy is zero, and try_acquire follows the same test. Closing the
// handle destroys the file_t, and with it the interface it owns, which flips destroyed.
TEST(FileObject, SignalledWhenNotBusyAndOwnsItsInterface) {
    bool destroyed = false;
    handle_table_t table;
    uint32_t value =
        table.allocate(std::make_unique<windows::file_t>(&table, std::make_unique<noted_file_t>(&destroyed)));
    auto* file = table.find<windows::file_t>(value);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->is_signalled());
    // Any nonzero busy blocks waiters.
    file->busy = 1;
    EXPECT_FALSE(file->is_signalled());
    EXPECT_FALSE(file->try_acquire({}));
    file->busy = 0;
    EXPECT_TRUE(file->try_acquire({}));
    // The type given to close matches the file, so it succeeds. The table held the only ownership,
    // so the interface is destroyed before the next check.
    EXPECT_TRUE(table.close(value, windows::handle_type::file));
    EXPECT_TRUE(destroyed);
}

// --- Standard handles --------------------------------------------------------

TEST(StandardHandles, OutputReportsEveryByteAndTracesIt) {
    // A machine with no host still hands out named log channels.
    windows::windows_t machine(nullptr);
    log_type_t* channel = machine.get_log_type("stdout");
    ASSERT_STREQ(channel->name, "stdout");
    std::string seen;
    channel->output = [&](const char* text) { seen += text; };
    // std_output_handle gives the standard-output number, -11, as checked below.
    windows::standard_out_handle_t out(channel, windows::std_output_handle);
    EXPECT_EQ(out.number, -11);
    std::string data;
    // 100 bytes cycling A to Z, so the trace must reproduce every byte in order, whatever pieces
    // output receives.
    for (int i = 0; i < 100; ++i)
        data += static_cast<char>('A' + i % 26);

    // At level 1 nothing is traced.
    EXPECT_EQ(out.write(data.data(), 100), 100u);
    // At the channel's initial level, write still reports all 100 bytes as written; only the trace
    // is skipped.
    EXPECT_EQ(seen, "");
    // Level 2 turns the text trace on.
    channel->level = 2;
    EXPECT_EQ(out.write(data.data(), 100), 100u);
    EXPECT_EQ(seen, data);
    // A NUL in the data does not cut the rest of it.
    seen.clear();
    // The length, not a NUL, bounds the write. The NUL itself is left out of the text trace, but
    // "cd" after it still arrives.
    EXPECT_EQ(out.write("ab\0cd", 5), 5u);
    EXPECT_EQ(seen, "abcd");
    // A null buffer with size 0 writes nothing and reports 0.
    EXPECT_EQ(out.write(nullptr, 0), 0u);
    // A channel that takes bytes gets them all, NULs included.
    std::string bytes;
    // Once a bytes callback is set, it takes the data instead of output, so seen stays empty
    // below.
    channel->bytes = [&](const char* data, size_t size) { bytes.append(data, size); };
    seen.clear();
    EXPECT_EQ(out.write("ab\0cd", 5), 5u);
    EXPECT_EQ(bytes, std::string("ab\0cd", 5));
    EXPECT_EQ(seen, "");

    // Standard output is write-only: read copies nothing, and size, seek(10) and tell all report
    // 0.
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(out.read(buffer, 4), 0u);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(out.seek(10), 0u);
    EXPECT_EQ(out.tell(), 0u);
}

// Same behaviour as standard output, but with number -12 and the stderr channel.
TEST(StandardHandles, ErrorGoesToItsOwnChannel) {
    windows::windows_t machine(nullptr);
    log_type_t* channel = machine.get_log_type("stderr");
    channel->level = 2;
    std::string seen;
    channel->output = [&](const char* text) { seen += text; };
    windows::standard_out_handle_t err(channel, windows::std_error_handle);
    EXPECT_EQ(err.number, -12);
    EXPECT_EQ(err.write("oops\n", 5), 5u);
    EXPECT_EQ(seen, "oops\n");
}

// Standard input reads nothing and refuses writes; both calls return 0.
TEST(StandardHandles, InputYieldsNothing) {
    windows::windows_t machine(nullptr);
    windows::standard_in_handle_t in(machine.get_log_type("stdin"));
    EXPECT_EQ(in.number, -10);
    uint8_t buffer[16] = {};
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(in.write(buffer, sizeof buffer), 0u);
    EXPECT_EQ(in.size(), 0u);
    EXPECT_EQ(in.tell(), 0u);
}

// A file object can own a standard handle as its interface. Writes through file->file reach the
// channel exactly like a direct standard_out_handle_t.
TEST(StandardHandles, OwnedByAFileObject) {
    windows::windows_t machine(nullptr);
    log_type_t* channel = machine.get_log_type("stdout");
    channel->level = 2;
    std::string seen;
    channel->output = [&](const char* text) { seen += text; };
    uint32_t value = machine.handles.allocate(std::make_unique<windows::file_t>(
        &machine.handles, std::make_unique<windows::standard_out_handle_t>(channel, -11)));
    // Resolves the value against the machine's table; it converts to true only while the object is
    // live.
    live_handle_t<windows::file_t> file(&machine.handles, value);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->file->write("hi", 2), 2u);
    EXPECT_EQ(seen, "hi");
}

// --- Process objects ---------------------------------------------------------

class ProcessObject : public ::testing::Test {
protected:
    // The CPU comes from create and is released through its own destroy method, not delete.
    struct cpu_deleter_t {
        void operator()(i386::i386_t* cpu) const { cpu->destroy(); }
    };
    i386::i386_interface_t interface;
    // Built from interface, which is declared first, since members initialise in declaration
    // order.
    std::unique_ptr<i386::i386_t, cpu_deleter_t> cpu{i386::i386_t::create(&interface, 0x100000, false)};
    // Before the machine, which destroys the objects that note themselves here.
    std::vector<std::string> events;
    // Members are destroyed in reverse order, so the machine goes before events and cpu.
    // Environments and markers torn down with the machine can still use both.
    windows::windows_t machine{nullptr};

    // A fresh environment bound to this machine and CPU; the caller owns it until a process takes
    // it.
    std::unique_ptr<windows::windows_process_t> environment() {
        return std::make_unique<windows::windows_process_t>(&machine, cpu.get(), false);
    }
};

// A process becomes signalled only after its environment is destroyed, which also sets exited from
// 0 to 1.
TEST_F(ProcessObject, SignalledOnlyOnceItsEnvironmentIsGone) {
    auto env = environment();
    windows::windows_process_t* raw = env.get();
    // The process takes ownership of env; raw is kept only to check that it holds the same object.
    process_t process(&machine.handles, 1, 0, {}, std::move(env));
    EXPECT_EQ(process.environment.get(), raw);
    EXPECT_FALSE(process.is_signalled());
    EXPECT_FALSE(process.try_acquire({}));
    EXPECT_EQ(process.exited, 0);
    process.destroy_environment();
    EXPECT_EQ(process.environment, nullptr);
    EXPECT_EQ(process.exited, 1);
    // Every waiter gets it: acquiring takes nothing away.
    EXPECT_TRUE(process.is_signalled());
    EXPECT_TRUE(process.try_acquire({}));
    EXPECT_TRUE(process.try_acquire({}));
}

// A child's parent handle counts as one reference on the parent, and it is dropped when the child
// is destroyed at the end of the block.
TEST_F(ProcessObject, KeepsAReferenceToItsParent) {
    uint32_t parent = machine.handles.allocate(
        std::make_unique<process_t>(&machine.handles, 1, 0, live_handle_t<process_t>(), nullptr));
    auto* parent_object = machine.handles.find<process_t>(parent);
    {
        // Built on the stack, so only its parent handle touches the table.
        process_t child(&machine.handles, 2, 0, live_handle_t<process_t>(&machine.handles, parent), nullptr);
        EXPECT_EQ(child.parent.get(), parent_object);
        EXPECT_EQ(parent_object->references, 1u);
    }
    EXPECT_EQ(parent_object->references, 0u);
}

// Notes its destruction.
class marker_t : public windows::handle_base_t {
public:
    // Borrows the event type and the other category so the table accepts it like any handle
    // object.
    static constexpr uint8_t type_id = windows::handle_type::event;
    static constexpr uint8_t category_id = windows::handle_category::other;
    marker_t(handle_table_t* table, std::vector<std::string>* events, std::string name)
        : handle_base_t(table, type_id, category_id), events(events), name(std::move(name)) {}
    // Records its name on destruction; events must outlive the marker, which the fixture's member
    // order ensures.
    ~marker_t() override { events->push_back(name); }
    std::vector<std::string>* events;
    std::string name;
};

// Objects allocated while a process is current carry its tag. Closing that process's handle
// destroys the tagged objects, newest first. Untagged ones stay.
TEST_F(ProcessObject, EndingAProcessReleasesItsHandles) {
    uint32_t process = machine.handles.allocate(
        std::make_unique<process_t>(&machine.handles, 2, 0, live_handle_t<process_t>(), environment()));
    auto* object = machine.handles.find<process_t>(process);
    // Objects made while process 2 was current carry its tag.
    machine.set_current_process(process);
    // The tag the test expects while process 2 is current.
    EXPECT_EQ(machine.handles.current_tag, 0x200000u);
    machine.handles.allocate(std::make_unique<marker_t>(&machine.handles, &events, "old"));
    machine.handles.allocate(std::make_unique<marker_t>(&machine.handles, &events, "new"));
    // Back to no current process, so "other" is untagged and survives the close.
    machine.set_current_process(0);
    EXPECT_EQ(machine.handles.current_tag, 0u);
    uint32_t other = machine.handles.allocate(std::make_unique<marker_t>(&machine.handles, &events, "other"));
    // Still unsignalled: the environment is alive.
    EXPECT_FALSE(object->is_signalled());
    EXPECT_TRUE(machine.handles.close(process, windows::handle_type::process));
    // Newest first: "new" was allocated after "old".
    EXPECT_EQ(events, (std::vector<std::string>{"new", "old"}));
    EXPECT_NE(machine.handles.lookup(other), nullptr);
    EXPECT_EQ(machine.handles.lookup(process), nullptr);
}

// close_all ends the newest process first, then the older one, then everything left. The table is
// empty afterwards.
TEST_F(ProcessObject, CloseAllEndsEveryProcess) {
    uint32_t first = machine.handles.allocate(
        std::make_unique<process_t>(&machine.handles, 1, 0, live_handle_t<process_t>(), environment()));
    machine.set_current_process(first);
    // Allocated while the first process is current, so this process itself carries the first one's
    // tag. Its parent handle is a reference on the first process.
    uint32_t second = machine.handles.allocate(std::make_unique<process_t>(
        &machine.handles, 2, 0, live_handle_t<process_t>(&machine.handles, first), environment()));
    machine.handles.allocate(std::make_unique<marker_t>(&machine.handles, &events, "of 1"));
    machine.set_current_process(second);
    machine.handles.allocate(std::make_unique<marker_t>(&machine.handles, &events, "of 2"));
    // Second's marker goes before first's, as checked next.
    machine.handles.close_all();
    // Process 2 (the newest) first, then process 1, then the rest.
    EXPECT_EQ(events, (std::vector<std::string>{"of 2", "of 1"}));
    EXPECT_TRUE(machine.handles.objects.empty());
}

// Destroying a machine ends its processes newest first, so each process's marker goes in that
// order.
TEST_F(ProcessObject, MachineDestructionEndsItsProcesses) {
    auto owned = std::make_unique<windows::windows_t>(nullptr);
    windows::windows_t& other = *owned;
    // Each round allocates a process, records it in the machine's process list, makes it current
    // and tags one marker with it.
    for (uint16_t id : {1, 2}) {
        uint32_t value = other.handles.allocate(std::make_unique<process_t>(
            &other.handles, id, 0, live_handle_t<process_t>(),
            std::make_unique<windows::windows_process_t>(&other, cpu.get(), false)));
        // The machine's list holds a live handle to each process.
        other.processes.emplace_back(&other.handles, value);
        other.set_current_process(value);
        other.handles.allocate(
            std::make_unique<marker_t>(&other.handles, &events, "of " + std::to_string(id)));
    }
    // Destroys the machine while events and cpu, both fixture members, are still alive.
    owned.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"of 2", "of 1"}));
}

// A permanently kept object gets pins_closing and one reference from its holder. An ordinary close
// reports success but leaves it live; only close_all releases it.
TEST(WellKnownObjects, LiveUntilCloseAll) {
    handle_table_t table;
    uint32_t value = table.allocate(std::make_unique<windows::thread_t>(&table));
    // Stores the handle in desktop_thread, whose reference keeps the thread alive.
    table.keep_permanently(table.desktop_thread, live_handle_t<windows::thread_t>(&table, value));
    EXPECT_EQ(table.desktop_thread->pins, windows::pins_closing);
    EXPECT_EQ(table.desktop_thread->references, 1u);
    // Without a type argument, close still reports success for the permanent object.
    EXPECT_TRUE(table.close(value));
    EXPECT_NE(table.lookup(value), nullptr);
    table.close_all();
    // close_all empties the permanent holder, and the object leaves the table with it.
    EXPECT_FALSE(table.desktop_thread);
    EXPECT_EQ(table.lookup(value), nullptr);
    EXPECT_TRUE(table.objects.empty());
}

// Without a host the clock reads 0. get_log_type returns the existing channel for a known name
// rather than a new one. No process is current yet.
TEST(WindowsMachine, ClockAndChannelsWithoutAHost) {
    windows::windows_t machine(nullptr);
    EXPECT_EQ(machine.milliseconds(), 0u);
    EXPECT_STREQ(machine.log->name, "win32");
    EXPECT_STREQ(machine.patches_log->name, "win32-patches");
    EXPECT_EQ(machine.get_log_type("win32"), machine.log);
    EXPECT_FALSE(machine.destroying);
    EXPECT_EQ(machine.current(), nullptr);
}

} // namespace

// COM objects for guests: the COM stubs and vtables, interface objects and
// their pins through create, QueryInterface, AddRef (the shared handler run
// through the dispatcher) and Release, stale pointers, and GUID texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/dispatch_rig.h"
#include "tests/windows/typed_handler.h"
#include "windows/core/com_objects.h"
#include "windows/core/handler_registry.h"
#include "windows/core/heap.h"

namespace {

using dispatch_test::dispatch_rig_t;
using windows::api_export_t;

// A minimal COM object registered under the directdraw handle type; on_close only counts calls, so
// tests can see exactly when releasing the last pin closes the object.
class test_com_t : public windows::comobj_t {
public:
    explicit test_com_t(windows::handle_table_t* table) : comobj_t(table, windows::handle_type::directdraw) {}
    void on_close() override { ++closes; }
    int closes = 0;
};

class ComObjects : public dispatch_rig_t {
protected:
    // The process's COM rows: a copy of the bound table.
    std::vector<api_export_t> com_rows;

    // The rig may have failed or skipped, leaving no process to build on. Handlers are bound
    // before the rows are copied so the copy carries them. The stubs are built from this same
    // copy, so an index found by com_index is also the row's offset in the process's stub and
    // vtable blocks.
    void SetUp() override {
        dispatch_rig_t::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        windows::bind_all_export_handlers();
        com_rows.assign(windows::export_rows(windows::export_table_id_t::com).begin(),
                        windows::export_rows(windows::export_table_id_t::com).end());
        windows::build_com_stubs(*process, com_rows);
    }

    // The handle table takes ownership; the raw pointer handed back stays usable only while that
    // handle (or another pin on the object) is open.
    uint32_t new_object(test_com_t** object = nullptr) {
        auto made = std::make_unique<test_com_t>(&machine->handles);
        if (object) *object = made.get();
        return machine->handles.allocate(std::move(made));
    }
    // Scans in table order: header tracks the latest header row named interface_name, and the
    // first later row named method returns. Starting header at size() makes header < i false until
    // the header is seen. The scan never resets at the next header, so a method missing from the
    // named interface can match in a later one. On no match a test failure is added and 0 is
    // returned.
    size_t com_index(const char* interface_name, const char* method) const {
        size_t header = com_rows.size();
        for (size_t i = 0; i < com_rows.size(); ++i) {
            if (com_rows[i].is_header() && std::string_view(com_rows[i].name) == interface_name) header = i;
            else if (header < i && std::string_view(com_rows[i].name) == method) return i;
        }
        ADD_FAILURE() << interface_name << "::" << method;
        return 0;
    }
    // AddRef as the guest calls it: through the method's COM stub number.
    uint32_t guest_addref(uint32_t p) {
        // regs[4] is set below stack_top before the this pointer is pushed. The stub number is
        // 0x8000 plus the row index, the same number the stubs encode, and the new count is read
        // from regs[0].
        cpu().regs[4] = stack_top - 16;
        push_call({p});
        windows::dispatch_api_call(*process, uint16_t(0x8000 + com_index("IDirectDraw", "IDD_AddRef")));
        return cpu().regs[0];
    }
    std::vector<uint8_t> bytes_at(uint32_t address, uint32_t count) {
        std::vector<uint8_t> out(count);
        cpu().read_linear(out.data(), address, count);
        return out;
    }
    windows::heap_t& heap() { return *process->process_heap; }
};

// --- Stubs and vtables -------------------------------------------------------------------

TEST_F(ComObjects, VtablesFollowTheirHeaders) {
    EXPECT_EQ(process->com_rows.size(), com_rows.size());
    // The first interface's vtable is the entry after its header row (row 0).
    EXPECT_EQ(process->com_interfaces.at("IDirectDraw"), process->com_vtable_block + 4);
    EXPECT_EQ(process->com_interfaces.at("IDirectDraw2"),
              process->com_vtable_block + 4 * uint32_t(com_index("IDirectDraw2", "IDD_QueryInterface")));
    // Each entry holds its method's stub.
    for (const char* method : {"IDD_QueryInterface", "IDD_AddRef", "IDD_Release", "IDD_SetDisplayMode"}) {
        SCOPED_TRACE(method);
        const size_t index = com_index("IDirectDraw", method);
        // Vtable entries are 4 bytes and stubs 8 bytes per row, both indexed by the row, so entry
        // i holds stub_block + 8 * i.
        EXPECT_EQ(cpu().read_linear32(process->com_vtable_block + 4 * uint32_t(index)),
                  process->com_stub_block + 8 * uint32_t(index));
    }
    EXPECT_EQ(process->com_interfaces.size(), 44u);
}

TEST_F(ComObjects, StubsReturnWithTheirSlots) {
    struct case_t {
        const char* method;
        uint8_t bytes;
    };
    // QueryInterface (this, riid, out) 3 slots; AddRef (this) 1 slot, also
    // where the table gives it none; Release (this) 1; SetDisplayMode (this,
    // width, height, bits) 4.
    for (const case_t& c : {case_t{"IDD_QueryInterface", 0x0C}, case_t{"IDD_AddRef", 0x04}, case_t{"IDD_Release", 0x04},
                            case_t{"IDD_SetDisplayMode", 0x10}}) {
        SCOPED_TRACE(c.method);
        const size_t index = com_index("IDirectDraw", c.method);
        const uint16_t n = uint16_t(0x8000 + index);
        // Each stub is 0F 0B (the x86 UD2 opcode), the stub number as 16 bits little-endian, then
        // C2 with the argument bytes as a 16-bit immediate (ret n), 4 bytes per slot. For example,
        // row 5 gives n = 0x8005, stored as 05 80.
        EXPECT_EQ(bytes_at(process->com_stub_block + 8 * uint32_t(index), 7),
                  (std::vector<uint8_t>{0x0F, 0x0B, uint8_t(n), uint8_t(n >> 8), 0xC2, c.bytes, 0x00}));
    }
}

// Matching by "AddRef" or the "_AddRef" suffix finds every AddRef row; each must carry the one
// shared typed handler with a single argument slot, and no other row may carry it.
TEST(ComAddRefBinding, EveryAddRefRowGetsTheSharedHandler) {
    windows::bind_all_export_handlers();
    const windows::api_handler_t shared = typed_handler("AddRef", windows::export_table_id_t::com);
    size_t addrefs = 0;
    for (const api_export_t& row : windows::export_rows(windows::export_table_id_t::com)) {
        const std::string_view name = row.name;
        const bool addref = !row.is_header() && (name == "AddRef" || name.ends_with("_AddRef"));
        if (addref) {
            ++addrefs;
            EXPECT_EQ(row.handler, shared) << row.name;
            EXPECT_EQ(row.arg_size, 1) << row.name;
        } else if (!row.is_header()) {
            EXPECT_NE(row.handler, shared) << row.name;
        }
    }
    // One per interface; IDirectDrawGammaControl's is named plain "AddRef".
    EXPECT_EQ(addrefs, 44u);
}

// --- Interface objects -------------------------------------------------------------------------

TEST_F(ComObjects, CreateWritesTheInterfaceObject) {
    // The interface object is three words: the interface's vtable, the object's handle, and the
    // value passed last; com_object_handle reads the handle word, and a null pointer gives 0.
    const uint32_t handle = new_object();
    const uint32_t out = 0x402200;
    const uint32_t p = windows::create_com_interface(*process, out, "IDirectDraw2", handle, 2);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(cpu().read_linear32(out), p);
    EXPECT_EQ(cpu().read_linear32(p), process->com_interfaces.at("IDirectDraw2"));
    EXPECT_EQ(cpu().read_linear32(p + 4), handle);
    EXPECT_EQ(cpu().read_linear32(p + 8), 2u);
    EXPECT_EQ(windows::com_object_handle(*process, p), handle);
    EXPECT_EQ(windows::com_object_handle(*process, 0), 0u);
    uint32_t usable = 0;
    // The object lives in a process-heap block of at least 12 bytes, which is what the release
    // tests later check for being freed.
    EXPECT_TRUE(heap().usable_size(p, usable));
    EXPECT_GE(usable, 12u);
    // Without an out pointer only the address is returned.
    const uint32_t q = windows::create_com_interface(*process, 0, "IDirectDraw", new_object(), 1);
    EXPECT_NE(q, 0u);
    EXPECT_NE(q, p);
}

TEST_F(ComObjects, UnknownInterfaceStopsTheMachine) {
    const uint32_t handle = new_object();
    // thrown runs the call and returns the message it raised; an unknown interface name stops both
    // create and query before anything is allocated.
    EXPECT_EQ(thrown([&] { windows::create_com_interface(*process, 0, "IDoesNotExist", handle, 1); }),
              "Unable to find COM class IDoesNotExist\n");
    EXPECT_EQ(thrown([&] { windows::query_com_interface(*process, 0, "IDoesNotExist", handle, 1); }),
              "Unable to find COM class IDoesNotExist\n");
}

TEST_F(ComObjects, ExhaustedHeapGivesNoInterface) {
    // A process heap that cannot grow, filled up.
    windows::guest_block_t block(*process, 0x1000);
    // Swaps in a 0x1000-byte heap owned by the handle table, then disables growth and allocates
    // 8-byte blocks until alloc returns 0, so nothing remains for the 12-byte interface object.
    const uint32_t small = machine->handles.allocate(std::make_unique<windows::heap_t>(&machine->handles, std::move(block)));
    process->process_heap = windows::live_handle_t<windows::heap_t>(&machine->handles, small);
    heap().growable = 0;
    while (heap().alloc(8) != 0) {
    }
    const uint32_t out = 0x402200;
    // The 0xEEEEEEEE marker shows that a failed create or query leaves the out pointer unwritten.
    cpu().write_linear32(out, 0xEEEEEEEE);
    EXPECT_EQ(windows::create_com_interface(*process, out, "IDirectDraw", new_object(), 1), 0u);
    EXPECT_EQ(windows::query_com_interface(*process, out, "IDirectDraw", new_object(), 1), 0u);
    EXPECT_EQ(cpu().read_linear32(out), 0xEEEEEEEEu);
}

TEST_F(ComObjects, AddRefTwiceThenReleaseThreeTimes) {
    test_com_t* object = nullptr;
    const uint32_t p = windows::create_com_interface(*process, 0, "IDirectDraw", new_object(&object), 1);
    ASSERT_NE(p, 0u);
    // Creating the object counts as one pin, and each guest AddRef returns the new count: 1 to 2,
    // then 2 to 3.
    EXPECT_EQ(guest_addref(p), 2u);
    EXPECT_EQ(guest_addref(p), 3u);
    EXPECT_EQ(object->pins, 3);

    int actions = 0;
    const std::function<void()> action = [&] { ++actions; };
    uint32_t usable = 0;
    // Release returns true only for the release that frees the interface; the earlier two just
    // drop pins from 3 to 1 and leave the block live.
    EXPECT_FALSE(windows::release_com_object(*process, p, action));
    EXPECT_FALSE(windows::release_com_object(*process, p, action));
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(object->pins, 1);
    EXPECT_TRUE(heap().usable_size(p, usable));
    EXPECT_EQ(object->closes, 0);
    // The last one runs the final action before the object closes.
    bool open_during_action = false;
    EXPECT_TRUE(windows::release_com_object(*process, p, [&] {
        ++actions;
        open_during_action = object->closes == 0;
    }));
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(open_during_action);
    EXPECT_FALSE(heap().usable_size(p, usable));
    // The freed interface names no object any more.
    EXPECT_EQ(cpu().read_linear32(p + 4), 0u);
    // After the free, the handle word reads 0, so both a further Release and AddRef find no
    // object: false and 0, and the action does not run.
    EXPECT_FALSE(windows::release_com_object(*process, p, action));
    EXPECT_EQ(guest_addref(p), 0u);
    EXPECT_EQ(actions, 1);
}

TEST_F(ComObjects, SecondReleaseOfAFreedInterfaceSparesAReusedSlot) {
    const uint32_t first = new_object();
    const uint32_t p = windows::create_com_interface(*process, 0, "IDirectDraw", first, 1);
    ASSERT_TRUE(windows::release_com_object(*process, p, {}));
    // A long-running game reuses the slot for a new object: same handle value.
    auto& free_slots = machine->handles.free_slots;
    // Moving the freed slot to the front of free_slots makes the next allocate reuse it, and the
    // ASSERT_EQ shows the new object gets the very same handle value.
    auto slot = std::find(free_slots.begin(), free_slots.end(), uint32_t(windows::handle_table_t::slot_of(first)));
    ASSERT_NE(slot, free_slots.end());
    const uint32_t reused = *slot;
    free_slots.erase(slot);
    free_slots.push_front(reused);
    test_com_t* other = nullptr;
    ASSERT_EQ(new_object(&other), first);
    // The stale pointer's handle word was cleared, so the other object keeps its pin.
    EXPECT_FALSE(windows::release_com_object(*process, p, {}));
    EXPECT_EQ(other->pins, 1);
    EXPECT_EQ(other->closes, 0);
}

TEST_F(ComObjects, PermanentObjectsIgnoreAddRef) {
    test_com_t* object = nullptr;
    const uint32_t p = windows::create_com_interface(*process, 0, "IDirectDraw", new_object(&object), 1);
    // With pins at pins_closing, AddRef reports 1 and leaves the count untouched; a null interface
    // gives 0 from AddRef and false from Release.
    object->pins = windows::pins_closing;
    EXPECT_EQ(guest_addref(p), 1u);
    EXPECT_EQ(object->pins, windows::pins_closing);
    EXPECT_EQ(windows::addref_com_object(*process, 0), 0u);
    EXPECT_FALSE(windows::release_com_object(*process, 0, {}));
}

TEST_F(ComObjects, QueryInterfaceHoldsAHandleOfItsOwn) {
    test_com_t* object = nullptr;
    const uint32_t handle = new_object(&object);
    const uint32_t p = windows::create_com_interface(*process, 0, "IDirectDraw", handle, 1);
    const uint32_t out = 0x402200;
    // Query opens a second handle to the same object, so each interface holds its own pin and the
    // count reaches 2.
    const uint32_t q = windows::query_com_interface(*process, out, "IDirectDraw2", handle, 2);
    ASSERT_NE(q, 0u);
    EXPECT_EQ(cpu().read_linear32(out), q);
    const uint32_t second = windows::com_object_handle(*process, q);
    EXPECT_NE(second, handle);
    EXPECT_EQ(machine->handles.lookup(second), object);
    EXPECT_EQ(cpu().read_linear32(q), process->com_interfaces.at("IDirectDraw2"));
    EXPECT_EQ(cpu().read_linear32(q + 8), 2u);
    EXPECT_EQ(object->pins, 2);
    // Each Release closes its own handle; the last one frees the object's block.
    EXPECT_FALSE(windows::release_com_object(*process, p, {}));
    EXPECT_EQ(object->pins, 1);
    EXPECT_EQ(object->closes, 0);
    EXPECT_TRUE(windows::release_com_object(*process, q, {}));
    EXPECT_EQ(machine->handles.lookup(second), nullptr);
}

TEST(GuidToString, ElevenFieldsInBraces) {
    struct case_t {
        windows::guid_t guid;
        const char* text;
    };
    // Each field is printed with 0x in lowercase hex, zero-padded to its size: 8 digits, then 4,
    // 4, then eight 2-digit bytes.
    const case_t cases[] = {
        {{1, 0xAB, 0, {0x0A, 0, 0, 0, 0, 0, 0, 0}}, "{0x00000001,0x00ab,0x0000,0x0a,0x00,0x00,0x00,0x00,0x00,0x00,0x00}"},
        // IID_IDirectDraw {6C14DB80-A733-11CE-A521-0020AF0BE560}.
        {{0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}},
         "{0x6c14db80,0xa733,0x11ce,0xa5,0x21,0x00,0x20,0xaf,0x0b,0xe5,0x60}"},
        {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         "{0xffffffff,0xffff,0xffff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff}"},
    };
    for (const case_t& c : cases) EXPECT_EQ(windows::guid_to_string(c.guid), c.text);
}

} // namespace

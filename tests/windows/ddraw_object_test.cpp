// The DirectX method handlers, guest interface objects and the DirectDraw
// object, in a headless process with a hand-made desktop: calls through the
// real COM stubs and vtables (stack and EAX after the stub's return, rows
// without a handler, AddRef, the shared Release, the reference clock),
// pointer resolution, and the DirectDraw methods against values written by
// hand (window placement, display modes, video memory, capabilities), with
// the mends: null out pointers and exhausted heaps or handle tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/windows/desktop_rig.h"
#include "windows/core/api_stubs.h"
#include "windows/core/com_objects.h"
#include "windows/core/exports/typed_exports.h"
#include "windows/core/guest_calls.h"
#include "windows/core/handler_registry.h"
#include "windows/core/heap.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/dsound_api.h"
#include "windows/directx/guest_com.h"
#include "windows/user/window.h"

namespace {

using windows::api_export_t;
using windows::directdraw_t;
using windows::live_handle_t;
using windows::wnd_t;

constexpr uint32_t dd_ok = 0;
constexpr uint32_t invalid_object = 0x88760082;
constexpr uint32_t no_exclusive_mode = 0x887600E1;
constexpr uint32_t unsupported_mode = 0x8876024E;
constexpr uint32_t invalid_arg = 0x80070057;
constexpr uint32_t out_of_memory = 0x8007000E;

// Guest addresses in the rig's image: a spin loop the stubs return to, an
// out dword and a scratch area.
constexpr uint32_t spin = 0x401234;
constexpr uint32_t out_slot = 0x402200;
constexpr uint32_t scratch = 0x402400;

// A COM object of any DirectX type, standing in for objects other helpers make.
class stand_in_t : public windows::comobj_t {
public:
    stand_in_t(windows::handle_table_t* table, uint8_t type) : comobj_t(table, type) {}
};

class DirectDrawObject : public desktop_test::desktop_rig_t {
protected:
    void SetUp() override {
        desktop_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        // JMP $ where the stubs return.
        const uint8_t loop[] = {0xEB, 0xFE};
        cpu().write_linear(spin, loop, sizeof loop);
    }

    uint32_t create(const char* interface_name = "IDirectDraw", uint32_t version = 1) {
        const live_handle_t<directdraw_t> made = windows::make_directdraw(machine->handles);
        EXPECT_TRUE(made);
        EXPECT_EQ(made->pins, 1);
        return windows::create_com_interface(*process, 0, interface_name, made.handle, version);
    }
    uint32_t create_with(uint32_t (*creator)(windows::windows_process_t&, uint32_t, uint32_t, uint32_t)) {
        EXPECT_EQ(creator(*process, 0, out_slot, 0), dd_ok);
        return cpu().read_linear32(out_slot);
    }
    live_handle_t<directdraw_t> object(uint32_t p) { return windows::resolve_com<directdraw_t>(*process, p); }
    void write_guid(uint32_t address, const windows::guid_t& guid) {
        windows::write_guid(*process, address, guid);
    }
    size_t objects_of_type(uint8_t type) {
        size_t n = 0;
        for (const auto& slot : machine->handles.slots)
            if (slot.object && slot.object->type == type) ++n;
        return n;
    }

    // A method call as the guest makes it: the arguments and the return
    // address pushed, then the vtable's entry run until the stub returns.
    uint32_t call_method(uint32_t p, uint32_t slot, std::initializer_list<uint32_t> args,
                         uint32_t* esp_after = nullptr) {
        cpu().regs[4] = stack_top - 64;
        const uint32_t esp_before = cpu().regs[4];
        std::vector<uint32_t> values{p};
        values.insert(values.end(), args);
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            push32(*it);
        push32(spin);
        cpu().eip = cpu().read_linear32(cpu().read_linear32(p) + 4 * slot);
        cpu().update_dispatch();
        EXPECT_TRUE(run_until(spin, 8));
        if (esp_after) *esp_after = cpu().regs[4];
        EXPECT_EQ(cpu().regs[4], esp_before) << "slot " << slot;
        return cpu().regs[0];
    }
    // Through the dispatcher only, as the stub's custom opcode does.
    uint32_t dispatch(const char* interface_name, const char* method, std::initializer_list<uint32_t> args) {
        cpu().regs[4] = stack_top - 64;
        push_call(args, spin);
        windows::dispatch_api_call(*process, uint16_t(0x8000 + com_index(interface_name, method)));
        return cpu().regs[0];
    }
    size_t com_index(const char* interface_name, const char* method) const {
        const std::span<const api_export_t> rows = process->com_rows;
        size_t header = rows.size();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].is_header())
                header = std::string_view(rows[i].name) == interface_name ? i : rows.size();
            else if (header < i && std::string_view(rows[i].name) == method)
                return i;
        }
        ADD_FAILURE() << interface_name << "::" << method;
        return 0;
    }
    // A process heap of one page that cannot grow, filled up.
    void exhaust_heap() {
        windows::guest_block_t block(*process, 0x1000);
        const uint32_t small =
            machine->handles.allocate(std::make_unique<windows::heap_t>(&machine->handles, std::move(block)));
        process->process_heap = live_handle_t<windows::heap_t>(&machine->handles, small);
        process->process_heap->growable = 0;
        while (process->process_heap->alloc(8) != 0) {
        }
    }
};

// IDirectDraw's vtable slots in their published order.
constexpr uint32_t slot_add_ref = 1;
constexpr uint32_t slot_release = 2;
constexpr uint32_t slot_get_monitor_frequency = 15;
constexpr uint32_t slot_set_cooperative_level = 20;
constexpr uint32_t slot_set_display_mode = 21;

// --- The handlers and their rows ----------------------------------------------------------

TEST(DirectXHandlerRows, EveryBoundRowReadsWhatItsStubRemoves) {
    windows::bind_all_export_handlers();
    struct shape_t {
        std::string handler_name;
        unsigned slots;
    };
    size_t com_rows = 0;
    for (const windows::export_table_id_t id : {windows::export_table_id_t::com, windows::export_table_id_t::win32}) {
        // Every COM handler; in the Win32 table, those of the DirectX DLLs.
        std::set<std::string> directx_dll_handlers;
        for (const char* dll : {"ddraw.dll", "dsound.dll", "dinput.dll", "dsetup.dll", "dplayx.dll"})
            for (const api_export_t& row : windows::find_export_module(id, dll).rows)
                if (row.handler_name) directx_dll_handlers.insert(row.handler_name);
        std::vector<shape_t> shapes;
        for (const windows::typed_export_t& entry : windows::typed_exports(id))
            if (id == windows::export_table_id_t::com || directx_dll_handlers.count(entry.handler_name))
                shapes.push_back({entry.handler_name, entry.reads});
        for (const shape_t& shape : shapes) {
            size_t rows = 0;
            for (const api_export_t& row : windows::export_rows(id)) {
                if (!row.handler_name || row.handler_name != shape.handler_name) continue;
                ++rows;
                EXPECT_NE(row.handler, nullptr) << row.name;
                EXPECT_EQ(row.arg_size, shape.slots) << row.name;
            }
            EXPECT_GT(rows, 0u) << shape.handler_name;
            if (id == windows::export_table_id_t::com) com_rows += rows;
        }
    }
    // The DirectDraw object's own rows: twelve
    // in IDirectDraw, thirteen in IDirectDraw2 (its GetDisplayMode takes
    // IDirectDraw's handler), twelve in IDirectDraw4 and twelve in
    // IDirectDraw7 (its GetAvailableVidMem takes IDirectDraw4's); then eleven
    // Release rows, GetTime and InitializeConnection. Then the surface
    // rows: thirteen methods in all five surface interfaces (65), seven in
    // three of them (21), GetSurfaceDesc and Lock of IDirectDrawSurface4 and
    // 7 (4), CreateSurface (4) and CreatePalette (4) of the DirectDraw
    // interfaces, BltFast, three gamma-control, two palette and one clipper
    // row (7), GetDC and ReleaseDC of the five surface interfaces (10); then
    // the DirectSound rows: five of IDirectSound, seventeen of
    // IDirectSoundBuffer and SetNotificationPositions. Then Direct3D: 3, 4, 4
    // and 4 rows of IDirect3D to IDirect3D7, 7, 11, 13 and 16 of the four
    // device interfaces, 4 of the execute buffer, 2 of each texture and
    // material interface, 4 of the viewport and 4 of the vertex buffer. Then
    // geometry: DrawPrimitive and DrawIndexedPrimitive of three device
    // interfaces (6), the strided form of two (2), the VB form and Execute.
    // Then the DirectInput, DirectMusic and DirectPlay rows, counted in
    // dinput_devices_test.cpp, and the AddRef rows, one per interface (44).
    EXPECT_EQ(com_rows, 12u + 13 + 12 + 12 + 11 + 1 + 1 + 65 + 21 + 4 + 4 + 4 + 7 + 10 + 5 + 17 + 1 + 3 + 4 +
                            4 + 4 + 7 + 11 + 13 + 16 + 4 + 2 + 2 + 2 + 2 + 4 + 4 + 6 + 2 + 1 + 1 +
                            (2 + 11 + 13 + 5 + 3 + 2 + 1 + 2 + 4 + 1 + 1 + 2 + 3 + 3) + 44);
}

TEST_F(DirectDrawObject, ServedCallsReturnPastTheirArgumentsWithTheResultInEax) {
    const uint32_t dd = create();
    const uint32_t dd2 = create("IDirectDraw2", 2);
    struct case_t {
        const char* what;
        uint32_t p;
        uint32_t slot;
        std::initializer_list<uint32_t> args;
        uint32_t result;
    };
    const case_t cases[] = {
        {"GetMonitorFrequency", dd, slot_get_monitor_frequency, {out_slot}, dd_ok},
        // IDirectDraw2's six-slot form, before any exclusive level.
        {"SetDisplayMode2", dd2, slot_set_display_mode, {640, 480, 16, 75, 0}, no_exclusive_mode},
        {"SetDisplayMode", dd, slot_set_display_mode, {640, 480, 16}, no_exclusive_mode},
        {"SetCooperativeLevel", dd, slot_set_cooperative_level, {0, 8}, invalid_object},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call_method(c.p, c.slot, c.args), c.result);
    }
    EXPECT_EQ(cpu().read_linear32(out_slot), 60u);
}

TEST_F(DirectDrawObject, RowsWithoutAHandlerStopWithTheirName) {
    const uint32_t dd4 = create("IDirectDraw4", 4);
    EXPECT_EQ(thrown([&] {
                  dispatch("IDirectDraw4", "IDD4_GetDisplayMode", {dd4, scratch});
              }),
              "Unimplemented call: IDD4_GetDisplayMode (called from T.EXE:401234h)\n");
    // IDirectDraw2's GetDisplayMode serves as IDirectDraw's.
    EXPECT_EQ(dispatch("IDirectDraw2", "IDD_GetDisplayMode", {create("IDirectDraw2", 2), scratch}), dd_ok);
    EXPECT_EQ(cpu().read_linear32(scratch), 108u);
}

// Mend: AddRef used to have no handler and stopped the machine. Every
// DirectX AddRef now adds a pin and answers the count, and the object lives
// until its last pin goes.
TEST_F(DirectDrawObject, AddRefAddsPinsThatReleaseTakesAway) {
    const uint32_t dd = create();
    const uint32_t dd7 = create("IDirectDraw7", 7);
    EXPECT_EQ(call_method(dd, slot_add_ref, {}), 2u);
    EXPECT_EQ(call_method(dd, slot_add_ref, {}), 3u);
    EXPECT_EQ(call_method(dd7, slot_add_ref, {}), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call_method(dd, slot_release, {}), dd_ok);
        EXPECT_TRUE(object(dd)) << i;
    }
    EXPECT_EQ(call_method(dd, slot_release, {}), dd_ok);
    EXPECT_FALSE(object(dd));
    EXPECT_TRUE(object(dd7));
}

TEST_F(DirectDrawObject, SharedReleaseAnswersZeroForEveryPointer) {
    auto made = std::make_unique<stand_in_t>(&machine->handles, windows::handle_type::direct3d);
    const uint32_t handle = machine->handles.allocate(std::move(made));
    const uint32_t p = windows::create_com_interface(*process, 0, "IDirect3D", handle, 1);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(dispatch("IDirect3D", "ID3_Release", {p}), 0u);
    EXPECT_EQ(machine->handles.lookup(handle), nullptr);
    // The freed pointer, a null pointer and a pointer to no object.
    cpu().write_linear32(scratch + 4, 0xC00 + 4 * 4000);
    for (const uint32_t q : {p, 0u, scratch}) {
        SCOPED_TRACE(q);
        cpu().regs[0] = 0xEEEEEEEE;
        EXPECT_EQ(dispatch("IDirect3D7", "ID3_Release", {q}), 0u);
    }
}

TEST_F(DirectDrawObject, ReferenceClockCountsHundredNanosecondUnits) {
    // The headless host's clock counts nanoseconds.
    host->set_now(123'456'789'012);
    cpu().write_linear32(scratch, 0xEEEEEEEE);
    cpu().write_linear32(scratch + 4, 0xEEEEEEEE);
    cpu().write_linear32(scratch + 8, 0xEEEEEEEE);
    EXPECT_EQ(dispatch("IReferenceClock", "IRC_GetTime", {0, scratch}), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), 1'234'567'890u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 0xEEEEEEEEu);
    // Past 2^32 units the high dword counts: 500 s.
    host->set_now(500'000'000'000);
    EXPECT_EQ(dispatch("IReferenceClock", "IRC_GetTime", {scratch, scratch}), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), uint32_t(5'000'000'000ull));
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 1u);
    // A null pointer is refused, not written through.
    EXPECT_EQ(dispatch("IReferenceClock", "IRC_GetTime", {0, 0}), invalid_arg);
}

TEST_F(DirectDrawObject, InitializeConnectionIsNeverAvailable) {
    for (const uint32_t arg : {0u, scratch, 0xFFFFFFFFu})
        EXPECT_EQ(dispatch("IDirectPlay3", "IDP3_InitializeConnection", {arg, arg, arg}), 0x887700FAu);
}

// --- Resolving interface pointers -------------------------------------------------------------

TEST_F(DirectDrawObject, PointersResolveByHandleAndType) {
    const uint32_t dd = create();
    // Null, an object of another type (a surface given as IDirectDraw), a
    // handle past the table.
    EXPECT_FALSE(object(0));
    const uint32_t surface_handle = machine->handles.allocate(
        std::make_unique<stand_in_t>(&machine->handles, windows::handle_type::dd_surface));
    const uint32_t surface =
        windows::create_com_interface(*process, 0, "IDirectDrawSurface", surface_handle, 1);
    EXPECT_FALSE(object(surface));
    EXPECT_EQ(windows::IDD_Release(*process, surface), invalid_object);
    EXPECT_TRUE(machine->handles.lookup(surface_handle));
    cpu().write_linear32(scratch + 4, 0xFFFF);
    EXPECT_FALSE(object(scratch));
    // Two QueryInterface results: their own blocks and handles, one object.
    write_guid(scratch + 16, windows::iid::direct_draw2);
    ASSERT_EQ(windows::IDD_QueryInterface(*process, dd, scratch + 16, out_slot), dd_ok);
    const uint32_t a = cpu().read_linear32(out_slot);
    ASSERT_EQ(windows::IDD_QueryInterface(*process, dd, scratch + 16, out_slot), dd_ok);
    const uint32_t b = cpu().read_linear32(out_slot);
    EXPECT_NE(a, b);
    EXPECT_NE(windows::com_object_handle(*process, a), windows::com_object_handle(*process, b));
    EXPECT_EQ(object(a).get(), object(dd).get());
    EXPECT_EQ(object(b).get(), object(dd).get());
    EXPECT_EQ(cpu().read_linear32(a + 8), 2u);
    // The process bits of a handle play no part.
    cpu().write_linear32(scratch + 4, windows::com_object_handle(*process, dd) + (7u << 20));
    EXPECT_EQ(object(scratch).get(), object(dd).get());
}

TEST_F(DirectDrawObject, AStalePointerFindsTheObjectThatTookItsSlot) {
    const uint32_t dd = create();
    const uint32_t handle = windows::com_object_handle(*process, dd);
    // A copy of the block, as a guest might have kept it.
    cpu().write_linear32(scratch + 4, handle);
    EXPECT_EQ(windows::IDD_Release(*process, dd), dd_ok);
    EXPECT_FALSE(object(scratch));
    // The freed slot goes to the next object made, of the same type.
    std::deque<uint32_t>& free_slots = machine->handles.free_slots;
    const uint32_t slot = uint32_t(windows::handle_table_t::slot_of(handle));
    const auto queued = std::find(free_slots.begin(), free_slots.end(), slot);
    ASSERT_NE(queued, free_slots.end());
    free_slots.erase(queued);
    free_slots.push_front(slot);
    const uint32_t again = create();
    ASSERT_EQ(windows::com_object_handle(*process, again) & 0xFFFF, handle & 0xFFFF);
    EXPECT_EQ(object(scratch).get(), object(again).get());
}

// --- The DirectDraw object --------------------------------------------------------------------

TEST_F(DirectDrawObject, CreatorsGiveEachVersionItsInterface) {
    const uint32_t dd = create_with(&windows::DirectDrawCreate);
    EXPECT_EQ(cpu().read_linear32(dd), process->com_interfaces.at("IDirectDraw"));
    EXPECT_EQ(cpu().read_linear32(dd + 8), 1u);
    struct case_t {
        windows::guid_t iid;
        const char* name;
        uint32_t version;
    };
    for (const case_t& c : {case_t{windows::iid::direct_draw7, "IDirectDraw7", 7},
                            case_t{windows::iid::direct_draw4, "IDirectDraw4", 4},
                            case_t{windows::iid::direct_draw2, "IDirectDraw2", 2},
                            case_t{windows::iid::direct_draw, "IDirectDraw", 1}}) {
        SCOPED_TRACE(c.name);
        write_guid(scratch, c.iid);
        ASSERT_EQ(windows::DirectDrawCreateEx(*process, 0, out_slot, scratch, 0), dd_ok);
        const uint32_t p = cpu().read_linear32(out_slot);
        EXPECT_EQ(cpu().read_linear32(p), process->com_interfaces.at(c.name));
        EXPECT_EQ(cpu().read_linear32(p + 8), c.version);
        EXPECT_TRUE(object(p));
    }
}

TEST_F(DirectDrawObject, UnknownInterfacesStopTheMachine) {
    const uint32_t dd = create();
    write_guid(scratch, windows::iid::direct_draw7);
    EXPECT_EQ(thrown([&] { windows::IDD_QueryInterface(*process, dd, scratch, out_slot); }),
              "Unsupported interface {0x15e65ec0,0x3b9c,0x11d2,0xb9,0x2f,0x00,0x60,0x97,0x97,0xea,0x5b} in "
              "IDirectDraw::QueryInterface\n");
    write_guid(scratch, windows::iid::direct3d);
    EXPECT_EQ(thrown([&] { windows::DirectDrawCreateEx(*process, 0, out_slot, scratch, 0); }),
              "DirectDrawCreateEx called with unknown IID "
              "{0x3bba0080,0x2421,0x11cf,0xa3,0x1a,0x00,0xaa,0x00,0xb9,0x33,0x56}\n");
}

TEST_F(DirectDrawObject, ExclusiveFullscreenCoversTheDisplayAndLinksTheWindow) {
    const uint32_t dd = create();
    const uint32_t w =
        make(desktop_test::ws_popup | desktop_test::ws_visible, desktop, 10, 20, 300, 200, {0, 0, 300, 200});
    const uint32_t hidden = make(desktop_test::ws_popup, desktop, 10, 20, 300, 200, {0, 0, 300, 200});
    EXPECT_EQ(windows::IDD_SetCooperativeLevel(*process, dd, 0, 8), invalid_object);
    EXPECT_EQ(windows::IDD_SetCooperativeLevel(*process, dd, w, 0x10), invalid_object);
    EXPECT_EQ(windows::IDD_SetCooperativeLevel(*process, 0, w, 8), invalid_object);
    EXPECT_EQ(window(w).x, 10);

    // A hidden window stays where it is.
    EXPECT_EQ(windows::IDD_SetCooperativeLevel(*process, dd, hidden, 0x11), dd_ok);
    EXPECT_EQ(window(hidden).x, 10);
    // DDSCL_FPUSETUP and DDSCL_FPUPRESERVE are kept for Direct3D.
    EXPECT_EQ(windows::IDD_SetCooperativeLevel(*process, dd, w, 0x11 | 0x800 | 0x1000), dd_ok);
    EXPECT_EQ(window(w).x, 0);
    EXPECT_EQ(window(w).y, 0);
    EXPECT_EQ(window(w).width, 640);
    EXPECT_EQ(window(w).height, 480);
    EXPECT_EQ(window(w).client.right, 640);
    EXPECT_EQ(process->directx_state->fpu_setup, 1u);
    EXPECT_EQ(process->directx_state->fpu_preserve, 1u);
    EXPECT_EQ(window(w).directdraw.get(), object(dd).get());
    EXPECT_EQ(window(hidden).directdraw.get(), nullptr);
    EXPECT_EQ(object(dd)->gdi_shown, 0);
    EXPECT_EQ(object(dd)->cooperative_flags, 0x1811u);

    // A mode of the table: the machine takes it, the window follows.
    EXPECT_EQ(windows::IDD_SetDisplayMode(*process, dd, 640, 480, 24), unsupported_mode);
    EXPECT_EQ(windows::IDD_SetDisplayMode(*process, dd, 800, 600, 16), dd_ok);
    EXPECT_EQ(machine->display_mode, (windows::display_mode_t{800, 600, 16, 60}));
    EXPECT_EQ(window(w).width, 800);
    EXPECT_EQ(window(w).height, 600);
    EXPECT_EQ(windows::IDD_GetDisplayMode(*process, dd, scratch), dd_ok);
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 800u);
    EXPECT_EQ(cpu().read_linear32(scratch + 16), 1600u);

    // Back to the normal level: the GDI screen shows, the level keeps no
    // FPU flags it was not given.
    EXPECT_EQ(windows::IDD_SetCooperativeLevel(*process, dd, w, 8), dd_ok);
    EXPECT_EQ(object(dd)->gdi_shown, 1);
    EXPECT_EQ(process->directx_state->fpu_setup, 0u);
    EXPECT_EQ(windows::IDD_SetDisplayMode(*process, dd, 640, 480, 16), no_exclusive_mode);

    // The last Release unlinks both sides.
    EXPECT_EQ(windows::IDD_Release(*process, dd), dd_ok);
    EXPECT_EQ(window(w).directdraw.get(), nullptr);
    EXPECT_EQ(objects_of_type(windows::handle_type::directdraw), 0u);
}

// A cooperative window closed before its DirectDraw object lets go of the
// object; the object's last Release then takes both away.
TEST_F(DirectDrawObject, ClosingTheCooperativeWindowEndsTheCycleOfReferences) {
    const uint32_t dd = create();
    const uint32_t w = make(desktop_test::ws_popup, desktop, 0, 0, 640, 480, {0, 0, 640, 480});
    ASSERT_EQ(windows::IDD_SetCooperativeLevel(*process, dd, w, 8), dd_ok);
    wnd_t* closed = &window(w);
    machine->handles.close(w);
    EXPECT_EQ(closed->directdraw.get(), nullptr);
    EXPECT_EQ(object(dd)->window.get(), closed);
    const size_t windows_before = objects_of_type(windows::handle_type::wnd);
    EXPECT_EQ(windows::IDD_Release(*process, dd), dd_ok);
    EXPECT_EQ(objects_of_type(windows::handle_type::directdraw), 0u);
    EXPECT_EQ(objects_of_type(windows::handle_type::wnd), windows_before - 1);
}

TEST_F(DirectDrawObject, VideoMemoryAndCapabilities) {
    const uint32_t dd = create("IDirectDraw2", 2);
    // One 640 x 480 x 16 off-screen surface's worth of memory in use.
    object(dd)->surface_bytes = 1280 * 480;
    cpu().write_linear32(scratch, 0xEEEEEEEE);
    EXPECT_EQ(windows::IDD2_GetAvailableVidMem(*process, dd, 0, scratch, scratch + 4), dd_ok);
    EXPECT_EQ(cpu().read_linear32(scratch), 0x2000000u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 0x1F6A000u);
    EXPECT_EQ(windows::IDD2_GetAvailableVidMem(*process, dd, 0, 0, 0), dd_ok);

    // DirectX 5's 356-byte DDCAPS in both places; DirectX 1's 172 bytes.
    for (const uint32_t size : {356u, 172u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> fill(400, 0xEE);
        cpu().write_linear(scratch, fill.data(), 400);
        cpu().write_linear(scratch + 0x200, fill.data(), 400);
        cpu().write_linear32(scratch, size);
        cpu().write_linear32(scratch + 0x200, size);
        EXPECT_EQ(windows::IDD_GetCaps(*process, dd, scratch, scratch + 0x200), dd_ok);
        for (const uint32_t base : {scratch, scratch + 0x200}) {
            EXPECT_EQ(cpu().read_linear32(base), size);
            EXPECT_EQ(cpu().read_linear32(base + 4), 0x940804C1u);
            EXPECT_EQ(cpu().read_linear32(base + 56), 0x400u);
            EXPECT_EQ(cpu().read_linear32(base + 136), 1000u);
            EXPECT_EQ(cpu().read_linear32(base + 168), 0u);
            EXPECT_EQ(cpu().read_linear32(base + size), 0xEEEEEEEEu);
        }
    }
    cpu().write_linear32(scratch, 171);
    EXPECT_EQ(thrown([&] { windows::IDD_GetCaps(*process, dd, scratch, 0); }), "Invalid size of DDCAPS\n");
}

TEST_F(DirectDrawObject, ModeRecordsAndTheInformationBlock) {
    const uint32_t dd = create();
    const auto& modes = windows::ddraw_display_modes();
    EXPECT_EQ(modes.front(), (windows::display_mode_t{320, 200, 8, 60}));
    EXPECT_EQ(modes.back(), (windows::display_mode_t{1024, 768, 8, 60}));
    // A mode outside the table (the start-up 640 x 480 x 32 is inside; this
    // one is not) reports record 0.
    machine->display_mode = {720, 400, 32, 70};
    ASSERT_EQ(windows::IDD_GetDisplayMode(*process, dd, scratch), dd_ok);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 0x4102Fu);
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 320u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 200u);
    EXPECT_EQ(cpu().read_linear32(scratch + 76), 0x20u);
    EXPECT_EQ(cpu().read_linear32(scratch + 88), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 104), 0xC300u);
    // The block is built once: the driver GUID, the strings, 32-bit masks.
    const uint32_t block = process->directx_state->ddraw_info_block;
    ASSERT_NE(block, 0u);
    EXPECT_EQ(windows::build_ddraw_info_block(*process), block);
    EXPECT_EQ(cpu().read_linear32(block), 0u);
    EXPECT_EQ(windows::read_guid(*process, block + 4), windows::emulated_device_guid(1));
    EXPECT_EQ(windows::read_guest_cstring(*process, block + 20), "Emulated ddraw");
    EXPECT_EQ(windows::read_guest_cstring(*process, block + 36), "Emulated ddraw driver");
    const uint32_t mode8 = block + 68 + 108 * 8; // 640 x 480 x 32
    EXPECT_EQ(cpu().read_linear32(mode8 + 16), 2560u);
    EXPECT_EQ(cpu().read_linear32(mode8 + 88), 0xFF0000u);
    EXPECT_EQ(cpu().read_linear32(mode8 + 96), 0xFFu);
    EXPECT_EQ(cpu().read_linear32(mode8 + 104), 0xE200u);
}

// --- Mends: out pointers and memory -------------------------------------------------------------

// A null out pointer used to be written through; now it is refused with
// E_INVALIDARG and nothing is made.
TEST_F(DirectDrawObject, NullOutPointersAreRefusedAndNothingIsMade) {
    const uint32_t dd = create();
    write_guid(scratch, windows::iid::direct_draw2);
    const size_t before = objects_of_type(windows::handle_type::directdraw);
    EXPECT_EQ(windows::DirectDrawCreate(*process, 0, 0, 0), invalid_arg);
    EXPECT_EQ(windows::DirectDrawCreateEx(*process, 0, 0, scratch, 0), invalid_arg);
    EXPECT_EQ(windows::DirectDrawCreateEx(*process, 0, out_slot, 0, 0), invalid_arg);
    EXPECT_EQ(windows::IDD_QueryInterface(*process, dd, scratch, 0), invalid_arg);
    EXPECT_EQ(objects_of_type(windows::handle_type::directdraw), before);
    EXPECT_EQ(object(dd)->pins, 1);
    for (auto method : {&windows::IDD_GetDisplayMode, &windows::IDD_GetMonitorFrequency,
                        &windows::IDD_GetVerticalBlankStatus})
        EXPECT_EQ(method(*process, dd, 0), invalid_arg);
}

// The creators used to report success with a stale out pointer when the heap
// had no room for the interface block; now E_OUTOFMEMORY with the pointer 0,
// and the object made for it is gone again.
TEST_F(DirectDrawObject, AnExhaustedHeapGivesOutOfMemoryAndANullPointer) {
    const uint32_t dd = create();
    exhaust_heap();
    write_guid(scratch, windows::iid::direct_draw2);
    struct case_t {
        const char* what;
        std::function<uint32_t()> call;
    };
    const case_t cases[] = {
        {"DirectDrawCreate", [&] { return windows::DirectDrawCreate(*process, 0, out_slot, 0); }},
        {"DirectDrawCreateEx",
         [&] { return windows::DirectDrawCreateEx(*process, 0, out_slot, scratch, 0); }},
        {"QueryInterface", [&] { return windows::IDD_QueryInterface(*process, dd, scratch, out_slot); }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        cpu().write_linear32(out_slot, 0xEEEEEEEE);
        EXPECT_EQ(c.call(), out_of_memory);
        EXPECT_EQ(cpu().read_linear32(out_slot), 0u);
        EXPECT_EQ(objects_of_type(windows::handle_type::directdraw), 1u);
        EXPECT_EQ(object(dd)->pins, 1);
    }
    // The information block cannot be built either: the enumerations and
    // GetDisplayMode fail before calling anything or writing anything.
    cpu().write_linear32(scratch + 0x40, 0xEEEEEEEE);
    EXPECT_EQ(windows::IDD_EnumDisplayModes(*process, dd, 0, 0, 0, spin), out_of_memory);
    EXPECT_EQ(windows::IDD_GetDisplayMode(*process, dd, scratch + 0x40), out_of_memory);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x40), 0xEEEEEEEEu);
    EXPECT_EQ(windows::DirectDrawEnumerateA(*process, spin, 0), out_of_memory);
    EXPECT_EQ(windows::DirectDrawEnumerateExA(*process, spin, 0, 0), out_of_memory);
    EXPECT_EQ(windows::DirectSoundEnumerateA(*process, spin, 0), out_of_memory);
    EXPECT_EQ(process->directx_state->ddraw_info_block, 0u);
}

TEST_F(DirectDrawObject, AFullHandleTableGivesOutOfMemory) {
    // Fill every free slot.
    std::vector<uint32_t> fillers;
    for (;;) {
        const uint32_t h = machine->handles.allocate(
            std::make_unique<stand_in_t>(&machine->handles, windows::handle_type::dd_clipper));
        if (!h) break;
        fillers.push_back(h);
    }
    cpu().write_linear32(out_slot, 0xEEEEEEEE);
    EXPECT_EQ(windows::DirectDrawCreate(*process, 0, out_slot, 0), out_of_memory);
    EXPECT_EQ(cpu().read_linear32(out_slot), 0u);
    for (const uint32_t h : fillers)
        machine->handles.close(h);
}

} // namespace

// DirectInput's devices in a headless process with a hand-made desktop (the
// game window active in the foreground thread) and the DirectX objects' own
// window links: key records from the machine's key feed, the bounded queue
// and its sequence numbers, GetDeviceData's peek, flush and stride, the
// mouse's relative and absolute readings from the machine's retrace poll,
// the joystick's poll, properties, capabilities, data formats and the fatal
// stops; with the mends (window links cleared only when they name the
// device, data formats never reading the guest's object array). Expected
// values are worked by hand from the published layouts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/windows/desktop_rig.h"
#include "windows/core/api_stubs.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"
#include "windows/core/exports/typed_exports.h"
#include "windows/directx/dinput.h"
#include "windows/directx/directx_links.h"
#include "windows/directx/guest_com.h"

namespace {

using windows::di_device_t;
using windows::live_handle_t;

// The two HRESULTs that handlers hand back for refusals. The tests compare them with the raw
// uint32_t results, where 0 means success.
constexpr uint32_t invalid_arg = 0x80070057;
constexpr uint32_t no_interface = 0x80004002;

// Guest addresses in the rig's image.
constexpr uint32_t out_slot = 0x402200;
// Each slot leaves room for what is written there. The 16-byte GUID at 402240h ends at 402250h,
// before count_slot at 402260h. scratch lies past both, so record arrays and property blocks
// written at scratch never touch the slots.
constexpr uint32_t guid_slot = 0x402240;
constexpr uint32_t count_slot = 0x402260;
constexpr uint32_t scratch = 0x402400;

// The keyboard and mouse class GUIDs differ only in their first field. guid_joystick is the one
// CreateDevice refuses with a stop, while joystick_instance is what creates the joystick below.
constexpr windows::guid_t guid_sys_keyboard{
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr windows::guid_t guid_sys_mouse{
    0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr windows::guid_t guid_joystick{
    0x6F1D2B70, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr windows::guid_t joystick_instance{
    0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x07}};
// The interface ID that QueryInterface answers with a second pointer onto the same device.
constexpr windows::guid_t iid_device2a{
    0x5944E682, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The first four words of a device record as the guest reads them, each 32-bit little-endian. Note
// that time comes before sequence in memory. In the 20-byte form an app-data word follows at 16,
// and read() skips it.
struct record_t {
    uint32_t offset, data, time, sequence;
};

// Builds on the desktop rig's process and game window. It swaps in the machine's real DirectX
// links and keeps one IDirectInput object, whose guest pointer every test passes to CreateDevice.
class DirectInputDevices : public desktop_test::desktop_rig_t {
protected:
    void SetUp() override {
        desktop_rig_t::SetUp();
        // A fatal failure in the base SetUp leaves no usable process, so the rest would only
        // crash.
        if (HasFatalFailure()) return;
        // Handlers are bound and COM stubs built before the first DirectInput call, which needs
        // both.
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        // The DirectX objects' own links in place of the scripted ones.
        machine->directx = windows::make_directx_links();
        // The rig's pointer to the scripted links is dropped together with the links it named.
        links = nullptr;
        // With version 500h, the new object's guest pointer is written to out_slot.
        ASSERT_EQ(windows::DirectInputCreateA(*process, 0, 0x500, out_slot), 0u);
        // di is a guest address, not a host pointer. Handlers take it as the this argument and
        // resolve it themselves.
        di = cpu().read_linear32(out_slot);
        ASSERT_NE(di, 0u);
    }

    // out_slot is shared by every call that returns a pointer, so the device pointer is read back
    // at once, before another call reuses the slot.
    uint32_t create(const windows::guid_t& guid) {
        windows::write_guid(*process, guid_slot, guid);
        EXPECT_EQ(windows::IDI_CreateDevice(*process, di, guid_slot, out_slot, 0), 0u);
        return cpu().read_linear32(out_slot);
    }
    // Two guest pointers onto one device resolve to the same host object, as the QueryInterface
    // test checks.
    live_handle_t<di_device_t> device(uint32_t p) { return windows::resolve_com<di_device_t>(*process, p); }
    // Keys reach a device only while it is both linked to the window and acquired. flags 1 is the
    // exclusive level the relative-mouse test uses; the default 2 serves the others.
    uint32_t linked_acquired(const windows::guid_t& guid, uint32_t window, uint32_t flags = 2) {
        const uint32_t p = create(guid);
        EXPECT_EQ(windows::IDID_SetCooperativeLevel(*process, p, window, flags), 0u);
        EXPECT_EQ(windows::IDID_Acquire(*process, p), 0u);
        return p;
    }
    void key(uint8_t scan, bool down) {
        // Goes through the process's key input path, the same one the machine's key feed uses.
        process->post_key_input(live_handle_t<windows::wnd_t>(&machine->handles, game), scan, down, false);
    }
    // Reads up to `count` records of `size` bytes; the records read.
    std::vector<record_t> read(uint32_t p, uint32_t count, uint32_t flags = 0, uint32_t size = 20) {
        // count_slot is in-out: it holds the capacity on entry and the number of records written
        // on return.
        cpu().write_linear32(count_slot, count);
        EXPECT_EQ(windows::IDID_GetDeviceData(*process, p, size, scratch, count_slot, flags), 0u);
        std::vector<record_t> out(cpu().read_linear32(count_slot));
        for (size_t i = 0; i < out.size(); ++i) {
            // Records are packed at the caller's size. At 20 bytes, record 2 starts at scratch+40;
            // at 16 bytes, it starts at scratch+32.
            const uint32_t at = scratch + uint32_t(i) * size;
            out[i] = {cpu().read_linear32(at), cpu().read_linear32(at + 4), cpu().read_linear32(at + 8),
                      cpu().read_linear32(at + 12)};
        }
        return out;
    }
    // Fatal stops surface here as C++ exceptions. When no stop happens, the "(no stop)" text makes
    // the comparison fail with something readable.
    std::string fatal_text(const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no stop)";
    }
    uint32_t second_window() {
        // A visible 64×64 popup on the desktop, used as a second window that links can move to.
        return make(desktop_test::ws_popup | desktop_test::ws_visible, desktop, 0, 0, 64, 64, {0, 0, 64, 64});
    }

    uint32_t di = 0;
};

// --- Keyboard -------------------------------------------------------------------------------

TEST_F(DirectInputDevices, KeysBecomeRecordsAndTheThirtyThirdPushesOutTheFirst) {
    const uint32_t kb = linked_acquired(guid_sys_keyboard, game);
    // 33 changes of the A key (scan 1Eh): down, up, down...
    for (int i = 0; i < 33; ++i)
        key(0x1E, i % 2 == 0);
    // Asking for 64 returns only the 32 records held. Sequences start at 0, so the dropped first
    // change carried 0, and record i is change i+1. That change is down (80h) when i+1 is even;
    // for example, record 1 is change 2, a down.
    const std::vector<record_t> r = read(kb, 64);
    ASSERT_EQ(r.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(r[i].sequence, i + 1);
        EXPECT_EQ(r[i].offset, 0x1Eu);
        EXPECT_EQ(r[i].data, (i + 1) % 2 == 0 ? 0x80u : 0u) << i;
    }
    // The right Ctrl key (E0h 1Dh) has key code 9Dh.
    key(0x9D, true);
    const std::vector<record_t> ctrl = read(kb, 4);
    ASSERT_EQ(ctrl.size(), 1u);
    EXPECT_EQ(ctrl[0].offset, 0x9Du);
    EXPECT_EQ(ctrl[0].data, 0x80u);
    // The counter keeps running across reads, so the next change after 0..32 gets 33.
    EXPECT_EQ(ctrl[0].sequence, 33u);
}

TEST_F(DirectInputDevices, BufferSizeFourKeepsTheNewestFour) {
    const uint32_t kb = linked_acquired(guid_sys_keyboard, game);
    // The ten changes carry sequences 0..9.
    for (int i = 0; i < 10; ++i)
        key(0x10, i % 2 == 0);
    // DIPROPDWORD {20, 16, 0, DIPH_DEVICE, 4}.
    const uint32_t prop[5] = {20, 16, 0, 0, 4};
    cpu().write_linear(scratch, prop, sizeof prop);
    // Property 1 is the buffer size. Shrinking the buffer to 4 keeps only the newest 4 records,
    // sequences 6 to 9.
    EXPECT_EQ(windows::IDID_SetProperty(*process, kb, 1, scratch), 0u);
    const std::vector<record_t> r = read(kb, 10);
    ASSERT_EQ(r.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(r[i].sequence, 6 + i);
    // GetProperty reads the size back.
    cpu().write_linear(scratch, prop, sizeof prop);
    // The value is zeroed first, so the 4 read back can only come from the device.
    cpu().write_linear32(scratch + 16, 0);
    EXPECT_EQ(windows::IDID_GetProperty(*process, kb, 1, scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 16), 4u);
}

TEST_F(DirectInputDevices, GetDeviceDataPeeksFlushesAndWritesAtItsStride) {
    const uint32_t kb = linked_acquired(guid_sys_keyboard, game);
    key(0x02, true);
    key(0x03, true);
    key(0x02, false);
    // The slot is primed with all ones to show that a null buffer leaves it unwritten.
    cpu().write_linear32(count_slot, 0xFFFFFFFF);
    // rgdod 0: the count is the result, pdwInOut untouched.
    EXPECT_EQ(windows::IDID_GetDeviceData(*process, kb, 20, 0, count_slot, 1), 3u);
    EXPECT_EQ(cpu().read_linear32(count_slot), 0xFFFFFFFFu);
    // Peeking leaves the records; uAppData reads 0 at a 20-byte stride.
    std::vector<uint8_t> fill(80, 0xEE);
    // An EEh fill shows exactly which bytes are written. Three records at stride 20 cover bytes
    // 0..59, so the word at 60 keeps its fill, while each app-data word at 20i+16 is zeroed.
    cpu().write_linear(scratch, fill.data(), 80);
    const std::vector<record_t> peeked = read(kb, 3, 1);
    ASSERT_EQ(peeked.size(), 3u);
    // Record 1 is key 03h down, and record 2 is key 02h up, with data 0.
    EXPECT_EQ(peeked[1].offset, 3u);
    EXPECT_EQ(peeked[2].data, 0u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(cpu().read_linear32(scratch + 20 * i + 16), 0u) << i;
    EXPECT_EQ(cpu().read_linear32(scratch + 60), 0xEEEEEEEEu);
    // Without DIGDD_PEEK the count empties the queue.
    cpu().write_linear32(count_slot, 0);
    // A null buffer without peek removes everything queued and returns how many were removed: 3.
    EXPECT_EQ(windows::IDID_GetDeviceData(*process, kb, 20, 0, count_slot, 0), 3u);
    EXPECT_TRUE(read(kb, 3).empty());
    // The 16-byte form.
    key(0x04, true);
    key(0x05, true);
    // At the 16-byte stride, record 1 starts at scratch+16, with no app-data word between records.
    const std::vector<record_t> small = read(kb, 2, 0, 16);
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[1].offset, 5u);
    // Any size other than 16 or 20 stops the machine.
    EXPECT_EQ(fatal_text([&] { windows::IDID_GetDeviceData(*process, kb, 24, scratch, count_slot, 0); }),
              "IDirectInputDevice::GetDeviceData called with wrong data size\n");
}

TEST_F(DirectInputDevices, UnacquiredKeyboardReadsNothingAndUnacquireReleasesEveryKey) {
    const uint32_t kb = create(guid_sys_keyboard);
    ASSERT_EQ(windows::IDID_SetCooperativeLevel(*process, kb, game, 2), 0u);
    // Before Acquire, the key change makes no record.
    key(0x1E, true);
    EXPECT_TRUE(read(kb, 4).empty());
    ASSERT_EQ(windows::IDID_Acquire(*process, kb), 0u);
    key(0x1F, true);
    std::array<uint8_t, 256> state{};
    ASSERT_EQ(windows::IDID_GetDeviceState(*process, kb, 256, scratch), 0u);
    cpu().read_linear(state.data(), scratch, 256);
    // The A key pressed before Acquire still reads down in the state, even though it never made a
    // record.
    EXPECT_EQ(state[0x1E], 0x80);
    EXPECT_EQ(state[0x1F], 0x80);
    // Unacquire releases every key, so the whole 256-byte state reads zero and nothing new is
    // queued.
    ASSERT_EQ(windows::IDID_Unacquire(*process, kb), 0u);
    ASSERT_EQ(windows::IDID_GetDeviceState(*process, kb, 256, scratch), 0u);
    cpu().read_linear(state.data(), scratch, 256);
    EXPECT_EQ(state, (std::array<uint8_t, 256>{}));
    EXPECT_TRUE(read(kb, 4).empty());
}

// --- Window links (mend) --------------------------------------------------------------------

TEST_F(DirectInputDevices, AWindowLeftOrAReleasedDeviceFeedsNothing) {
    const uint32_t other = second_window();
    const uint32_t a = linked_acquired(guid_sys_keyboard, game);
    // A moves to another window: the game window no longer feeds it.
    ASSERT_EQ(windows::IDID_SetCooperativeLevel(*process, a, other, 2), 0u);
    key(0x1E, true);
    EXPECT_TRUE(read(a, 4).empty());

    // B takes the game window; A's release leaves B's link alone.
    const uint32_t b = linked_acquired(guid_sys_keyboard, game);
    const uint32_t c = linked_acquired(guid_sys_keyboard, other);
    // C takes the game link, then B takes it back. When C is released next, the link names B, so
    // it must survive.
    ASSERT_EQ(windows::IDID_SetCooperativeLevel(*process, c, game, 2), 0u);
    ASSERT_EQ(windows::IDID_SetCooperativeLevel(*process, b, game, 2), 0u);
    ASSERT_EQ(windows::IDID_Release(*process, c), 0u);
    // This key up reaches B alone, showing that C's release left B's link in place.
    key(0x1E, false);
    const std::vector<record_t> r = read(b, 4);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].offset, 0x1Eu);
    // Released, B's link goes with it.
    ASSERT_EQ(windows::IDID_Release(*process, b), 0u);
    windows::dinput_window_links_t* links = windows::dinput_links(machine.get());
    ASSERT_NE(links, nullptr);
    // Releasing B clears the game window's keyboard link, since that link named B.
    EXPECT_EQ(links->find(window(game), windows::dinput::keyboard), nullptr);
    EXPECT_EQ(windows::IDID_Release(*process, a), 0u);
}

// --- Mouse ----------------------------------------------------------------------------------

TEST_F(DirectInputDevices, RelativeMouseReadsMotionInScreenPixels) {
    // Exclusive: the machine reads the host's relative motion.
    const uint32_t mouse = linked_acquired(guid_sys_mouse, game, 1);
    // The exclusive level puts the window's mouse in relative mode and marks it acquired.
    EXPECT_TRUE(machine->directx->mouse_relative(window(game)));
    EXPECT_TRUE(machine->directx->mouse_acquired(window(game)));
    // A poll and a state read before the move, so the values checked below hold only that move.
    machine->poll_host_mouse();
    ASSERT_EQ(windows::IDID_GetDeviceState(*process, mouse, 16, scratch), 0u);
    // A tenth of the 640-pixel screen, with the left button.
    host->mouse_relative.x = 0.1f;
    host->mouse_relative.buttons = 1;
    machine->poll_host_mouse();
    ASSERT_EQ(windows::IDID_GetDeviceState(*process, mouse, 16, scratch), 0u);
    // Relative x is a fraction of the screen width: 0.1 × 640 = 64 pixels. The left button reads
    // 80h in the word at 12.
    EXPECT_EQ(int32_t(cpu().read_linear32(scratch)), 64);
    EXPECT_EQ(int32_t(cpu().read_linear32(scratch + 4)), 0);
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 0x80u);
    // Records: the button, then X; no Y record for no motion.
    const std::vector<record_t> r = read(mouse, 8);
    ASSERT_EQ(r.size(), 2u);
    // The button record comes before the axis record. Y made no record because it did not move.
    EXPECT_EQ(r[0].offset, 12u);
    EXPECT_EQ(r[0].data, 0x80u);
    EXPECT_EQ(r[1].offset, 0u);
    EXPECT_EQ(r[1].data, 64u);
    // Unmoved since: no axis records.
    ASSERT_EQ(windows::IDID_GetDeviceState(*process, mouse, 16, scratch), 0u);
    EXPECT_TRUE(read(mouse, 8).empty());
}

TEST_F(DirectInputDevices, AbsoluteMouseQueuesBothAxesOnEveryRead) {
    const uint32_t mouse = linked_acquired(guid_sys_mouse, game);
    // DIPROP_AXISMODE DIPROPAXISMODE_ABS.
    const uint32_t prop[5] = {20, 16, 0, 0, 0};
    cpu().write_linear(scratch, prop, sizeof prop);
    // Property 2 is the axis mode, and value 0 selects absolute mode, which clears relative mode
    // on the window.
    ASSERT_EQ(windows::IDID_SetProperty(*process, mouse, 2, scratch), 0u);
    EXPECT_FALSE(machine->directx->mouse_relative(window(game)));
    host->mouse_absolute.x = 0.25f;
    host->mouse_absolute.y = 0.5f;
    machine->poll_host_mouse();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(windows::IDID_GetDeviceState(*process, mouse, 16, scratch), 0u);
    // Absolute values scale to the screen: 0.25 × 640 = 160 and 0.5 × 480 = 240.
    EXPECT_EQ(cpu().read_linear32(scratch), 160u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 240u);
    // Each state read queues both axes. The two reads queued four records, and this read takes the
    // first two.
    const std::vector<record_t> r = read(mouse, 2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].offset, 0u);
    EXPECT_EQ(r[1].offset, 4u);
    EXPECT_EQ(r[1].data, 240u);
    // A read for the whole queue and two more adds the motion first.
    EXPECT_EQ(read(mouse, 4).size(), 4u);
    EXPECT_EQ(windows::IDID_GetProperty(*process, mouse, 2, scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 16), 0u);
}

// --- Joystick -------------------------------------------------------------------------------

TEST_F(DirectInputDevices, JoystickAxesHatsAndButtonsFromThePoll) {
    const uint32_t joy = linked_acquired(joystick_instance, game);
    host->joystick.axes[0] = -1.0f;
    host->joystick.axes[1] = 0.0f;
    host->joystick.axes[2] = 1.0f;
    host->joystick.hats[0] = 3; // up and right
    host->joystick.buttons = 0x2;
    ASSERT_EQ(windows::IDID2_Poll(*process, joy), 0u);
    ASSERT_EQ(windows::IDID_GetDeviceState(*process, joy, 80, scratch), 0u);
    // Axes map -1..1 onto 0..65535: -1 gives 0, 0 gives 32768 and 1 gives 65535. Hat 3 reads 4500,
    // the unused second hat reads 65535, and button 1 is byte 49, so the word at 48 holds 8000h.
    EXPECT_EQ(cpu().read_linear32(scratch + 0), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 32768u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 65535u);
    EXPECT_EQ(cpu().read_linear32(scratch + 32), 4500u);
    EXPECT_EQ(cpu().read_linear32(scratch + 36), 65535u);
    EXPECT_EQ(cpu().read_linear32(scratch + 48), 0x8000u);
    // Records: button 1, then the changed axes 0 and 2, then hat 0.
    const std::vector<record_t> r = read(joy, 8);
    // Axis 1 stays at 32768 and makes no record. Only the changed values are queued: the button
    // first, then the axes, then the hat.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].offset, 49u);
    EXPECT_EQ(r[0].data, 0x80u);
    EXPECT_EQ(r[1].offset, 0u);
    EXPECT_EQ(r[1].data, 0u);
    EXPECT_EQ(r[2].offset, 8u);
    EXPECT_EQ(r[2].data, 65535u);
    EXPECT_EQ(r[3].offset, 32u);
    EXPECT_EQ(r[3].data, 4500u);
    host->joystick.hats[0] = 0;
    ASSERT_EQ(windows::IDID2_Poll(*process, joy), 0u);
    const std::vector<record_t> released = read(joy, 8);
    ASSERT_EQ(released.size(), 1u);
    // A released hat queues its centred value, 65535.
    EXPECT_EQ(released[0].data, 65535u);
    // An 80-byte state is accepted, but a 272-byte one stops the machine.
    EXPECT_EQ(fatal_text([&] { windows::IDID_GetDeviceState(*process, joy, 272, scratch); }),
              "IDID_GetDeviceState: unsupported joystick size 272\n");
}

TEST(DirectInputValues, AxesAndHatsAsPublished) {
    // These are the same mappings the joystick state showed. Hat 0, used for the released hat
    // above, reads 65535.
    EXPECT_EQ(windows::di_axis_value(-1.0f), 0u);
    EXPECT_EQ(windows::di_axis_value(0.0f), 32768u);
    EXPECT_EQ(windows::di_axis_value(1.0f), 65535u);
    const uint32_t expected[16] = {65535, 0,     9000,  4500,  18000, 65535, 13500, 65535,
                                   27000, 31500, 65535, 65535, 22500, 65535, 65535, 65535};
    for (uint8_t h = 0; h < 16; ++h)
        EXPECT_EQ(windows::di_pov_value(h), expected[h]) << int(h);
}

// --- Objects, capabilities, formats ---------------------------------------------------------

TEST_F(DirectInputDevices, CapabilitiesWriteOnlyTheGuestsSize) {
    const uint32_t mouse = create(guid_sys_mouse);
    std::vector<uint8_t> fill(48, 0xEE);
    cpu().write_linear(scratch, fill.data(), 48);
    // The guest's size is 24, so only the first 24 bytes are written. The size field still comes
    // back as 44, and the word at 24 keeps its fill.
    cpu().write_linear32(scratch, 24);
    ASSERT_EQ(windows::IDID_GetCapabilities(*process, mouse, scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0), 44u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 0x202u);
    // The mouse reports 2 axes, 4 buttons and no hats; the keyboard reports 256 buttons.
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 2u);
    EXPECT_EQ(cpu().read_linear32(scratch + 16), 4u);
    EXPECT_EQ(cpu().read_linear32(scratch + 20), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 24), 0xEEEEEEEEu);
    const uint32_t kb = create(guid_sys_keyboard);
    cpu().write_linear32(scratch, 44);
    ASSERT_EQ(windows::IDID_GetCapabilities(*process, kb, scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 0x403u);
    EXPECT_EQ(cpu().read_linear32(scratch + 16), 256u);
    EXPECT_EQ(cpu().read_linear32(scratch + 40), 256u);
}

TEST_F(DirectInputDevices, DataFormatsAreComparedWithoutReadingTheObjectArray) {
    const uint32_t kb = create(guid_sys_keyboard);
    const uint32_t mouse = create(guid_sys_mouse);
    // DIDATAFORMAT {24, 16, flags, dwDataSize, dwNumObjs, rgodf}; the object
    // array pointer names nothing the guest could have filled.
    const uint32_t keyboard_format[6] = {24, 16, 2, 256, 256, 0xFFFFF000};
    cpu().write_linear(scratch, keyboard_format, sizeof keyboard_format);
    // The object pointer names nothing, yet the format is accepted because only the header is
    // compared.
    EXPECT_EQ(windows::IDID_SetDataFormat(*process, kb, scratch), 0u);
    const uint32_t mouse_format[6] = {24, 16, 2, 16, 7, 0};
    cpu().write_linear(scratch, mouse_format, sizeof mouse_format);
    EXPECT_EQ(windows::IDID_SetDataFormat(*process, mouse, scratch), 0u);
    const uint32_t odd_object[6] = {24, 24, 2, 16, 7, 0};
    cpu().write_linear(scratch, odd_object, sizeof odd_object);
    // An object size of 24 instead of 16 is refused with a result code, not with a stop.
    EXPECT_EQ(windows::IDID_SetDataFormat(*process, mouse, scratch), 0x80000000u);
    // A huge object count stops at once with the device's message.
    const uint32_t huge[6] = {24, 16, 2, 256, 0x7FFFFFFF, scratch};
    cpu().write_linear(scratch, huge, sizeof huge);
    // The object pointer here is scratch itself, so a reader of 7FFFFFFFh objects would run far
    // past it. The format is refused before that.
    EXPECT_EQ(fatal_text([&] { windows::IDID_SetDataFormat(*process, kb, scratch); }),
              "Unexpected format for IDirectInput keyboard\n");
    // c_dfDIMouse2 (11 objects, 20 bytes) is not the mouse's format.
    const uint32_t mouse2[6] = {24, 16, 2, 20, 11, 0};
    cpu().write_linear(scratch, mouse2, sizeof mouse2);
    EXPECT_EQ(fatal_text([&] { windows::IDID_SetDataFormat(*process, mouse, scratch); }),
              "Unexpected format for IDirectInput mouse\n");
}

TEST_F(DirectInputDevices, PropertiesQueryInterfaceAndRefusals) {
    const uint32_t joy = create(joystick_instance);
    const uint32_t header[6] = {24, 16, 0, 0, 0xEEEEEEEE, 0xEEEEEEEE};
    cpu().write_linear(scratch, header, sizeof header);
    // Property 4 on the joystick writes two words, 0 and FFFFh, at 16 and 20.
    ASSERT_EQ(windows::IDID_GetProperty(*process, joy, 4, scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 16), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 20), 0xFFFFu);
    cpu().write_linear(scratch, header, sizeof header);
    ASSERT_EQ(windows::IDID_GetProperty(*process, joy, 1, scratch), 0u);
    // The joystick's buffer size reads 32, and only the word at 16 is written.
    EXPECT_EQ(cpu().read_linear32(scratch + 16), 32u);
    EXPECT_EQ(cpu().read_linear32(scratch + 20), 0xEEEEEEEEu);
    const uint32_t header7[4] = {20, 16, 8, 2};
    cpu().write_linear(scratch, header7, sizeof header7);
    // An unsupported property stops the machine, naming the dwHow and dwObj fields in its message.
    EXPECT_EQ(fatal_text([&] { windows::IDID_GetProperty(*process, joy, 7, scratch); }),
              "IDID_GetProperty: Getting unsupported property 7 (how=2, offs=8)\n");

    windows::write_guid(*process, guid_slot, iid_device2a);
    ASSERT_EQ(windows::IDID_QueryInterface(*process, joy, guid_slot, out_slot), 0u);
    const uint32_t joy2 = cpu().read_linear32(out_slot);
    // The second pointer is a distinct guest object that still resolves to the same device.
    EXPECT_EQ(cpu().read_linear32(joy2 + 8), 2u);
    EXPECT_EQ(device(joy2).get(), device(joy).get());
    windows::write_guid(*process, guid_slot, guid_sys_mouse);
    EXPECT_EQ(windows::IDID_QueryInterface(*process, joy, guid_slot, out_slot), no_interface);
    // Effects are refused, and so is a mouse GUID as an interface ID.
    EXPECT_EQ(windows::IDID2_CreateEffect(*process, joy2, guid_slot, 0, out_slot, 0), invalid_arg);
    // A pointer of another object's type.
    EXPECT_EQ(windows::IDID_Acquire(*process, di), invalid_arg);
    EXPECT_EQ(windows::IDID_SetCooperativeLevel(*process, joy, di, 2), invalid_arg);
    // Both pointers must be released; each release returns 0.
    EXPECT_EQ(windows::IDID_Release(*process, joy2), 0u);
    EXPECT_EQ(windows::IDID_Release(*process, joy), 0u);
}

TEST_F(DirectInputDevices, UnknownDeviceGuidStopsTheMachine) {
    windows::write_guid(*process, guid_slot, guid_joystick);
    // The stop message prints each GUID field in lowercase hex.
    EXPECT_EQ(fatal_text([&] { windows::IDI_CreateDevice(*process, di, guid_slot, out_slot, 0); }),
              "IDirectInput::CreateDevice, unknown GUID: "
              "{0x6f1d2b70,0xd5a0,0x11cf,0xbf,0xc7,0x44,0x45,0x53,0x54,0x00,0x00}\n");
}

// Every COM row bound to a listed handler must have a handler and an argument size equal to what
// that handler's typed export reads.
TEST(DirectInputRows, EveryBoundRowReadsWhatItsStubRemoves) {
    windows::bind_all_export_handlers();
    // The handlers of the DirectInput, DirectMusic and DirectPlay rows.
    const char* const handlers[] = {
        "IDI_CreateDevice", "IDI_EnumDevices", "IDID_QueryInterface", "IDID_Release", "IDID_GetCapabilities",
        "IDID_GetProperty", "IDID_SetProperty", "IDID_Acquire", "IDID_Unacquire", "IDID_GetDeviceState",
        "IDID_GetDeviceData", "IDID_SetDataFormat", "IDID_SetCooperativeLevel", "IDID2_CreateEffect",
        "IDID2_Poll", "IDM_CreateMusicBuffer", "IDM_CreatePort", "IDM_GetDefaultPort", "IDM_SetDirectSound",
        "IDM_Release", "IDMB_PackStructured", "IDMB_Flush", "IDMB_Release", "IDMP_PlayBuffer",
        "IDMP_GetLatencyClock", "IDMP_Activate", "IDMP_Release", "IRC_Release", "IDML_GetObject",
        "IDML_Release", "IDMC_GetInstrument", "IDMC_Release", "IDMI_Release", "IDP2_Release",
        "IDP3_EnumConnections", "IDPL_QueryInterface", "IDPL_GetConnectionSettings", "IDPL_Release",
    };
    std::map<std::string, unsigned> reads;
    for (const windows::typed_export_t& entry : windows::typed_exports(windows::export_table_id_t::com))
        reads[entry.handler_name] = entry.reads;
    size_t rows = 0;
    for (const char* handler : handlers) {
        ASSERT_TRUE(reads.count(handler)) << handler;
        size_t matched = 0;
        for (const windows::api_export_t& row : windows::export_rows(windows::export_table_id_t::com)) {
            // Rows without a handler name, or with another handler, are skipped.
            if (!row.handler_name || std::string_view(row.handler_name) != handler) continue;
            ++matched;
            EXPECT_NE(row.handler, nullptr) << row.name;
            EXPECT_EQ(row.arg_size, reads[handler]) << row.name;
        }
        EXPECT_GT(matched, 0u) << handler;
        // The total counts rows, not handlers, because rows can share a handler.
        rows += matched;
    }
    // DirectInput: 2 of IDirectInput, 11 of IDirectInputDevice and 13 of
    // IDirectInputDevice2; DirectMusic: 5, 3, 2, 1, 2, 4 and 1 of its seven
    // interfaces; DirectPlay: 1 and 2 of IDirectPlay2 and 3, 3 and 3 of the
    // lobby interfaces.
    EXPECT_EQ(rows, 2u + 11 + 13 + 5 + 3 + 2 + 1 + 2 + 4 + 1 + 1 + 2 + 3 + 3);
}

} // namespace

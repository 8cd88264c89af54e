// DirectMusic's objects in a headless process: packed short messages,
// PlayBuffer into the machine's MIDI device with a backend that records
// every message, the default port, the port's clock, the loader's General
// MIDI collection and its instruments; with the mends (every complete
// message of a buffer played; a pin per GetInstrument, so the guest's own
// Release and the collection's last Release free nothing twice).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/mpu401.h"
#include "machine/system.h"
#include "tests/audio/midi_fakes.h"
#include "tests/windows/dispatch_rig.h"
#include "windows/core/api_stubs.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"
#include "windows/directx/dmusic.h"
#include "windows/directx/guest_com.h"

namespace {

using dispatch_test::dispatch_rig_t;
using windows::live_handle_t;

// The HRESULTs the calls return for a wrong argument or an interface of the wrong kind
// (E_INVALIDARG) and for a request they cannot meet (E_FAIL).
constexpr uint32_t invalid_arg = 0x80070057;
constexpr uint32_t e_fail = 0x80004005;

// Guest linear addresses the calls write into: two 32-bit out slots 16 bytes apart, and a
// descriptor area whose 848 bytes (0x402400 to 0x402750) stay clear of both slots.
constexpr uint32_t out_slot = 0x402200;
constexpr uint32_t second_slot = 0x402210;
constexpr uint32_t desc = 0x402400;

// The GUID written at desc + 8 to ask the loader for its General MIDI collection.
constexpr windows::guid_t default_gm_collection{
    0xF17E8673, 0xC3B4, 0x11D1, {0x87, 0x0B, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

// Each test gets the rig's machine and process with every export handler bound, the COM stubs
// built, and one IDirectMusic interface in dm.
class DirectMusicObjects : public dispatch_rig_t {
protected:
    void SetUp() override {
        dispatch_rig_t::SetUp();
        // A failed base SetUp leaves no usable process, so the steps below are skipped.
        if (HasFatalFailure()) return;
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        dm = made<windows::directmusic_t>("IDirectMusic");
    }

    // An object as CoCreateInstance makes it: registered, one interface.
    template <class T>
    uint32_t made(const char* name) {
        // The handle table owns the object; create_com_interface gives back the guest pointer that
        // the I* calls take.
        const uint32_t handle = machine->handles.allocate(std::make_unique<T>(&machine->handles));
        return windows::create_com_interface(*process, 0, name, handle, 1);
    }
    // Swaps the machine's MIDI device for an MPU-401 over the fake host, so every message a port
    // sends is recorded in midi_host.messages for played() to read.
    void attach_recording_midi() {
        midi_host.opl.failure.clear();
        system->midi = std::make_unique<mpu401_t>(*system->mixer, midi_host, false, [](bool) {});
    }
    uint32_t buffer() {
        // Both helpers leave the new interface in out_slot, and each call overwrites it, so the
        // pointer is read at once.
        EXPECT_EQ(windows::IDM_CreateMusicBuffer(*process, dm, 0, out_slot, 0), 0u);
        return cpu().read_linear32(out_slot);
    }
    uint32_t port() {
        EXPECT_EQ(windows::IDM_CreatePort(*process, dm, 0, 0, out_slot, 0), 0u);
        return cpu().read_linear32(out_slot);
    }
    std::vector<uint8_t> bytes_of(uint32_t b) {
        // Copies the bytes still waiting in the buffer's stream, so a test can compare them after
        // more calls change the stream.
        const auto& q = windows::resolve_com<windows::dm_buffer_t>(*process, b)->stream.bytes;
        return {q.begin(), q.end()};
    }
    void pack(uint32_t b, uint32_t message) {
        EXPECT_EQ(windows::IDMB_PackStructured(*process, b, 0, 0, 1, message), 0u);
    }
    std::vector<uint32_t> played() {
        // The low 24 bits hold status and two data bytes, e.g. 0x403C90 is 90h, 3Ch, 40h.
        std::vector<uint32_t> out;
        for (const midi_test::message_t& m : midi_host.messages)
            out.push_back(m.value & 0xFFFFFF);
        return out;
    }
    size_t objects_of_type(uint8_t type) {
        // Counts live handle-table objects of one type, so a test can see whether a Release freed
        // them.
        size_t n = 0;
        for (const auto& slot : machine->handles.slots)
            if (slot.object && slot.object->type == type) ++n;
        return n;
    }
    int32_t pins_of(uint32_t p) {
        // Yields 0 when the handle behind the pointer has no object.
        const uint32_t handle = windows::com_object_handle(*process, p);
        const windows::handle_base_t* object = machine->handles.find<windows::handle_base_t>(handle);
        return object ? object->pins : 0;
    }

    midi_test::fake_midi_host_t midi_host;
    uint32_t dm = 0;
};

TEST_F(DirectMusicObjects, PackStructuredAppendsTheMessagesBytes) {
    const uint32_t b = buffer();
    pack(b, 0x403C90); // note on, key 3Ch, velocity 40h
    pack(b, 0x7705C1); // program change 5: one data byte
    pack(b, 0x1234D2); // channel pressure: one data byte
    // The bytes go in low byte first, and a one-data-byte message adds two: 0x7705C1 gives C1h 05h
    // and its 77h is dropped.
    EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{0x90, 0x3C, 0x40, 0xC1, 0x05, 0xD2, 0x34}));
    EXPECT_EQ(windows::IDMB_Flush(*process, b), 0u);
    EXPECT_TRUE(bytes_of(b).empty());
    // dm is no buffer, so the call refuses it.
    EXPECT_EQ(windows::IDMB_PackStructured(*process, dm, 0, 0, 1, 0x90), invalid_arg);
}

TEST_F(DirectMusicObjects, PlayBufferSendsEveryCompleteMessageInOrder) {
    attach_recording_midi();
    const uint32_t b = buffer();
    const uint32_t p = port();
    pack(b, 0x403C90);
    pack(b, 0x404090);
    pack(b, 0x003C80);
    EXPECT_EQ(windows::IDMP_PlayBuffer(*process, p, b), 0u);
    EXPECT_EQ(played(), (std::vector<uint32_t>{0x403C90, 0x404090, 0x003C80}));
    EXPECT_TRUE(bytes_of(b).empty());
    // A trailing incomplete message stays for later.
    pack(b, 0x7F4590);
    const uint8_t half[2] = {0x90, 0x3C};
    auto& q = windows::resolve_com<windows::dm_buffer_t>(*process, b)->stream.bytes;
    q.insert(q.end(), half, half + 2);
    // Only the complete 0x7F4590 is sent, as the fourth message, and the two loose bytes stay.
    EXPECT_EQ(windows::IDMP_PlayBuffer(*process, p, b), 0u);
    EXPECT_EQ(played().size(), 4u);
    EXPECT_EQ(played().back(), 0x7F4590u);
    EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{0x90, 0x3C}));
    // A port call on a non-buffer, or made through a buffer instead of a port, is refused.
    EXPECT_EQ(windows::IDMP_PlayBuffer(*process, p, dm), invalid_arg);
    EXPECT_EQ(windows::IDMP_PlayBuffer(*process, b, b), invalid_arg);
}

TEST_F(DirectMusicObjects, WithoutAMidiDeviceTheMessagesWait) {
    system->midi.reset();
    const uint32_t b = buffer();
    const uint32_t p = port();
    pack(b, 0x403C90);
    // The call still succeeds, but all three bytes stay queued.
    EXPECT_EQ(windows::IDMP_PlayBuffer(*process, p, b), 0u);
    EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
}

TEST_F(DirectMusicObjects, DefaultPortClockAndDirectSound) {
    EXPECT_EQ(windows::IDM_GetDefaultPort(*process, dm, desc), 0u);
    EXPECT_EQ(
        windows::read_guid(*process, desc),
        (windows::guid_t{0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x04}}));
    // Only a zero for both arguments is accepted; a non-zero value in either gets E_INVALIDARG.
    EXPECT_EQ(windows::IDM_SetDirectSound(*process, dm, 0, 0), 0u);
    EXPECT_EQ(windows::IDM_SetDirectSound(*process, dm, dm, 0), invalid_arg);
    EXPECT_EQ(windows::IDM_SetDirectSound(*process, dm, 0, 0x1234), invalid_arg);

    const uint32_t p = port();
    EXPECT_EQ(windows::IDMP_Activate(*process, p, 1), 0u);
    ASSERT_EQ(windows::IDMP_GetLatencyClock(*process, p, out_slot), 0u);
    ASSERT_EQ(windows::IDMP_GetLatencyClock(*process, p, second_slot), 0u);
    // Both calls hand out the same clock interface.
    const uint32_t clock = cpu().read_linear32(out_slot);
    EXPECT_EQ(cpu().read_linear32(second_slot), clock);
    // The port's own pin and one for each GetLatencyClock.
    EXPECT_EQ(pins_of(clock), 3);
    // The two Releases give back the two GetLatencyClock pins, which leaves the port's own pin.
    EXPECT_EQ(windows::IRC_Release(*process, clock), 0u);
    EXPECT_EQ(windows::IRC_Release(*process, clock), 0u);
    EXPECT_EQ(windows::IDMP_Release(*process, p), 0u);
    // The port's last Release took the clock with it.
    EXPECT_EQ(objects_of_type(windows::handle_type::ref_clock), 0u);
    EXPECT_EQ(objects_of_type(windows::handle_type::dm_port), 0u);
}

TEST_F(DirectMusicObjects, LoaderGivesTheDefaultCollectionOnly) {
    const uint32_t loader = made<windows::dm_loader_t>("IDirectMusicLoader");
    // A zeroed descriptor whose first dword holds its size, 848, and whose GUID sits at offset 8.
    std::vector<uint8_t> zero(848, 0);
    cpu().write_linear(desc, zero.data(), 848);
    cpu().write_linear32(desc, 848);
    windows::write_guid(*process, desc + 8, default_gm_collection);
    // dwValidData without DMUS_OBJ_OBJECT.
    cpu().write_linear32(desc + 4, 2);
    // The request fails while bit 0 of dwValidData is clear, even with the right GUID.
    EXPECT_EQ(windows::IDML_GetObject(*process, loader, desc, second_slot, out_slot), e_fail);
    cpu().write_linear32(desc + 4, 1);
    ASSERT_EQ(windows::IDML_GetObject(*process, loader, desc, second_slot, out_slot), 0u);
    const uint32_t first = cpu().read_linear32(out_slot);
    ASSERT_EQ(windows::IDML_GetObject(*process, loader, desc, second_slot, out_slot), 0u);
    // Each GetObject makes a new collection instead of handing back the first, hence two
    // collection objects.
    EXPECT_NE(cpu().read_linear32(out_slot), first);
    EXPECT_EQ(objects_of_type(windows::handle_type::dm_collection), 2u);
    // With a GUID other than the collection's, the loader fails.
    windows::write_guid(*process, desc + 8, windows::guid_t{});
    EXPECT_EQ(windows::IDML_GetObject(*process, loader, desc, second_slot, out_slot), e_fail);
}

TEST_F(DirectMusicObjects, GetInstrumentPinsEachInterfaceItHandsOut) {
    const uint32_t loader = made<windows::dm_loader_t>("IDirectMusicLoader");
    // Only dwValidData and the GUID are set here; this request needs no size field.
    cpu().write_linear32(desc + 4, 1);
    windows::write_guid(*process, desc + 8, default_gm_collection);
    ASSERT_EQ(windows::IDML_GetObject(*process, loader, desc, second_slot, out_slot), 0u);
    const uint32_t collection = cpu().read_linear32(out_slot);

    ASSERT_EQ(windows::IDMC_GetInstrument(*process, collection, 0, out_slot), 0u);
    const uint32_t piano = cpu().read_linear32(out_slot);
    ASSERT_EQ(windows::IDMC_GetInstrument(*process, collection, 0, out_slot), 0u);
    // The same index gives the same interface again, with one more pin.
    EXPECT_EQ(cpu().read_linear32(out_slot), piano);
    ASSERT_EQ(windows::IDMC_GetInstrument(*process, collection, 5, out_slot), 0u);
    const uint32_t other = cpu().read_linear32(out_slot);
    EXPECT_NE(other, piano);
    // The collection's pin and the guest's two.
    EXPECT_EQ(pins_of(piano), 3);
    // The guest gives back what it was given; the instruments stay until
    // the collection's last Release, which frees them once.
    EXPECT_EQ(windows::IDMI_Release(*process, piano), 0u);
    EXPECT_EQ(windows::IDMI_Release(*process, piano), 0u);
    EXPECT_EQ(windows::IDMI_Release(*process, other), 0u);
    // After the guest's Releases both instruments are still live, pinned by the collection.
    EXPECT_EQ(objects_of_type(windows::handle_type::dm_instrument), 2u);
    ASSERT_TRUE(windows::resolve_com<windows::dm_instrument_t>(*process, piano));
    // The collection's last Release frees the two instruments and then itself.
    EXPECT_EQ(windows::IDMC_Release(*process, collection), 0u);
    EXPECT_EQ(objects_of_type(windows::handle_type::dm_instrument), 0u);
    EXPECT_EQ(objects_of_type(windows::handle_type::dm_collection), 0u);
    EXPECT_EQ(windows::IDML_Release(*process, loader), 0u);
}

} // namespace

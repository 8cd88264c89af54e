// libFuzzer target for DirectInput's devices and DirectMusic's buffers:
// whatever properties, data formats, reads and host readings (NaN and huge
// values among them) a program and its host produce, the host never crashes,
// hangs or overflows, and a device's queue never holds more than its buffer
// size. Requests that stop the machine by design (an unknown property, a
// foreign data format, a wrong record size) are not made.
//
// Input: operations of 9 bytes each: an operation byte (its top two bits
// choose the keyboard, mouse or joystick) and two dwords. Seeds in
// fuzz/corpus/dinput/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/windows_machine_rig.h"
#include "host/os_interface.h"
#include "machine/system.h"
#include "qel/little_endian.h"
#include "windows/core/api_stubs.h"
#include "windows/core/handler_registry.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/directx/dinput.h"
#include "windows/directx/dmusic.h"
#include "windows/directx/guest_com.h"

namespace {

constexpr uint32_t memory_size = 0x10000;
constexpr uint32_t out_offset = 0x0;
constexpr uint32_t guid_offset = 0x40;
constexpr uint32_t header_offset = 0x80;
constexpr uint32_t records_offset = 0x100; // up to 64 records of 20 bytes
constexpr uint32_t state_offset = 0x800;

using qel::le::get32;

struct world_t : windows_machine_rig_t {
    windows::windows_process_t* process = nullptr;
    uint32_t memory = 0;

    world_t() {
        process =
            start_process(std::make_unique<windows::windows_process_t>(machine, system->cpu.get(), false));
        windows::guest_block_t heap_block(*process, 0x40000);
        const uint32_t heap = machine->handles.allocate(
            std::make_unique<windows::heap_t>(&machine->handles, std::move(heap_block)));
        process->process_heap = windows::live_handle_t<windows::heap_t>(&machine->handles, heap);
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        memory = process->alloc_virtual(memory_size, 0).start;
    }
};

float as_float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static world_t* world = new world_t();
    windows::windows_process_t& p = *world->process;
    i386::i386_t& cpu = *p.cpu;
    const uint32_t m = world->memory;
    if (!m) return 0;

    if (windows::DirectInputCreateA(p, 0, 0x500, m + out_offset) != 0) return 0;
    const uint32_t di = cpu.read_linear32(m + out_offset);
    static const windows::guid_t kinds[3] = {
        {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}},
        {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}},
        windows::emulated_device_guid(0x07)};
    uint32_t devices[3] = {};
    for (int i = 0; i < 3; ++i) {
        windows::write_guid(p, m + guid_offset, kinds[i]);
        if (windows::IDI_CreateDevice(p, di, m + guid_offset, m + out_offset, 0) == 0)
            devices[i] = cpu.read_linear32(m + out_offset);
    }
    const uint32_t dm_handle = p.handles->allocate(std::make_unique<windows::directmusic_t>(p.handles));
    const uint32_t dm = windows::create_com_interface(p, 0, "IDirectMusic", dm_handle, 1);
    uint32_t buffer = 0;
    if (windows::IDM_CreateMusicBuffer(p, dm, 0, m + out_offset, 0) == 0)
        buffer = cpu.read_linear32(m + out_offset);

    for (size_t at = 0; at + 9 <= size; at += 9) {
        const uint8_t op = data[at];
        const uint32_t a = get32(data + at + 1), b = get32(data + at + 5);
        const uint32_t device = devices[(op >> 6) % 3];
        const windows::live_handle_t<windows::di_device_t> d =
            windows::resolve_com<windows::di_device_t>(p, device);
        switch (op & 0x0F) {
        case 0: windows::IDID_Acquire(p, device); break;
        case 1: windows::IDID_Unacquire(p, device); break;
        case 2: {
            // DIPROP_BUFFERSIZE or DIPROP_AXISMODE with a header of any size.
            const uint32_t header[6] = {a % 40, 16, 0, 0, b, 0};
            cpu.write_linear(m + header_offset, header, sizeof header);
            windows::IDID_SetProperty(p, device, 1 + (a >> 31), m + header_offset);
            break;
        }
        case 3: {
            const uint32_t header[6] = {a % 40, 16, 0, 0, 0, 0};
            cpu.write_linear(m + header_offset, header, sizeof header);
            windows::IDID_GetProperty(p, device, (b & 1) ? 4 : 1 + (b >> 31), m + header_offset);
            break;
        }
        case 4:
            // Never more records than the block holds.
            cpu.write_linear32(m + out_offset, a % 65);
            windows::IDID_GetDeviceData(p, device, (b & 1) ? 20 : 16, (b & 2) ? m + records_offset : 0,
                                        m + out_offset, b >> 31);
            break;
        case 5: {
            const uint32_t bytes = d && d->kind == windows::dinput::joystick ? 80 : a % 300;
            windows::IDID_GetDeviceState(p, device, bytes, m + state_offset);
            break;
        }
        case 6:
            if (d) d->queue_event(a & 0xFF, b, a >> 8);
            break;
        case 7:
            if (d) {
                host_mouse_state_t mouse;
                mouse.buttons = a;
                mouse.x = as_float(b);
                mouse.y = as_float(a ^ b);
                d->mouse_input(mouse, b);
            }
            break;
        case 8:
            if (d) {
                windows::di_state_t state = d->current;
                state.buttons ^= a;
                state.hats[b & 3] = uint8_t(b >> 8);
                state.axes[a & 7] = as_float(b);
                d->poll_joystick(state, a);
            }
            break;
        case 9:
            if (d) d->queue_mouse_motion(a, b % 4096, a % 4096);
            break;
        case 11: {
            const uint32_t caps_size = a % 64;
            cpu.write_linear32(m + state_offset, caps_size);
            windows::IDID_GetCapabilities(p, device, m + state_offset);
            break;
        }
        case 12: windows::IDMB_PackStructured(p, buffer, a, b, 1, a ^ b); break;
        case 13: windows::IDMB_Flush(p, buffer); break;
        default:
            // The machine's key feed: a key code, down or up.
            if (d && d->kind == windows::dinput::keyboard) d->queue_event(a & 0xFF, (b & 1) ? 0x80 : 0, b);
            break;
        }
        if (d && d->buffer_size < d->events.size()) std::abort();
    }
    for (uint32_t device : devices)
        if (device) windows::IDID_Release(p, device);
    if (buffer) windows::IDMB_Release(p, buffer);
    windows::IDM_Release(p, dm);
    windows::release_com_object(p, di, {});
    return 0;
}

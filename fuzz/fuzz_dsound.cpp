// libFuzzer target for DirectSound buffers: whatever DSBUFFERDESC and
// WAVEFORMATEX a program hands over, and whatever it then asks of the buffer
// (Lock, formats, rates, volume, pan, notifications, positions, Play and
// Stop, duplicates and releases, with the clock moved and the "audio" timer
// run in between), the host never crashes, hangs, divides by zero or reads
// outside the buffer's memory. Results are whatever the methods answer.
//
// Input: 20 bytes of DSBUFFERDESC (its buffer size taken modulo 64 KiB, so
// that a run stays small) and 20 bytes of WAVEFORMATEX, then operations of
// 9 bytes each: an operation byte and two dwords. Seeds in
// fuzz/corpus/dsound/ (a 44,100 Hz 16-bit stereo buffer played, locked and
// moved; an 8-bit mono one that ends).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "bench/windows_machine_rig.h"
#include "machine/system.h"
#include "qel/little_endian.h"
#include "windows/core/api_stubs.h"
#include "windows/core/handler_registry.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/directx/directsound.h"
#include "windows/directx/dsound_api.h"

namespace {

constexpr uint32_t memory_size = 0x10000;
constexpr uint32_t desc_offset = 0x0;
constexpr uint32_t format_offset = 0x40;
constexpr uint32_t out_offset = 0x80;      // eight dwords
constexpr uint32_t notify_offset = 0x1000; // up to 4,096 records
constexpr uint32_t largest_buffer = 1u << 16;

using qel::le::get32;

// The headless "win32" machine of the benchmarks, with a process heap, the
// export handlers and COM stubs, and a block of guest memory for the
// structures handed over.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 40) return 0;
    static world_t* world = new world_t();
    windows::windows_process_t& p = *world->process;
    i386::i386_t& cpu = *p.cpu;
    const uint32_t m = world->memory;
    if (!m) return 0;
    world->host->set_now(1'000'000'000);

    uint8_t desc[20];
    std::memcpy(desc, data, 20);
    const uint32_t bytes = get32(desc + 8) % largest_buffer;
    for (int i = 0; i < 4; ++i)
        desc[8 + i] = uint8_t(bytes >> (8 * i));
    // The format pointer, when given, names the fuzzed format.
    const uint32_t format_pointer = get32(desc + 16) ? m + format_offset : 0;
    for (int i = 0; i < 4; ++i)
        desc[16 + i] = uint8_t(format_pointer >> (8 * i));
    cpu.write_linear(m + desc_offset, desc, 20);
    cpu.write_linear(m + format_offset, data + 20, 20);

    const uint32_t out = m + out_offset;
    if (windows::DirectSoundCreate(p, 0, out, 0) != 0) return 0;
    const uint32_t ds = cpu.read_linear32(out);
    uint32_t buffers[2] = {0, 0};
    if (windows::IDS_CreateSoundBuffer(p, ds, m + desc_offset, out, 0) == 0)
        buffers[0] = cpu.read_linear32(out);

    for (size_t at = 40; at + 9 <= size; at += 9) {
        const uint8_t op = data[at];
        const uint32_t a = get32(data + at + 1), b = get32(data + at + 5);
        const uint32_t buffer = buffers[op >> 7];
        switch (op & 0x0F) {
        case 0:
            windows::IDSB_Lock(p, buffer, a, b, out, out + 4, (op & 0x10) ? out + 8 : 0,
                               (op & 0x20) ? out + 12 : 0, (op >> 5) & 3);
            break;
        case 1:
            cpu.write_linear32(m + format_offset + (a & 15), b);
            windows::IDSB_SetFormat(p, buffer, m + format_offset);
            break;
        case 2: windows::IDSB_SetFrequency(p, buffer, a); break;
        case 3: windows::IDSB_SetVolume(p, buffer, a); break;
        case 4: windows::IDSB_SetPan(p, buffer, a); break;
        case 5: windows::IDSB_Play(p, buffer, 0, 0, a); break;
        case 6: windows::IDSB_Stop(p, buffer); break;
        case 7: windows::IDSB_SetCurrentPosition(p, buffer, a); break;
        case 8: windows::IDSB_GetCurrentPosition(p, buffer, out, out + 4); break;
        case 9: {
            // Records at offsets from the input, events that may name nothing.
            const uint32_t count = a % 4097;
            for (uint32_t i = 0; i < count && i < 16; ++i) {
                cpu.write_linear32(m + notify_offset + 8 * i, b * (i + 1));
                cpu.write_linear32(m + notify_offset + 8 * i + 4, 0xC00 + 4 * (b & 0xFF));
            }
            windows::IDSN_SetNotificationPositions(p, buffer, count, m + notify_offset);
            break;
        }
        case 10: {
            // The clock moves by up to about 17 minutes, the timer runs.
            world->host->advance(uint64_t(a) * 256);
            world->machine->audio_tick();
            break;
        }
        case 11:
            if (!buffers[1] && windows::IDS_DuplicateSoundBuffer(p, ds, buffers[0], out) == 0)
                buffers[1] = cpu.read_linear32(out);
            break;
        case 12:
            if (buffer) {
                windows::IDSB_Release(p, buffer);
                buffers[op >> 7] = 0;
            }
            break;
        case 13: windows::IDSB_GetStatus(p, buffer, out); break;
        case 14: windows::IDSB_GetFormat(p, buffer, out, a % 32, out + 28); break;
        default: world->machine->audio_tick(); break;
        }
    }
    for (uint32_t& buffer : buffers)
        if (buffer) windows::IDSB_Release(p, buffer);
    windows::IDS_Release(p, ds);
    // The generators' queues are drained as the audio thread would.
    std::vector<float> mix(2 * 882);
    world->system->mixer->render(mix.data(), 882);
    return 0;
}

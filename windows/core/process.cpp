#include "windows/core/process.h"

#include <algorithm>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/internal_module.h"
#include "windows/core/machine.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/raster/render_queue.h"
#include "windows/kernel/kernel_state.h"
#include "windows/services/crt/crt_state.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_state.h"
#include "windows/win16/win16_state.h"

namespace windows {

windows_process_t::windows_process_t(windows_t* machine, i386::i386_t* cpu, bool is_16bit)
    : machine(machine), system(machine ? machine->system : nullptr), cpu(cpu), is_16bit(is_16bit ? 1 : 0),
      address_space(process_granule_shift(cpu), process_space_start, process_space_end, nullptr),
      handles(machine ? &machine->handles : nullptr), win16_state(std::make_unique<win16_state_t>()),
      kernel_state(std::make_unique<kernel_state_t>()), crt_state(std::make_unique<crt_state_t>()),
      user_state(std::make_unique<user_state_t>()), directx_state(std::make_unique<directx_state_t>()),
      winmm_state(std::make_unique<winmm_state_t>()) {
    if (machine) {
        log = machine->get_log_type("win32");
        message_log = machine->get_log_type("win32-msg");
        memory_log = machine->get_log_type("win32-memory");
        sound_log = machine->get_log_type("win32-sound");
        longcall_log = machine->get_log_type("win32-longcall");
        rendertiming_log = machine->get_log_type("win32-rendertiming");
        patches_log = machine->get_log_type("win32-patches");
    }
    if (system && system->config.process_commit_limit) {
        const uint64_t granules = system->config.process_commit_limit >> address_space.shift;
        address_space.granule_limit = uint32_t(std::min<uint64_t>(granules, UINT32_MAX));
    }
}

windows_process_t::~windows_process_t() {
    shutdown();
}

void windows_process_t::shutdown() {
    if (closing) return;
    closing = 1;
    current_thread.reset();
    release_process_timers(*this);
    winmm_state->timer_thread.reset();
    // Host calls still running may work for the process (its files, its
    // memory): the process goes only after each of them has finished.
    for (const live_handle_t<thread_t>& thread : threads) {
        if (thread && thread->pending_host_call.valid()) thread->pending_host_call.wait();
    }
    // The threads leave the list first, so that nothing switches to one of
    // them while the rest of the process is taken apart.
    while (!threads.empty())
        threads.erase(threads.begin());
    main_thread.reset();
    user_state->dc_cache.clear();
    user_state->painting_parent.reset();
    // The descriptor block goes with the address space as a whole: the 16-bit
    // global blocks no longer clear their descriptors in it.
    for (auto& [handle, block] : win16_state->global16_blocks)
        if (block) block->descriptors = nullptr;
    // Sound devices still open are closed completely, whatever number of
    // pins the guest left on them: their close hooks stop the playback.
    close_completely(winmm_state->waveout_devices);
    close_completely(directx_state->directsound_objects);
    // The render workers stop (the queue's end joins them) before the
    // surfaces they draw into go.
    directx_state->render_queue.reset();
    directx_state->texture_handle_refs.clear();
    directx_state->retired_texels.clear();
}

void windows_process_t::set_last_error(uint32_t error) {
    if (current_thread) current_thread->last_error = error;
}

std::array<uint32_t, 2> teb_descriptor(uint32_t base, uint32_t limit) {
    bool pages = limit > 0xFFFFF;
    uint32_t field = pages ? limit >> 12 : limit;
    uint32_t low = (base << 16) | (field & 0xFFFF);
    uint32_t high = (base & 0xFF000000) | ((base >> 16) & 0xFF) | (field & 0xF0000) |
                    0xF300     // present, DPL 3, read/write data, accessed
                    | 0x400000 // 32-bit
                    | (pages ? 0x800000u : 0u);
    return {low, high};
}

void windows_process_t::set_current_thread(live_handle_t<thread_t> thread) {
    current_thread = thread;
    if (thread_t* object = thread.get()) {
        std::array<uint32_t, 2> descriptor = teb_descriptor(object->teb_address, object->teb_limit);
        if (descriptor_host) {
            uint8_t* entry = descriptor_host + descriptor_gdt + (selector_teb & ~7u);
            for (int i = 0; i < 4; ++i) {
                entry[i] = static_cast<uint8_t>(descriptor[0] >> (8 * i));
                entry[4 + i] = static_cast<uint8_t>(descriptor[1] >> (8 * i));
            }
        }
        i386::descriptor_record_set(object->context.segs[i386::seg_fs], selector_teb, descriptor[0],
                                    descriptor[1]);
    }
    thread.reset();
}

} // namespace windows

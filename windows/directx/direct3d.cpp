// The Direct3D object: the driver block the enumerations point into, the
// enumerations, device creation and the x87 set-up Direct3D asks for; and
// what ties the render queue to the process: its host (waits in the guest
// scheduler, the machine's fatal report) and the views of DirectDraw
// surfaces the workers draw into and sample.
#include "windows/directx/direct3d.h"

#include <atomic>
#include <bit>
#include <cfenv>
#include <chrono>
#include <cstring>
#include <thread>

#include "i386/i386.h"
#include "machine/system.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/scheduler.h"
#include "windows/core/thread.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/dd_pixels.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace windows {

// --- The driver block ---------------------------------------------------------------------------

namespace {

using qel::le::put16;
using qel::le::put32;

// Stores the float's IEEE-754 bit pattern unchanged as a little-endian dword, so -10000.0f lands
// in the block as the same four bytes a guest float would hold.
void put_float(uint8_t* at, float value) {
    put32(at, std::bit_cast<uint32_t>(value));
}

// GUID layout: data1 as a little-endian dword at 0, data2 and data3 as little-endian words at 4
// and 6, and the eight data4 bytes copied in order at 8, 16 bytes in all.
void put_guid(uint8_t* at, const guid_t& g) {
    put32(at, g.data1);
    put16(at + 4, g.data2);
    put16(at + 6, g.data3);
    std::memcpy(at + 8, g.data4, 8);
}

// D3DPRIMCAPS, the same for lines and triangles.
void put_primitive_caps(uint8_t* at) {
    // Fourteen dwords fill 56 bytes, and the first value, 56, is that same size as the record's
    // dwSize; this is why the two copies inside each description sit exactly 56 bytes apart (44
    // and 100, or 4 and 60).
    static constexpr uint32_t caps[14] = {56,      0x60, 0x100171,  0xFF, 0x3FF, 0x3FF, 0xFF,
                                          0xC500A, 0x87, 0x3000303, 0xF,  5,     0,     0};
    // Each dword goes in at its own 4-byte slot, so entry i lands at offset 4 × i.
    for (int i = 0; i < 14; ++i)
        put32(at + 4 * i, caps[i]);
}

// The fields both descriptions share from the texture sizes on, at the
// offset of dwMinTextureWidth.
void put_texture_limits(uint8_t* at) {
    // Minimum width and height 1, maximum width and height 256: four dwords, 16 bytes, written at
    // the same relative place in both descriptions.
    put32(at + 0, 1);
    put32(at + 4, 1);
    put32(at + 8, 256);
    put32(at + 12, 256);
}

// Guard band left and top at -10000, right and bottom at +10000, then dvExtentsAdjust; five
// floats, 20 bytes, so the next field follows at +20 (236 in D3DDEVICEDESC, 172 in
// D3DDEVICEDESC7).
void put_guard_bands(uint8_t* at) {
    put_float(at + 0, -10000.0f);
    put_float(at + 4, -10000.0f);
    put_float(at + 8, 10000.0f);
    put_float(at + 12, 10000.0f);
    put_float(at + 16, 0.0f); // dvExtentsAdjust
}

} // namespace

// The array starts zeroed, so every field not written below stays 0. The strings are copied
// without their terminator and rely on that: "Emulated d3d" fills bytes 20 to 31 and byte 32 stays
// 0; the 19-character name fills 36 to 54 and byte 55 stays 0, well before the description at 68.
std::array<uint8_t, d3d_block::size> d3d_driver_block_bytes() {
    std::array<uint8_t, d3d_block::size> block{};
    uint8_t* b = block.data();
    // The same GUID is written again inside D3DDEVICEDESC7 and stored in the process state by
    // build_d3d_driver_block, so all three agree.
    put_guid(b + d3d_block::device_guid, emulated_device_guid(0x02));
    std::memcpy(b + d3d_block::description, "Emulated d3d", 12);
    std::memcpy(b + d3d_block::name, "Emulated d3d driver", 19);

    // D3DDEVICEDESC starts with its dwSize (252); the line and triangle caps follow at 44 and 100,
    // and the later fields are laid out to end by offset 252.
    uint8_t* d = b + d3d_block::device_desc;
    put32(d + 0, d3d_block::device_desc_size);
    put32(d + 4, 0x7FF);
    put32(d + 8, 2); // D3DCOLOR_RGB
    put32(d + 12, 0xBFFFF);
    put32(d + 16, 8); // dtcTransformCaps
    put32(d + 20, 1);
    put32(d + 24, 1);  // bClipping
    put32(d + 28, 16); // dlcLightingCaps
    put32(d + 32, 0x1F);
    put32(d + 36, 1);
    put32(d + 40, 10);
    put_primitive_caps(d + 44);
    put_primitive_caps(d + 100);
    put32(d + 156, 0x500);
    put32(d + 160, 0x400);
    put32(d + 164, 0x100000);
    put32(d + 168, 4096);
    put_texture_limits(d + 172);
    put32(d + 204, 256);
    put32(d + 208, 256);
    put32(d + 212, 1);
    // The guard band runs from 216 to 235, so the dword at 236 directly follows dvExtentsAdjust.
    put_guard_bands(d + 216);
    put32(d + 236, 0xFF);
    put32(d + 240, 1);
    put32(d + 244, 0xFFFFFF);
    put16(d + 248, 4);
    put16(d + 250, 256);

    // No size is written here: this description's first dword carries the same caps value as
    // offset 12 of the older one, and every later field sits 40 to 64 bytes earlier than its
    // counterpart there.
    uint8_t* d7 = b + d3d_block::device_desc7;
    put32(d7 + 0, 0xBFFFF);
    put_primitive_caps(d7 + 4);
    put_primitive_caps(d7 + 60);
    put32(d7 + 116, 0x500);
    put32(d7 + 120, 0x400);
    put_texture_limits(d7 + 124);
    put32(d7 + 140, 256);
    put32(d7 + 144, 256);
    put32(d7 + 148, 1);
    put_guard_bands(d7 + 152);
    put32(d7 + 172, 0xFF);
    put32(d7 + 176, 1);
    put32(d7 + 180, 0xFFFFFF);
    put16(d7 + 184, 4);
    put16(d7 + 186, 256);
    put32(d7 + 188, 0);     // dwMaxActiveLights
    put_float(d7 + 192, 0); // dvMaxVertexW
    put_guid(d7 + 196, emulated_device_guid(0x02));
    put16(d7 + 212, 6); // wMaxUserClipPlanes
    put16(d7 + 214, 6); // wMaxVertexBlendMatrices
    put32(d7 + 216, 0x3F);

    // The single z-buffer DDPIXELFORMAT: dwSize 32, the z-buffer flag, and a 16-bit depth at
    // offset 12, the only depth d3d_target_check and attached_zbuffer accept.
    uint8_t* z = b + d3d_block::zbuffer_format;
    put32(z + 0, 32);
    put32(z + 4, 0x400); // DDPF_ZBUFFER
    put32(z + 12, 16);

    struct format_t {
        uint32_t flags, bits, red, green, blue, alpha;
    };
    // One row per texture record, in enumeration order; the rows with flags 41h are exactly those
    // that carry a nonzero alpha mask, which dd_render_view_t later reads to set
    // texture_has_alpha.
    static constexpr format_t formats[d3d_block::texture_format_count] = {
        {0x40, 16, 0xF800, 0x07E0, 0x001F, 0},      {0x40, 16, 0x7C00, 0x03E0, 0x001F, 0},
        {0x41, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}, {0x41, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
        {0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0},      {0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
    for (uint32_t n = 0; n < d3d_block::texture_format_count; ++n) {
        // Records are packed one DDSURFACEDESC apart: record n starts at texture_formats + size1 ×
        // n, so the third record (n = 2) starts at 588 + 2 × size1.
        uint8_t* t = b + d3d_block::texture_formats + d3d_block::texture_format_size * n;
        // dwSize stays 0, as the emulated driver always gave it.
        put32(t + ddsd::flags, ddsd::f_caps | ddsd::f_pixel_format);
        put32(t + ddsd::caps, 0x7000);
        put32(t + d3d_block::pixel_format_in_desc, 32); // the pixel format's dwSize
        put32(t + ddsd::pf_flags, formats[n].flags);
        put32(t + ddsd::pf_bits, formats[n].bits);
        put32(t + ddsd::pf_red, formats[n].red);
        put32(t + ddsd::pf_green, formats[n].green);
        put32(t + ddsd::pf_blue, formats[n].blue);
        put32(t + ddsd::pf_alpha, formats[n].alpha);
    }
    return block;
}

// Built once per process: the cached address is returned on every later call, so all enumerations
// point into the same heap copy. A missing heap or a failed allocation (address 0) is reported as
// fatal rather than returned.
uint32_t build_d3d_driver_block(windows_process_t& process) {
    if (process.directx_state->d3d_driver_block) return process.directx_state->d3d_driver_block;
    const auto bytes = d3d_driver_block_bytes();
    process.directx_state->d3d_device_guid = emulated_device_guid(0x02);
    const uint32_t block = process.process_heap ? process.process_heap->alloc_held(d3d_block::size) : 0;
    if (!block) fatal_report(process.machine, "Out of memory allocating the Direct3D driver block");
    // The bytes are computed first and copied into guest memory in one write, so the guest never
    // sees a partly built block.
    process.cpu->write_linear(block, bytes.data(), d3d_block::size);
    process.directx_state->d3d_driver_block = block;
    return block;
}

// The count is in dwords, not bytes; callers multiply by 4 where they need a byte offset.
uint32_t fvf_stride(uint32_t fvf) {
    return raster::vertex_size_words(fvf);
}

// --- The x87 set-up ---------------------------------------------------------------------------

void d3d_fpu_setup(windows_process_t& process, bool preserve_test) {
    // Nothing to do when the word is already set. With preserve_test, the FPU-preserve flag stored
    // by SetCooperativeLevel leaves the guest's own word in place; create_device passes false, so
    // device creation always sets it.
    if (process.cpu->fpu_control == 0x007F) return;
    if (preserve_test && process.directx_state->fpu_preserve) return;
    // Single precision, round to nearest, every exception masked; the
    // interpreter picks the new word up when it returns from this call.
    process.cpu->fpu_control = 0x007F;
    // Clearing keep_running is what makes the interpreter leave its run loop and reload the new
    // control word when this call returns.
    process.cpu->keep_running = 0;
    // The host's own rounding mode is matched to the guest's new round-to-nearest setting.
    std::fesetround(FE_TONEAREST);
}

// --- The object -------------------------------------------------------------------------------

void direct3d_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirect3D]", value);
}

// The interface version is kept on the object; create_device later hands it to the render queue as
// the queue's version.
std::unique_ptr<comobj_t> make_direct3d(windows_process_t& process, uint32_t version) {
    return std::make_unique<direct3d_t>(process.handles, version);
}

// --- Enumeration ------------------------------------------------------------------------------

namespace {

// Calls `callback` with each argument list in turn until one answers 0.
template <size_t n>
void enumerate(windows_process_t& process, uint32_t callback,
               const std::vector<std::array<uint32_t, n>>& calls) {
    // The argument lists are passed in order; any nonzero answer continues, and the first 0 stops
    // the remaining calls. An empty list makes no call.
    for (const auto& args : calls)
        if (call_guest32(process, callback, args.data(), n) == 0) break;
}

} // namespace

// One device is offered. The same D3DDEVICEDESC address is passed twice, as both the hardware and
// the software description, between the name and the guest's context.
uint32_t ID3_EnumDevices(windows_process_t& process, uint32_t self, uint32_t callback, uint32_t context) {
    if (!resolve_com<direct3d_t>(process, self)) return hresult::invalid_arg;
    const uint32_t b = build_d3d_driver_block(process);
    enumerate<6>(process, callback,
                 {{b + d3d_block::device_guid, b + d3d_block::description, b + d3d_block::name,
                   b + d3d_block::device_desc, b + d3d_block::device_desc, context}});
    return hresult::ok;
}

// The Direct3D7 callback gets no separate GUID argument: the device GUID is carried inside
// D3DDEVICEDESC7 at offset 196.
uint32_t ID37_EnumDevices(windows_process_t& process, uint32_t self, uint32_t callback, uint32_t context) {
    if (!resolve_com<direct3d_t>(process, self)) return hresult::invalid_arg;
    const uint32_t b = build_d3d_driver_block(process);
    enumerate<4>(process, callback,
                 {{b + d3d_block::description, b + d3d_block::name, b + d3d_block::device_desc7, context}});
    return hresult::ok;
}

// The device argument is not read: the one 16-bit format is offered whatever device is asked
// about.
uint32_t ID33_EnumZBufferFormats(windows_process_t& process, uint32_t self, uint32_t, uint32_t callback,
                                 uint32_t context) {
    if (!resolve_com<direct3d_t>(process, self)) return hresult::invalid_arg;
    const uint32_t b = build_d3d_driver_block(process);
    enumerate<2>(process, callback, {{b + d3d_block::zbuffer_format, context}});
    return hresult::ok;
}

namespace {

// Here self must resolve to a device, not to the Direct3D object. `offset` chooses what each
// callback receives: 0 gives the whole DDSURFACEDESC, pixel_format_in_desc gives the DDPIXELFORMAT
// inside it, e.g. record 1 becomes b + 588 + size1 + pixel_format.
uint32_t enumerate_texture_formats(windows_process_t& process, uint32_t self, uint32_t callback,
                                   uint32_t context, uint32_t offset) {
    if (!resolve_com<d3_device_t>(process, self)) return hresult::invalid_arg;
    const uint32_t b = build_d3d_driver_block(process);
    std::vector<std::array<uint32_t, 2>> calls;
    for (uint32_t n = 0; n < d3d_block::texture_format_count; ++n)
        calls.push_back(
            {b + d3d_block::texture_formats + d3d_block::texture_format_size * n + offset, context});
    enumerate<2>(process, callback, calls);
    return hresult::ok;
}

} // namespace

uint32_t ID3D_EnumTextureFormats(windows_process_t& process, uint32_t self, uint32_t callback,
                                 uint32_t context) {
    return enumerate_texture_formats(process, self, callback, context, 0);
}

uint32_t ID3D3_EnumTextureFormats(windows_process_t& process, uint32_t self, uint32_t callback,
                                  uint32_t context) {
    return enumerate_texture_formats(process, self, callback, context, d3d_block::pixel_format_in_desc);
}

// --- Devices ----------------------------------------------------------------------------------

uint32_t d3d_target_check(const dd_surface_t& target) {
    // The rasterisers draw 16-bit RGB565 and 32-bit targets, with 16-bit
    // depths: anything else would be written with the wrong pixel size.
    if (target.lost()) return ddresult::surface_lost;
    if (target.bits() != 16 && target.bits() != 32) return ddresult::invalid_pixel_format;
    // A target without an attached z-buffer passes this test; only an attached one with a depth
    // other than 16 bits is refused.
    if (const dd_surface_t* z = target.zbuffer.surface.get(); z && z->bits() != 16)
        return ddresult::invalid_pixel_format;
    return hresult::ok;
}

// One queue per process: the first device's target size and Direct3D version fix it, and later
// devices reuse it unchanged.
void create_render_queue(windows_process_t& process, dd_surface_t& target, uint32_t version) {
    if (process.directx_state->render_queue) return;
    // The host lives exactly as long as the queue that calls it.
    struct owner_t {
        // Declared before the queue so it is destroyed after it: the queue holds a reference to
        // the host and must not outlive it.
        std::unique_ptr<raster::render_host_t> host;
        std::unique_ptr<raster::render_queue_t> queue;
    };
    auto owner = std::make_shared<owner_t>();
    owner->host = make_render_host(process);
    // Without a machine the queue still gets one worker.
    const int32_t workers = process.machine ? int32_t(process.machine->render_threads) : 1;
    owner->queue = std::make_unique<raster::render_queue_t>(*owner->host, workers, target.width(),
                                                            target.height(), version);
    // An aliasing shared_ptr: it points at the queue but shares ownership of owner_t, so dropping
    // the last queue reference frees both queue and host together.
    process.directx_state->render_queue = std::shared_ptr<raster::render_queue_t>(owner, owner->queue.get());
}

namespace {

// Checks run in order: the Direct3D object, the surface, the target's format, then a null out
// pointer; each failure returns before anything is made, so nothing needs undoing.
uint32_t create_device(windows_process_t& process, uint32_t self, uint32_t surface, uint32_t out,
                       const char* interface_name, uint32_t version) {
    live_handle_t<direct3d_t> d3d = resolve_com<direct3d_t>(process, self);
    if (!d3d) return hresult::invalid_arg;
    live_handle_t<dd_surface_t> target = resolve_com<dd_surface_t>(process, surface);
    if (!target) return hresult::invalid_arg;
    if (const uint32_t refused = d3d_target_check(*target)) return refused;
    if (out == 0) return hresult::invalid_arg;
    // Read before d3d is moved into the device; it is the version of the Direct3D object, not the
    // interface version passed in.
    const uint32_t queue_version = d3d->version;
    // The target handle is copied into the device, not moved, so this reference stays valid after
    // the construction.
    dd_surface_t& t = *target;
    auto device = std::make_unique<d3_device_t>(process.handles, std::move(d3d), target);
    // A raw pointer is kept because ownership passes to publish_new_com_object; it is used only
    // once publication has succeeded.
    d3_device_t* made = device.get();
    const uint32_t result = publish_new_com_object(process, out, std::move(device), interface_name, version);
    if (result != hresult::ok) return result;
    // The FPU word and the pin are only set once the device is published, so a failed publication
    // leaves the process state untouched.
    d3d_fpu_setup(process, false);
    // Only a surface with a nonnegative pin count is pinned, and the device records that it holds
    // the pin so its first Release can give it back.
    if (t.pins >= 0) {
        t.pin();
        made->target_pinned = true;
    }
    create_render_queue(process, t, queue_version);
    return hresult::ok;
}

} // namespace

uint32_t ID32_CreateDevice(windows_process_t& process, uint32_t self, uint32_t, uint32_t surface,
                           uint32_t out) {
    return create_device(process, self, surface, out, "IDirect3DDevice2", 2);
}

uint32_t ID33_CreateDevice(windows_process_t& process, uint32_t self, uint32_t, uint32_t surface,
                           uint32_t out, uint32_t) {
    return create_device(process, self, surface, out, "IDirect3DDevice3", 3);
}

uint32_t ID37_CreateDevice(windows_process_t& process, uint32_t self, uint32_t, uint32_t surface,
                           uint32_t out) {
    return create_device(process, self, surface, out, "IDirect3DDevice7", 7);
}

// A device made straight from a surface has no Direct3D object. An unresolvable surface gives
// dd_invalid_object rather than invalid_arg, and unlike create_device the FPU word is not changed.
uint32_t d3d_device_from_surface(windows_process_t& process, uint32_t surface, uint32_t out) {
    live_handle_t<dd_surface_t> target = resolve_com<dd_surface_t>(process, surface);
    if (!target) return hresult::dd_invalid_object;
    if (const uint32_t refused = d3d_target_check(*target)) return refused;
    dd_surface_t& t = *target;
    auto device = std::make_unique<d3_device_t>(process.handles, live_handle_t<direct3d_t>(), target);
    d3_device_t* made = device.get();
    const uint32_t result = publish_new_com_object(process, out, std::move(device), "IDirect3DDevice", 1);
    if (result != hresult::ok) return result;
    // The interface pointer publish_new_com_object wrote to `out` is read back and resolved again,
    // so the surface links to the published device handle.
    const uint32_t pointer = process.cpu->read_linear32(out);
    t.set_device(resolve_com<d3_device_t>(process, pointer));
    if (t.pins >= 0) {
        t.pin();
        made->target_pinned = true;
    }
    // The queue created here always has version 1.
    create_render_queue(process, t, 1);
    return hresult::ok;
}

// --- The render host --------------------------------------------------------------------------

namespace {

class process_render_host_t : public raster::render_host_t {
public:
    // The constructing thread is taken as the emulation thread; set_wait_result compares against
    // it to tell worker calls apart.
    explicit process_render_host_t(windows_process_t& process)
        : process_(process), emulation_thread_(std::this_thread::get_id()) {}

    // May be null when no guest thread is current; every wait method here accepts null.
    thread_t* current_guest_thread() override { return process_.current_thread.get(); }

    // Resets the thread to a wait on no objects with no deadline; the release store pairs with
    // workers that read the deadline from their own threads.
    void prepare_wait(thread_t* thread) override {
        if (!thread) return;
        thread->wait_list.clear();
        thread->wait_all = 0;
        thread->waiting = 1;
        thread->wait_deadline.store(thread_t::no_deadline, std::memory_order_release);
    }

    // From the emulation thread the wait ends at once with the given result, but only if the
    // thread is still waiting, so a second result is ignored.
    void set_wait_result(thread_t* thread, int32_t result) override {
        if (!thread) return;
        // A worker only touches the deadline; the wait ends at the
        // scheduler's next poll of the thread.
        if (std::this_thread::get_id() != emulation_thread_) {
            thread->wake();
            release_clock();
            return;
        }
        if (thread->waiting) thread->end_wait(uint32_t(result));
    }

    // Yielding needs a thread, a machine with fibers, and a caller that is not on the main fiber;
    // any other case falls back to the timed sleep below.
    void park(thread_t* thread, const char*) override {
        windows_t* machine = process_.machine;
        const bool can_yield = thread && machine && machine->fibers && !machine->fibers->on_main();
        if (!can_yield) {
            // No guest thread to give the CPU away from: the caller tests
            // the workers again after a short sleep.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Ending the wait as a timeout returns control to the caller, which checks the workers
            // again.
            if (thread && thread->waiting) thread->end_wait(wait_result::timeout);
            return;
        }
        // Keeps the thread object alive for as long as this loop reads it.
        const live_handle_t<thread_t> hold(thread);
        // Drawing takes no emulated time: a host with a virtual clock holds
        // it still from here until the workers are done (the worker that
        // wakes the thread lets it go, so the scheduler's tick can come).
        hold_clock();
        // The guard releases the clock on every way out of the loop, including the early returns
        // when the process closes.
        struct release_t {
            process_render_host_t& host;
            ~release_t() { host.release_clock(); }
        } release{*this};
        while (thread->waiting) {
            // poll_wait answering false means the wait has already ended, so the loop stops
            // without yielding again.
            if (!thread->poll_wait(machine->milliseconds())) break;
            if (process_.closing) {
                thread->end_wait(wait_result::timeout);
                return;
            }
            yield_cothread(process_, "Render Thread Wait", scheduling::request_best, 0);
            // After a yield in which the process began closing, the function returns without
            // ending the wait itself.
            if (process_.closing) return;
        }
    }

    void request_reschedule(int) override {
        // The idle wait ends, so the scheduler polls the woken thread now.
        if (process_.system) process_.system->request_idle(system_t::idle_end_slice);
    }

    [[noreturn]] void fatal_error(const std::string& message) override {
        fatal_report(process_.machine, "%s", message.c_str());
    }

    void post_feedback(const std::string& text) override { write_error(text + "\n"); }

    // The exchange makes holding idempotent: however many hold_clock calls come in,
    // host_work_pending grows by one, and only the first release_clock after them takes it back.
    // For example, park's guard and a worker's wake both release, but the counter drops once.
    void hold_clock() {
        if (process_.system && !clock_held_.exchange(true, std::memory_order_acq_rel))
            process_.system->host_work_pending.fetch_add(1, std::memory_order_acq_rel);
    }
    void release_clock() {
        if (process_.system && clock_held_.exchange(false, std::memory_order_acq_rel))
            process_.system->host_work_pending.fetch_sub(1, std::memory_order_acq_rel);
    }

private:
    windows_process_t& process_;
    const std::thread::id emulation_thread_;
    // Whether this host currently counts in the system's host_work_pending.
    std::atomic<bool> clock_held_{false};
};

} // namespace

std::unique_ptr<raster::render_host_t> make_render_host(windows_process_t& process) {
    return std::make_unique<process_render_host_t>(process);
}

// --- Surface views ----------------------------------------------------------------------------

dd_render_view_t::dd_render_view_t(live_handle_t<dd_surface_t> surface) : surface_(std::move(surface)) {
    // A null surface leaves the pixels, the texture and alpha at their defaults.
    const dd_surface_t* s = surface_.get();
    if (!s) return;
    const dd_pixels_t v = s->view();
    // The pixel view is taken once, when the surface is bound; a surface without pixels keeps the
    // default target view.
    if (v.pixels) pixels_ = {v.pixels, int32_t(v.pitch), v.bits, v.width, v.height};
    if (s->texel_stride_log2 != 0 || !s->texels.empty()) {
        // The texels must cover height rows of 2^stride entries, and a row must be at least as
        // wide as the surface. For a 100 × 64 texture with stride log2 7: needs 64 << 7 = 8192
        // texels, and 128 ≥ 100, so the texture view is set.
        const size_t needed = size_t(s->height()) << s->texel_stride_log2;
        if (!s->lost() && s->texels.size() >= needed && (uint32_t(1) << s->texel_stride_log2) >= s->width())
            texture_ = {s->texels.data(), s->width(), s->height(), s->texel_stride_log2};
    }
    // Set from the pixel format's alpha mask, whatever the texels hold.
    alpha_ = s->get(ddsd::pf_alpha) != 0;
}

dd_render_view_t::~dd_render_view_t() = default;

dd_surface_t* dd_render_view_t::surface() const {
    return surface_.get();
}

// Each call makes a new view of the z-buffer, taken as it is at that moment.
std::shared_ptr<raster::render_surface_t> dd_render_view_t::attached_zbuffer() const {
    const dd_surface_t* s = surface_.get();
    if (!s) return {};
    const live_handle_t<dd_surface_t>& z = s->zbuffer.surface;
    // Depths are 16 bits; a z-buffer of another depth is not drawn into.
    if (!z || z->lost() || z->bits() != 16) return {};
    return std::make_shared<dd_render_view_t>(z);
}

void update_texture_texels(dd_surface_t& s, bool fresh, std::vector<std::vector<uint32_t>>& retired) {
    // Only a stale, not lost surface is converted; otherwise the current texels stay as they are.
    if (!s.texture_stale || s.lost()) return;
    if (!fresh) {
        s.to_argb_texture();
        return;
    }
    // Workers may still sample the current array: the conversion goes into
    // a new one, and the old one lives on until they are done with it.
    std::vector<uint32_t> old = std::move(s.texels);
    // The moved-from vector is cleared so the conversion starts from an empty array.
    s.texels.clear();
    const uint32_t stride = s.texel_stride_log2;
    s.texel_stride_log2 = 0;
    s.to_argb_texture();
    // When the conversion produced nothing, the previous stride is put back; the old array is
    // retired only if it held texels.
    if (s.texels.empty()) s.texel_stride_log2 = stride; // nothing converted
    if (!old.empty()) retired.push_back(std::move(old));
}

} // namespace windows

// The wave-output device of winmm.dll on a headless machine whose clock the
// test moves, with the Windows machine's "audio" timer run by hand every
// 20 ms of virtual time. Completion times are worked out by hand: a buffer
// lasts length x 8 / (bits x channels x rate) seconds from the moment its
// predecessor ended (or the write of the first), and completes at the first
// 20 ms tick at or after that. Rendered output is compared with the written
// samples at half gain (the device opens its generator at 8000h / 65536 on
// both channels).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/digital.h"
#include "tests/windows/user_rig.h"
#include "windows/core/guest_strings.h"
#include "windows/core/internal_module.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/sync_objects.h"
#include "windows/services/waveout.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace {

using windows::guest_message_t;
using windows::live_handle_t;
using windows::waveout_t;

constexpr uint32_t format_address = 0x402400;
constexpr uint32_t hwo_address = 0x402420;
constexpr uint32_t headers_address = 0x402440; // eight headers of 32 bytes
constexpr uint32_t time_address = 0x402580;
constexpr uint32_t caps_address = 0x402600;
constexpr uint32_t wndclass_address = 0x402700;
constexpr uint32_t class_name_address = 0x402780;

constexpr uint32_t callback_window = 0x10000;
constexpr uint32_t callback_thread = 0x20000;
constexpr uint32_t callback_function = 0x30000;
constexpr uint32_t callback_event = 0x50000;
constexpr uint32_t format_query = 1;

constexpr uint32_t wom_open = 0x3BB;
constexpr uint32_t wom_close = 0x3BC;
constexpr uint32_t wom_done = 0x3BD;

// Audio ticks fall on multiples of 20 ms; programs start 5 ms after one.
constexpr uint64_t tick_ms = 20;
constexpr uint64_t start_ms = 1005;

struct notification_t {
    uint32_t hwo, message, instance, param1, param2;
    bool operator==(const notification_t&) const = default;
};

class WaveOut : public user_test::user_rig_t {
protected:
    void SetUp() override {
        user_rig_t::SetUp();
        if (HasFatalFailure()) return;
        // The rig's bare thread gets the queue event a guest thread has.
        const uint32_t event =
            process->handles->allocate(std::make_unique<windows::event_t>(process->handles, false, false));
        ASSERT_NE(event, 0u);
        thread->queue_event.copy_assign(live_handle_t<windows::event_t>(process->handles, event));
        const windows::virtual_range_t data = process->alloc_virtual(0x40000, 0);
        ASSERT_NE(data.host, nullptr);
        data_address = data.start;
        set_ms(start_ms);
        next_tick_ms = (start_ms / tick_ms + 1) * tick_ms;
    }

    uint64_t ticks_per_ms() { return host->tick_frequency() / 1000; }
    void set_ms(uint64_t ms) { host->set_now(ms * ticks_per_ms()); }
    uint64_t now_ms() { return host->now() / ticks_per_ms(); }
    // Moves the clock to `ms`, running the "audio" timer at every 20 ms tick
    // on the way (and at `ms` when it is one).
    void run_to(uint64_t ms) {
        while (next_tick_ms <= ms) {
            set_ms(next_tick_ms);
            machine->audio_tick();
            next_tick_ms += tick_ms;
        }
        set_ms(ms);
    }

    void set_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
        cpu().write_linear16(format_address, tag);
        cpu().write_linear16(format_address + 2, channels);
        cpu().write_linear32(format_address + 4, rate);
        cpu().write_linear32(format_address + 8, rate * channels * bits / 8);
        cpu().write_linear16(format_address + 12, uint16_t(channels * bits / 8));
        cpu().write_linear16(format_address + 14, bits);
        cpu().write_linear16(format_address + 16, 0);
    }
    // Opens the device with a PCM format; its handle (0 on failure).
    uint32_t open(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t flags = 0, uint32_t callback = 0,
                  uint32_t instance = 0) {
        set_format(1, channels, rate, bits);
        cpu().write_linear32(hwo_address, 0);
        const uint32_t result =
            waveOutOpen(*process, hwo_address, 0, format_address, callback, instance, flags);
        EXPECT_EQ(result, 0u);
        return result == 0 ? cpu().read_linear32(hwo_address) : 0;
    }
    waveout_t* device(uint32_t hwo) { return machine->handles.find<waveout_t>(hwo); }

    uint32_t header(uint32_t index) { return headers_address + 32 * index; }
    // Header `index` over `length` bytes of data at data_address + offset.
    uint32_t make_header(uint32_t index, uint32_t length, uint32_t offset = 0) {
        const uint32_t at = header(index);
        for (uint32_t i = 0; i < 32; i += 4)
            cpu().write_linear32(at + i, 0);
        cpu().write_linear32(at, data_address + offset);
        cpu().write_linear32(at + 4, length);
        return at;
    }
    bool done(uint32_t index) { return (cpu().read_linear32(header(index) + 16) & 1) != 0; }
    uint32_t write(uint32_t hwo, uint32_t index, uint32_t length, uint32_t offset = 0) {
        const uint32_t at = make_header(index, length, offset);
        EXPECT_EQ(waveOutPrepareHeader(*process, hwo, at, 32), 0u);
        return waveOutWrite(*process, hwo, at, 32);
    }
    void fill(uint32_t offset, uint32_t length, uint8_t value) {
        for (uint32_t i = 0; i < length; ++i)
            cpu().write_linear8(data_address + offset + i, value);
    }

    // A function callback recording every call.
    uint32_t recording_callback() {
        return host_procedure(5, [this](const std::vector<uint32_t>& v) {
            notifications.push_back({v[0], v[1], v[2], v[3], v[4]});
            return 0u;
        });
    }
    // A window of the rig's thread (posts land in its queue).
    live_handle_t<windows::wnd_t> make_window() {
        const char name[] = "WaveRig";
        cpu().write_linear(class_name_address, name, sizeof name);
        const uint32_t procedure = recording_procedure();
        const uint32_t words[10] = {0, procedure, 0, 0, 0, 0, 0, 0, 0, class_name_address};
        for (uint32_t i = 0; i < 10; ++i)
            cpu().write_linear32(wndclass_address + 4 * i, words[i]);
        EXPECT_NE(RegisterClassA(*process, wndclass_address), 0u);
        return windows::create_window(*process, 0, 0, u"WaveRig", u"", 0, 0, 10, 10, 0, 0, 0, 0);
    }
    std::vector<guest_message_t> posted() {
        std::vector<guest_message_t> out;
        guest_message_t m;
        while (process->current_thread->find_queued_message(m, 0, 0, 0, 0xFFFFFFFF, true))
            out.push_back(m);
        return out;
    }
    // Renders `frames` frames of the device's generator after applying
    // everything posted to it.
    std::vector<float> render(uint32_t hwo, uint32_t frames) {
        std::vector<float> out(2 * size_t(frames), 0.0f);
        digital_generator_t* generator = device(hwo)->generator.get();
        EXPECT_NE(generator, nullptr);
        if (!generator) return out;
        generator->drain(audio_generator_t::no_event);
        generator->render(out.data(), frames, 1.0f);
        return out;
    }

    uint32_t data_address = 0;
    uint64_t next_tick_ms = 0;
    std::vector<notification_t> notifications;
};

class WaveOut16 : public WaveOut {
protected:
    void SetUp() override {
        sixteen = true;
        WaveOut::SetUp();
    }
};

// --- Open, formats and capabilities ----------------------------------------------------------

TEST_F(WaveOut, OpenAcceptsOnlyFormatsTheDevicePlays) {
    struct case_t {
        const char* name;
        uint16_t tag, channels;
        uint32_t rate;
        uint16_t bits;
        uint32_t result;
    };
    const case_t cases[] = {
        {"8-bit mono", 1, 1, 22050, 8, 0},
        {"16-bit stereo", 1, 2, 44100, 16, 0},
        {"lowest rate", 1, 1, 1, 8, 0},
        {"highest rate", 1, 2, 192000, 16, 0},
        // Each of these would give 0 bytes per second, which the
        // completion time divides by.
        {"no channels", 1, 0, 22050, 8, 32},
        {"no rate", 1, 1, 0, 8, 32},
        {"no bits", 1, 1, 22050, 0, 32},
        {"256 bits (low byte 0)", 1, 1, 22050, 256, 32},
        {"product wraps in 32 bits", 1, 2, 0x80000000u, 16, 32},
        {"4 bits", 1, 1, 22050, 4, 32},
        {"three channels", 1, 3, 22050, 8, 32},
        {"258 channels (low byte 2)", 1, 258, 22050, 8, 32},
        {"beyond 192 kHz", 1, 1, 192001, 8, 32},
        {"ADPCM", 2, 1, 22050, 4, 32},
        {"float", 3, 2, 44100, 32, 32},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        set_format(c.tag, c.channels, c.rate, c.bits);
        cpu().write_linear32(hwo_address, 0xCCCCCCCC);
        // A query answers the same and creates nothing.
        EXPECT_EQ(waveOutOpen(*process, hwo_address, 0xFFFFFFFF, format_address, 0, 0, format_query),
                  c.result);
        EXPECT_EQ(cpu().read_linear32(hwo_address), 0xCCCCCCCCu);
        EXPECT_TRUE(process->winmm_state->waveout_devices.empty());
        EXPECT_EQ(waveOutOpen(*process, hwo_address, 0, format_address, 0, 0, 0), c.result);
        if (c.result == 0) {
            EXPECT_EQ(process->winmm_state->waveout_devices.size(), 1u);
            EXPECT_EQ(waveOutClose(*process, cpu().read_linear32(hwo_address)), 0u);
        } else {
            EXPECT_EQ(cpu().read_linear32(hwo_address), 0xCCCCCCCCu);
        }
        EXPECT_TRUE(process->winmm_state->waveout_devices.empty());
    }
    set_format(1, 1, 22050, 8);
    EXPECT_EQ(waveOutOpen(*process, hwo_address, 1, format_address, 0, 0, 0), 2u);
    // Nowhere to store the handle.
    EXPECT_EQ(waveOutOpen(*process, 0x7F000000, 0, format_address, 0, 0, 0), 11u);
    EXPECT_TRUE(process->winmm_state->waveout_devices.empty());
    // A PCMWAVEFORMAT of 16 bytes at the very end of its block is enough.
    const uint32_t end = data_address + 0x40000;
    for (uint32_t i = 0; i < 16; ++i)
        cpu().write_linear8(end - 16 + i, cpu().read_linear8(format_address + i));
    EXPECT_EQ(waveOutOpen(*process, hwo_address, 0, end - 16, 0, 0, format_query), 0u);
    EXPECT_EQ(waveOutOpen(*process, hwo_address, 0, end - 15, 0, 0, format_query), 11u);
}

TEST_F(WaveOut, CapsAreCutToTheCallersSize) {
    for (uint32_t i = 0; i < 64; i += 4)
        cpu().write_linear32(caps_address + i, 0xCCCCCCCC);
    EXPECT_EQ(waveOutGetDevCapsA(*process, 0, caps_address, 8), 0u);
    EXPECT_EQ(cpu().read_linear32(caps_address), 0x56781234u);
    EXPECT_EQ(cpu().read_linear32(caps_address + 4), 0x100u);
    EXPECT_EQ(cpu().read_linear32(caps_address + 8), 0xCCCCCCCCu);
    EXPECT_EQ(waveOutGetDevCapsA(*process, 0xFFFFFFFF, caps_address, 200), 0u);
    EXPECT_EQ(windows::read_guest_cstring(*process, caps_address + 8), "BRANOX Driver");
    EXPECT_EQ(cpu().read_linear8(caps_address + 39), 0u);
    EXPECT_EQ(cpu().read_linear32(caps_address + 40), 0xFFFu);
    EXPECT_EQ(cpu().read_linear16(caps_address + 44), 2u);
    EXPECT_EQ(cpu().read_linear32(caps_address + 48), 0xFu);
    // Nothing past the 52 bytes.
    EXPECT_EQ(cpu().read_linear32(caps_address + 52), 0xCCCCCCCCu);
    EXPECT_EQ(waveOutGetDevCapsA(*process, 1, caps_address, 52), 2u);
}

// --- Completion on the virtual clock ---------------------------------------------------------

TEST_F(WaveOut, TwoBuffersCompleteAtTheTicksAfterTheirEnds) {
    // 4,410 bytes of 22,050 Hz 8-bit mono last 200 ms: written at 1,005 ms
    // they end at 1,205 and 1,405 ms, the first ticks after are 1,220 and
    // 1,420 ms.
    const uint32_t hwo = open(1, 22050, 8);
    ASSERT_NE(hwo, 0u);
    fill(0, 8820, 0x80);
    EXPECT_EQ(write(hwo, 0, 4410), 0u);
    EXPECT_EQ(write(hwo, 1, 4410, 4410), 0u);
    run_to(1200);
    EXPECT_FALSE(done(0));
    run_to(1220);
    EXPECT_TRUE(done(0));
    EXPECT_FALSE(done(1));
    run_to(1400);
    EXPECT_FALSE(done(1));
    run_to(1420);
    EXPECT_TRUE(done(1));
    EXPECT_TRUE(device(hwo)->header_queue.empty());
    EXPECT_EQ(device(hwo)->done_time, 0u);
    // Without a callback nothing waits for the timer thread.
    EXPECT_TRUE(device(hwo)->done_queue.empty());
}

TEST_F(WaveOut, PauseKeepsWhatWasLeftUntilTheRestart) {
    // Paused 50 ms before the end at 1,155 ms, restarted at 1,300: it ends
    // at 1,350, the tick at 1,360 completes it.
    const uint32_t hwo = open(1, 22050, 8);
    fill(0, 4410, 0x80);
    ASSERT_EQ(write(hwo, 0, 4410), 0u);
    run_to(1155);
    EXPECT_EQ(waveOutPause(*process, hwo), 0u);
    EXPECT_EQ(device(hwo)->pause_left, 50 * ticks_per_ms());
    // A second pause changes nothing.
    run_to(1200);
    EXPECT_EQ(waveOutPause(*process, hwo), 0u);
    EXPECT_EQ(device(hwo)->pause_left, 50 * ticks_per_ms());
    run_to(1300);
    EXPECT_FALSE(done(0));
    EXPECT_EQ(waveOutRestart(*process, hwo), 0u);
    run_to(1340);
    EXPECT_FALSE(done(0));
    run_to(1360);
    EXPECT_TRUE(done(0));
}

TEST_F(WaveOut, APauseWithNothingQueuedTimesTheNextBufferWhole) {
    const uint32_t hwo = open(1, 22050, 8);
    fill(0, 4410, 0x80);
    // Paused and restarted empty: the next buffer still lasts its 200 ms
    // (written at 1,015, it ends at 1,215: the tick at 1,220).
    EXPECT_EQ(waveOutPause(*process, hwo), 0u);
    run_to(1010);
    EXPECT_EQ(waveOutRestart(*process, hwo), 0u);
    run_to(1015);
    ASSERT_EQ(write(hwo, 0, 4410), 0u);
    run_to(1200);
    EXPECT_FALSE(done(0));
    run_to(1220);
    EXPECT_TRUE(done(0));
    EXPECT_EQ(device(hwo)->bytes_started, 4410u);

    // Written while paused: nothing plays or completes until the restart
    // at 1,500, and then the whole 200 ms (the tick at 1,700).
    EXPECT_EQ(waveOutPause(*process, hwo), 0u);
    run_to(1230);
    ASSERT_EQ(write(hwo, 1, 4410), 0u);
    run_to(1500);
    EXPECT_FALSE(done(1));
    EXPECT_EQ(waveOutRestart(*process, hwo), 0u);
    run_to(1680);
    EXPECT_FALSE(done(1));
    run_to(1700);
    EXPECT_TRUE(done(1));
    EXPECT_EQ(device(hwo)->bytes_started, 8820u);
}

TEST_F(WaveOut, BuffersShorterThanATickAllCompleteWhenTheirEndsHaveCome) {
    // Five 10 ms buffers of 44,100 Hz 8-bit mono written at 1,005 ms end at
    // 1,015, 1,025, 1,035, 1,045 and 1,055: the tick at 1,020 completes the
    // first, 1,040 the next two, 1,060 the last two, in order.
    const uint32_t hwo = open(1, 44100, 8);
    fill(0, 2205, 0x80);
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_EQ(write(hwo, i, 441, 441 * i), 0u);
    struct step_t {
        uint64_t ms;
        uint32_t done_count;
    };
    for (const step_t step : {step_t{1019, 0}, step_t{1020, 1}, step_t{1039, 1}, step_t{1040, 3},
                              step_t{1059, 3}, step_t{1060, 5}}) {
        run_to(step.ms);
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(done(i), i < step.done_count) << step.ms << " ms, buffer " << i;
    }
    EXPECT_EQ(device(hwo)->bytes_started, 2205u);
}

// --- Positions -------------------------------------------------------------------------------

TEST_F(WaveOut, PositionsInBytesAndSamples) {
    // 16-bit stereo at 44,100 Hz: 176,400 bytes a second. 35,280 bytes (200
    // ms) written at 1,005 ms; at 1,035.01 ms 169.99 ms are left, 29,986.236
    // bytes, so 5,294 bytes have played: 5,292 in whole sample frames,
    // 1,323 frames.
    const uint32_t hwo = open(2, 44100, 16);
    ASSERT_EQ(write(hwo, 0, 35280), 0u);
    run_to(1035);
    host->advance(ticks_per_ms() / 100);
    struct case_t {
        uint32_t type, value;
    };
    for (const case_t c : {case_t{4, 5292}, case_t{2, 1323}}) {
        cpu().write_linear32(time_address, c.type);
        EXPECT_EQ(waveOutGetPosition(*process, hwo, time_address, 12), 0u);
        EXPECT_EQ(cpu().read_linear32(time_address), c.type);
        EXPECT_EQ(cpu().read_linear32(time_address + 4), c.value) << c.type;
    }
    // Paused, the position stands still.
    EXPECT_EQ(waveOutPause(*process, hwo), 0u);
    run_to(1150);
    cpu().write_linear32(time_address, 4);
    EXPECT_EQ(waveOutGetPosition(*process, hwo, time_address, 12), 0u);
    EXPECT_EQ(cpu().read_linear32(time_address + 4), 5292u);
    EXPECT_EQ(waveOutRestart(*process, hwo), 0u);
    // After the end, and after a reset, the whole buffer has played.
    run_to(1400);
    EXPECT_EQ(waveOutGetPosition(*process, hwo, time_address, 12), 0u);
    EXPECT_EQ(cpu().read_linear32(time_address + 4), 35280u);
    EXPECT_EQ(waveOutReset(*process, hwo), 0u);
    cpu().write_linear32(time_address, 2);
    EXPECT_EQ(waveOutGetPosition(*process, hwo, time_address, 12), 0u);
    EXPECT_EQ(cpu().read_linear32(time_address + 4), 8820u);
}

TEST_F(WaveOut, MillisecondPositionsAreAnsweredInBytes) {
    // 8-bit mono at 22,050 Hz, 30 ms into a 200 ms buffer: 170 ms left are
    // 3,748.5 bytes, so 662 bytes have played.
    const uint32_t hwo = open(1, 22050, 8);
    ASSERT_EQ(write(hwo, 0, 4410), 0u);
    run_to(1035);
    cpu().write_linear32(time_address, 1); // TIME_MS
    EXPECT_EQ(waveOutGetPosition(*process, hwo, time_address, 12), 0u);
    EXPECT_EQ(cpu().read_linear32(time_address), 4u);
    EXPECT_EQ(cpu().read_linear32(time_address + 4), 662u);
    EXPECT_EQ(waveOutGetPosition(*process, 0xC00, time_address, 12), 5u);
}

TEST_F(WaveOut16, PositionOfAWin16ProgramIsAtOffsetTwo) {
    const uint32_t hwo = open(1, 22050, 8);
    ASSERT_NE(hwo, 0u);
    // Header and data through far pointers, as a 16-bit program passes them.
    const uint16_t selector =
        windows::alloc_selectors(process->descriptor_host, data_address, 0x10000, false);
    ASSERT_NE(selector, 0);
    const uint32_t far_header = uint32_t(selector) << 16 | 0x8000;
    const uint32_t linear_header = data_address + 0x8000;
    cpu().write_linear32(linear_header, uint32_t(selector) << 16 | 0x100);
    cpu().write_linear32(linear_header + 4, 4410);
    cpu().write_linear32(linear_header + 16, 0);
    EXPECT_EQ(waveOutWrite(*process, hwo, far_header, 32), 0u);
    run_to(1035);
    for (uint32_t i = 0; i < 8; i += 4)
        cpu().write_linear32(time_address + i, 0xCCCCCCCC);
    cpu().write_linear16(time_address, 4);
    EXPECT_EQ(waveOutGetPosition(*process, hwo, time_address, 6), 0u);
    EXPECT_EQ(cpu().read_linear16(time_address), 4u);
    EXPECT_EQ(cpu().read_linear32(time_address + 2), 662u);
    EXPECT_EQ(cpu().read_linear16(time_address + 6), 0xCCCCu);
    run_to(1220);
    EXPECT_EQ(cpu().read_linear32(linear_header + 16) & 1, 1u);
    EXPECT_EQ(waveOutUnprepareHeader(*process, hwo, far_header, 32), 0u);
}

TEST_F(WaveOut16, AFarFunctionCallbackGetsEightWords) {
    // A 16-bit procedure is far-called with the handle's low word, the
    // message, dwInstance and dwParam1 as high and low words, and a zero
    // dwParam2, pushed first to last.
    const uint16_t code = windows::alloc_selectors(process->descriptor_host, 0x401000, 0x1000, true);
    ASSERT_NE(code, 0);
    const uint32_t procedure = uint32_t(code) << 16 | 0x0456;
    set_format(1, 1, 22050, 8);
    const size_t row = index_of("KERNEL.EXE", "GETVERSION");
    uint32_t result = 0xFFFF;
    attach(row, 0, [&] {
        result =
            waveOutOpen(*process, hwo_address, 0, format_address, procedure, 0x12345678, callback_function);
        return result;
    });
    build_stubs();
    const uint32_t sp = cpu().regs[4] & 0xFFFF;
    const uint32_t ss_base = cpu().segs[i386::seg_ss].base;
    windows::dispatch_api_call(*process, service_of(row));

    // Parked in the procedure with WOM_OPEN.
    ASSERT_EQ(cpu().segs[i386::seg_cs].selector, code);
    EXPECT_EQ(cpu().eip, 0x456u);
    const uint32_t hwo = cpu().read_linear32(hwo_address);
    std::vector<uint16_t> frame;
    for (uint32_t i = 0; i < 10; ++i)
        frame.push_back(cpu().read_linear16(ss_base + sp - 20 + 2 * i));
    EXPECT_EQ(frame, (std::vector<uint16_t>{uint16_t(process->return_from_guest_stub),
                                            uint16_t(process->return_from_guest_stub >> 16), 0, 0, 0, 0,
                                            0x5678, 0x1234, uint16_t(wom_open), uint16_t(hwo)}));
    windows::dispatch_api_call(*process, windows::service_return_from_guest);
    EXPECT_EQ(result, 0u);
}

// --- The write, prepare and unprepare mends --------------------------------------------------

TEST_F(WaveOut, WritesOutsideGuestMemoryOrAbove16MiBAreRefused) {
    const uint32_t hwo = open(1, 22050, 8);
    struct case_t {
        const char* name;
        uint32_t data, length;
    };
    const case_t cases[] = {
        {"above 16 MiB", data_address, (16u << 20) + 1},
        {"4 GB", data_address, 0xFFFFFFFF},
        {"data unmapped", 0x7F000000, 4410},
        {"data runs past its block", data_address + 0x3FF00, 0x200},
        {"address wraps", 0xFFFFFF00, 0x200},
    };
    const size_t events = device(hwo)->generator->queued_events();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t at = make_header(0, c.length);
        cpu().write_linear32(at, c.data);
        EXPECT_EQ(waveOutWrite(*process, hwo, at, 32), 11u);
        EXPECT_TRUE(device(hwo)->header_queue.empty());
        EXPECT_EQ(device(hwo)->generator->queued_events(), events);
    }
    // A header outside guest memory.
    EXPECT_EQ(waveOutWrite(*process, hwo, 0x7F000000, 32), 11u);
    EXPECT_EQ(waveOutPrepareHeader(*process, hwo, 0x7F000000, 32), 11u);
    EXPECT_EQ(waveOutWrite(*process, 0xBAD0, header(0), 32), 5u);
    // Exactly 16 MiB of mapped memory is taken, as one block.
    const windows::virtual_range_t large = process->alloc_virtual(16u << 20, 0);
    ASSERT_NE(large.host, nullptr);
    const uint32_t at = make_header(0, 16u << 20);
    cpu().write_linear32(at, large.start);
    EXPECT_EQ(waveOutWrite(*process, hwo, at, 32), 0u);
    EXPECT_EQ(device(hwo)->generator->queued_events(), events + 1);
}

TEST_F(WaveOut, UnprepareRefusesAQueuedBuffer) {
    const uint32_t hwo = open(1, 22050, 8);
    ASSERT_EQ(write(hwo, 0, 4410), 0u);
    EXPECT_EQ(cpu().read_linear32(header(0) + 16), 2u); // prepared, not done
    EXPECT_EQ(waveOutUnprepareHeader(*process, hwo, header(0), 32), 33u);
    EXPECT_EQ(cpu().read_linear32(header(0) + 16), 2u);
    run_to(1220);
    EXPECT_EQ(cpu().read_linear32(header(0) + 16), 3u);
    EXPECT_EQ(waveOutUnprepareHeader(*process, hwo, header(0), 32), 0u);
    EXPECT_EQ(cpu().read_linear32(header(0) + 16), 0u);
    EXPECT_EQ(waveOutUnprepareHeader(*process, 0xBAD0, header(0), 32), 5u);
}

// --- Notifications ---------------------------------------------------------------------------

TEST_F(WaveOut, FunctionCallbackSeesOpenDoneFromTheTimerThreadAndClose) {
    const uint32_t callback = recording_callback();
    uint32_t stored_at_open = 0;
    set_format(1, 1, 22050, 8);
    fill(0, 4410, 0x80);
    ASSERT_EQ(call_from_guest([&] {
                  const uint32_t result = waveOutOpen(*process, hwo_address, 0, format_address, callback,
                                                      0x1234, callback_function);
                  // The handle was stored before the callback ran.
                  stored_at_open = notifications.empty() ? 0 : notifications[0].hwo;
                  return result;
              }),
              0u);
    const uint32_t hwo = cpu().read_linear32(hwo_address);
    EXPECT_EQ(stored_at_open, hwo);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0], (notification_t{hwo, wom_open, 0x1234, 0, 0}));
    ASSERT_TRUE(process->winmm_state->timer_thread);

    ASSERT_EQ(write(hwo, 0, 4410), 0u);
    run_to(1220);
    EXPECT_EQ(device(hwo)->done_queue.size(), 1u);
    // The timer thread, woken by the completion, delivers it when it runs.
    EXPECT_EQ(call_from_guest([] { return 7u; }), 7u);
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[1], (notification_t{hwo, wom_done, 0x1234, header(0), 0}));

    // Closing with two buffers queued: WOM_CLOSE and nothing for them.
    ASSERT_EQ(write(hwo, 1, 4410), 0u);
    ASSERT_EQ(write(hwo, 2, 4410), 0u);
    EXPECT_EQ(call_from_guest([&] { return waveOutClose(*process, hwo); }), 0u);
    run_to(2000);
    EXPECT_EQ(call_from_guest([] { return 7u; }), 7u);
    ASSERT_EQ(notifications.size(), 3u);
    EXPECT_EQ(notifications[2], (notification_t{hwo, wom_close, 0x1234, 0, 0}));
    EXPECT_FALSE(done(1));
    EXPECT_TRUE(process->winmm_state->waveout_devices.empty());
    EXPECT_EQ(waveOutClose(*process, hwo), 5u);
}

TEST_F(WaveOut, ResetCompletesEveryQueuedBufferBeforeItReturns) {
    const uint32_t callback = recording_callback();
    set_format(1, 1, 22050, 8);
    fill(0, 4410, 0x80);
    fill(4410, 4410, 0xC0);
    ASSERT_EQ(call_from_guest([&] {
                  return waveOutOpen(*process, hwo_address, 0, format_address, callback, 0,
                                     callback_function);
              }),
              0u);
    const uint32_t hwo = cpu().read_linear32(hwo_address);
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(write(hwo, i, 4410), 0u);
    notifications.clear();
    size_t seen_before_return = 0;
    EXPECT_EQ(call_from_guest([&] {
                  const uint32_t result = waveOutReset(*process, hwo);
                  seen_before_return = notifications.size();
                  return result;
              }),
              0u);
    EXPECT_EQ(seen_before_return, 3u);
    ASSERT_EQ(notifications.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(notifications[i], (notification_t{hwo, wom_done, 0, header(i), 0})) << i;
        EXPECT_TRUE(done(i)) << i;
    }
    EXPECT_EQ(device(hwo)->done_time, 0u);
    EXPECT_EQ(device(hwo)->bytes_started, 4410u);
    // The queued audio is gone; a buffer written after the reset is heard
    // (C0h is +64 of 128, at half gain a quarter of full scale).
    ASSERT_EQ(write(hwo, 3, 4410, 4410), 0u);
    const std::vector<float> out = render(hwo, 100);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[199], 0.25f);
    EXPECT_EQ(device(hwo)->generator->queued_blocks().size(), 1u);
}

TEST_F(WaveOut, EventCallbackIsSignalledOnCompletionOnly) {
    const uint32_t event = CreateEventA(*process, 0, 1, 0, 0);
    ASSERT_NE(event, 0u);
    windows::event_t* object = machine->handles.find<windows::event_t>(event);
    ASSERT_NE(object, nullptr);
    const uint32_t hwo = open(1, 22050, 8, callback_event, event);
    EXPECT_EQ(object->signalled, 0);
    ASSERT_EQ(write(hwo, 0, 4410), 0u);
    run_to(1200);
    EXPECT_FALSE(windows::deliver_waveout_done(*process));
    EXPECT_EQ(object->signalled, 0);
    run_to(1220);
    EXPECT_TRUE(windows::deliver_waveout_done(*process));
    EXPECT_EQ(object->signalled, 1);
    ResetEvent(*process, event);
    EXPECT_EQ(waveOutClose(*process, hwo), 0u);
    EXPECT_EQ(object->signalled, 0);
}

TEST_F(WaveOut, WindowCallbackPostsToTheWindow) {
    const live_handle_t<windows::wnd_t> window = make_window();
    ASSERT_TRUE(window);
    const uint32_t hwo = open(1, 22050, 8, callback_window, window.handle);
    ASSERT_EQ(write(hwo, 0, 4410), 0u);
    run_to(1220);
    EXPECT_TRUE(windows::deliver_waveout_done(*process));
    EXPECT_EQ(waveOutClose(*process, hwo), 0u);
    const std::vector<guest_message_t> messages = posted();
    ASSERT_EQ(messages.size(), 3u);
    const uint32_t want[3][2] = {{wom_open, 0}, {wom_done, header(0)}, {wom_close, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[i].hwnd, window.handle) << i;
        EXPECT_EQ(messages[i].message, want[i][0]) << i;
        EXPECT_EQ(messages[i].wparam, hwo) << i;
        EXPECT_EQ(messages[i].lparam, want[i][1]) << i;
    }
}

TEST_F(WaveOut, ThreadCallbackPostsThreadMessagesByIdOrHandle) {
    for (const uint32_t target : {thread->thread_id, thread_handle}) {
        SCOPED_TRACE(target);
        const uint32_t hwo = open(1, 22050, 8, callback_thread, target);
        ASSERT_EQ(write(hwo, 0, 4410), 0u);
        run_to(now_ms() + 220);
        EXPECT_TRUE(windows::deliver_waveout_done(*process));
        const uint32_t done_at = uint32_t(machine->milliseconds());
        EXPECT_EQ(waveOutClose(*process, hwo), 0u);
        const std::vector<guest_message_t> messages = posted();
        ASSERT_EQ(messages.size(), 3u);
        const uint32_t want[3][2] = {{wom_open, 0}, {wom_done, header(0)}, {wom_close, 0}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(messages[i].hwnd, 0u) << i;
            EXPECT_EQ(messages[i].message, want[i][0]) << i;
            EXPECT_EQ(messages[i].wparam, hwo) << i;
            EXPECT_EQ(messages[i].lparam, want[i][1]) << i;
        }
        EXPECT_EQ(messages[1].time, done_at);
    }
}

// --- The generator ---------------------------------------------------------------------------

TEST_F(WaveOut, TheGeneratorPlays44100Hz16BitSamplesExactly) {
    const uint32_t hwo = open(1, 44100, 16);
    std::vector<int16_t> samples(4410);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(30000.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / 44100.0 + 0.3)));
    for (size_t i = 0; i < samples.size(); ++i)
        cpu().write_linear16(data_address + 2 * uint32_t(i), uint16_t(samples[i]));
    ASSERT_EQ(write(hwo, 0, 8820), 0u);
    const std::vector<float> out = render(hwo, 4410);
    for (size_t i = 0; i < samples.size(); ++i) {
        const float want = float(samples[i]) / 32768.0f * 0.5f;
        ASSERT_EQ(out[2 * i], want) << i;
        ASSERT_EQ(out[2 * i + 1], want) << i;
    }
}

TEST_F(WaveOut, OtherRatesPlayAtTheirPitch) {
    // 441 Hz for 0.4 s at 11,025 Hz 8-bit stereo, the right channel
    // inverted: 176 rising zero crossings on the left at 44,100 Hz output,
    // and the right the mirror image.
    const uint32_t hwo = open(2, 11025, 8);
    const uint32_t frames = 4410;
    for (uint32_t i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * M_PI * 441.0 * double(i) / 11025.0 + 0.3);
        cpu().write_linear8(data_address + 2 * i, uint8_t(128 + std::lround(100.0 * s)));
        cpu().write_linear8(data_address + 2 * i + 1, uint8_t(128 - std::lround(100.0 * s)));
    }
    ASSERT_EQ(write(hwo, 0, 2 * frames), 0u);
    const std::vector<float> out = render(hwo, 4 * frames);
    int rising = 0;
    for (size_t i = 1; i < 4 * size_t(frames); ++i) {
        if (out[2 * (i - 1)] < 0.0f && out[2 * i] >= 0.0f) ++rising;
        ASSERT_EQ(out[2 * i + 1], -out[2 * i]) << i;
    }
    EXPECT_EQ(rising, 176);
}

} // namespace

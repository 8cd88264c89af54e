// The video output on a headless machine with a virtual clock: the new frame,
// retrace timing and the status-port poll, rendering on request with the
// frame's try-lock, and the host's copy from another thread.
#include "video/output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/headless_host.h"
#include "machine/system.h"

namespace {

class test_device_t : public video_device_t {
public:
    using video_device_t::video_device_t;
    int renders = 0;
    bool result = true;
    uint8_t value = 1;
    std::vector<bool> edges;
    bool render(video_frame_t& frame) override {
        ++renders;
        frame.set_format(4, 2, 8);
        frame.set_colour(value, 0x102030u * value);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) frame.row_bytes(y)[x] = value;
        return result;
    }
    void vsync(bool begin) override { edges.push_back(begin); }
};

// Holds a lock on another thread, as the host does while it copies.
class host_lock_t {
public:
    explicit host_lock_t(std::recursive_mutex& mutex) {
        thread_ = std::thread([this, &mutex] {
            std::lock_guard lock(mutex);
            std::unique_lock state(state_mutex_);
            locked_ = true;
            changed_.notify_all();
            changed_.wait(state, [this] { return release_; });
        });
        std::unique_lock state(state_mutex_);
        changed_.wait(state, [this] { return locked_; });
    }
    ~host_lock_t() {
        {
            std::lock_guard state(state_mutex_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex state_mutex_;
    std::condition_variable changed_;
    bool locked_ = false;
    bool release_ = false;
    std::thread thread_;
};

class Output : public ::testing::Test {
protected:
    static constexpr uint64_t frequency = 10'000'000;
    static constexpr uint64_t start = 1000;
    headless_host_t host{frequency};
    std::unique_ptr<system_t> machine;
    std::unique_ptr<video_output_t> output;

    void SetUp() override {
        host.set_now(start);
        machine_config_t config;
        config.host = &host;
        config.osenv = osenv_t::bios;
        machine = std::make_unique<system_t>(config);
        output = std::make_unique<video_output_t>(*machine->video_services);
    }
    void TearDown() override {
        output.reset();
        machine.reset();
    }
    // Moves the clock and fires what is due.
    void run_until(uint64_t tick) {
        host.set_now(tick);
        machine->timers.fire_due(tick);
    }
    uint64_t expiry(timers_t::id_t id) const { return machine->timers.entry(id).expiry; }
    // The test device's format, so that its renders leave the frame clean (a
    // render that changes the format marks the frame dirty again).
    void settle_format() { output->frame.set_format(4, 2, 8); }
};

TEST_F(Output, NewFrameIs320By200AtFourBitsAndDirty) {
    const video_frame_t& frame = output->frame;
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(frame.format, 4);
    EXPECT_EQ(frame.stride, 336u);
    EXPECT_EQ(frame.pixels.size(), 216u * 336u);
    EXPECT_EQ(frame.lookup.size(), 512u);
    EXPECT_TRUE(frame.dirty);
    EXPECT_FALSE(frame.ready);
}

TEST_F(Output, RetraceIsTheLastEightPercentOfEachSixtieth) {
    EXPECT_EQ(output->period, 166'666u);
    EXPECT_STREQ(machine->timers.entry(output->span_timer).name, "span");
    EXPECT_STREQ(machine->timers.entry(output->vsync_begin_timer).name, "vsync+");
    EXPECT_STREQ(machine->timers.entry(output->vsync_end_timer).name, "vsync-");
    EXPECT_EQ(expiry(output->span_timer), timers_t::disarmed);
    EXPECT_EQ(expiry(output->vsync_begin_timer), start + 153'332);
    EXPECT_EQ(expiry(output->vsync_end_timer), start + 166'666);

    test_device_t device(*machine->video_services, *output);
    run_until(start + 153'331);
    EXPECT_FALSE(output->in_retrace);
    run_until(start + 153'332);
    EXPECT_TRUE(output->in_retrace);
    EXPECT_EQ(output->vsync_count, 1u);
    run_until(start + 166'666);
    EXPECT_FALSE(output->in_retrace);
    EXPECT_EQ(device.edges, (std::vector<bool>{true, false}));
    // Periodic: the next pulse one period later.
    EXPECT_EQ(expiry(output->vsync_begin_timer), start + 153'332 + 166'666);
    EXPECT_EQ(expiry(output->vsync_end_timer), start + 2 * 166'666);
}

TEST_F(Output, PollingNeverMissesAPulse) {
    EXPECT_FALSE(output->retrace_poll());
    // The whole pulse passes between two polls: the second reports retrace,
    // the third the state as it is.
    run_until(start + 166'666);
    EXPECT_TRUE(output->retrace_poll());
    EXPECT_FALSE(output->retrace_poll());
    // Polls inside one retrace all see it.
    run_until(start + 166'666 + 153'332);
    EXPECT_TRUE(output->retrace_poll());
    EXPECT_TRUE(output->retrace_poll());
    EXPECT_TRUE(output->retrace_poll());
    // A gap and a whole next pulse between polls (out, in, out, in): the
    // flag is back where it was with changes in between, so it flips.
    run_until(start + 3 * 166'666 + 153'332);
    EXPECT_FALSE(output->retrace_poll());
    EXPECT_TRUE(output->retrace_poll());
}

TEST_F(Output, EndOfRetraceRendersADirtyFrameThroughTheDevice) {
    class adapter_t : public test_device_t {
    public:
        using test_device_t::test_device_t;
        void vsync(bool begin) override {
            test_device_t::vsync(begin);
            if (!begin) output.request_frame(false);
        }
    } device(*machine->video_services, *output);
    settle_format();
    run_until(start + 166'666);
    EXPECT_EQ(device.renders, 1);
    EXPECT_TRUE(output->frame.ready);
    EXPECT_FALSE(output->frame.dirty);
    EXPECT_EQ(output->frames_presented, 1u);
    // Nothing changed: the next retrace renders nothing, but the picture the
    // host has not collected is announced again.
    run_until(start + 2 * 166'666);
    EXPECT_EQ(device.renders, 1);
    EXPECT_EQ(output->frames_presented, 1u) << "a clean frame returns before announcing";
    output->frame.mark_dirty();
    run_until(start + 3 * 166'666);
    EXPECT_EQ(device.renders, 2);
    EXPECT_EQ(output->frames_presented, 2u);
}

TEST_F(Output, RenderThatChangesTheFormatLeavesTheFrameDirty) {
    test_device_t device(*machine->video_services, *output);
    output->request_frame(true);
    EXPECT_TRUE(output->frame.dirty) << "the new format asks for one more picture";
    output->request_frame(false);
    EXPECT_FALSE(output->frame.dirty);
    EXPECT_EQ(device.renders, 2);
}

TEST_F(Output, ForcedRequestsRenderEvenWhenClean) {
    test_device_t device(*machine->video_services, *output);
    settle_format();
    output->frame.dirty = false;
    output->request_frame(false);
    EXPECT_EQ(device.renders, 0);
    output->request_frame(true);
    EXPECT_EQ(device.renders, 1);
    EXPECT_FALSE(output->frame.dirty);
}

TEST_F(Output, CleanFrameDoesNothingEvenWithAPictureWaiting) {
    test_device_t device(*machine->video_services, *output);
    output->frame.dirty = false;
    output->frame.ready = true;
    output->request_frame(false);
    EXPECT_EQ(device.renders, 0);
    EXPECT_EQ(output->frames_presented, 0u);
}

TEST_F(Output, RenderWithoutAPictureLeavesReadyAlone) {
    test_device_t device(*machine->video_services, *output);
    device.result = false;
    output->request_frame(true);
    EXPECT_EQ(device.renders, 1);
    EXPECT_FALSE(output->frame.ready);
    EXPECT_EQ(output->frames_presented, 0u);
}

TEST_F(Output, BusyFrameRetriesAMillisecondLaterBeforeTheNextRetrace) {
    test_device_t device(*machine->video_services, *output);
    {
        host_lock_t busy(output->frame.mutex);
        host.set_now(start + 5000);
        output->request_frame(true);
        EXPECT_EQ(device.renders, 0);
        EXPECT_EQ(output->frames_skipped, 1u);
        EXPECT_EQ(expiry(output->span_timer), start + 5000 + 10'000);
        EXPECT_TRUE(output->frame.dirty) << "still to be drawn";

        // Within a millisecond of the retrace start, the retrace asks anyway.
        machine->timers.disarm(output->span_timer);
        host.set_now(start + 153'332 - 10'000);
        output->request_frame(false);
        EXPECT_EQ(output->frames_skipped, 2u);
        EXPECT_EQ(expiry(output->span_timer), timers_t::disarmed);
        machine->timers.arm(output->span_timer, start + 5000 + 10'000, 0);
    }
    // The retry renders once the host let go.
    host.set_now(start + 15'000);
    machine->timers.fire_due(start + 15'000);
    EXPECT_EQ(device.renders, 1);
    EXPECT_TRUE(output->frame.ready);
}

TEST_F(Output, CopyToHostClearsReadyAndConverts) {
    test_device_t device(*machine->video_services, *output);
    device.value = 3;
    output->request_frame(true);
    ASSERT_TRUE(output->frame.ready);
    EXPECT_EQ(output->output_size(1, true), (output_size_t{8, 4}));
    std::vector<uint32_t> pixels(8 * 4, 0);
    EXPECT_TRUE(output->copy_to_host(1, false, pixels.data(), 8));
    EXPECT_FALSE(output->frame.ready);
    EXPECT_EQ(pixels, std::vector<uint32_t>(32, 0x306090u));
}

TEST_F(Output, DeviceComesAndGoes) {
    EXPECT_EQ(output->device, nullptr);
    output->request_frame(true); // no device: nothing drawn, nothing fails
    EXPECT_FALSE(output->frame.ready);
    {
        test_device_t device(*machine->video_services, *output);
        EXPECT_EQ(output->device, &device);
        device.int10(*machine->cpu);
        EXPECT_EQ(host.output(), qel::string_t("INT 10h called\n"));
    }
    EXPECT_EQ(output->device, nullptr);
    run_until(start + 166'666); // retrace without a device
}

TEST_F(Output, DestroyingTheOutputFreesItsTimers) {
    const timers_t::id_t ids[] = {output->span_timer, output->vsync_begin_timer, output->vsync_end_timer};
    output.reset();
    for (timers_t::id_t id : ids) EXPECT_FALSE(machine->timers.entry(id).callback);
}

// The emulation thread renders while the UI thread copies: every copy sees a
// whole picture of one value.
TEST_F(Output, HostCopiesWhileTheMachineRenders) {
    test_device_t device(*machine->video_services, *output);
    output->request_frame(true);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread ui([&] {
        std::vector<uint32_t> pixels(8);
        while (!done.load()) {
            output->copy_to_host(0, false, pixels.data(), 4);
            for (uint32_t p : pixels) torn += p != pixels[0];
        }
    });
    for (int i = 0; i < 2000; ++i) {
        device.value = uint8_t(1 + i % 7);
        output->request_frame(true);
    }
    done = true;
    ui.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(device.renders + int(output->frames_skipped.load()), 2001);
}

} // namespace

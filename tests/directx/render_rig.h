#pragma once
// A stand-in process and machine for the render queue: a guest thread that
// parks on a condition variable until a worker hands it its wait result, a
// fatal report that throws, captured output; and surfaces in host memory.
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "windows/directx/raster/render_queue.h"

namespace render_rig {

using namespace windows::raster;

struct fatal_stop_t : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct fake_guest_thread_t {
    std::mutex mutex;
    std::condition_variable resumed;
    std::int32_t wait_result = 0;
    int prepares = 0;
    int parks = 0;
    int reschedules_before = 0; // the machine's requests when the wait began
};

class fake_host_t : public render_host_t {
public:
    fake_guest_thread_t guest;
    std::function<void()> on_park; // runs as the guest thread parks
    std::atomic<int> reschedules{0};
    std::mutex text_mutex;
    std::vector<std::string> feedback;
    std::string output, errors;

    windows::thread_t* current_guest_thread() override {
        return reinterpret_cast<windows::thread_t*>(&guest);
    }
    void prepare_wait(windows::thread_t* t) override {
        auto& g = *reinterpret_cast<fake_guest_thread_t*>(t);
        const std::lock_guard lock(g.mutex);
        g.wait_result = -1;
        g.reschedules_before = reschedules.load();
        ++g.prepares;
    }
    void set_wait_result(windows::thread_t* t, std::int32_t result) override {
        auto& g = *reinterpret_cast<fake_guest_thread_t*>(t);
        {
            const std::lock_guard lock(g.mutex);
            g.wait_result = result;
        }
        g.resumed.notify_all();
    }
    void park(windows::thread_t* t, const char* name) override {
        auto& g = *reinterpret_cast<fake_guest_thread_t*>(t);
        park_name = name;
        {
            const std::lock_guard lock(g.mutex);
            ++g.parks;
        }
        if (on_park) {
            on_park();
        }
        // The scheduler resumes a blocked thread once its wait has a result
        // and the machine has been asked to reschedule.
        std::unique_lock lock(g.mutex);
        g.resumed.wait(lock, [&] { return g.wait_result != -1 && reschedules.load() != g.reschedules_before; });
    }
    void request_reschedule(int level) override {
        {
            const std::lock_guard lock(guest.mutex);
            reschedules.fetch_add(1);
        }
        guest.resumed.notify_all();
    }
    [[noreturn]] void fatal_error(const std::string& message) override {
        throw fatal_stop_t(message);
    }
    void post_feedback(const std::string& text) override {
        const std::lock_guard lock(text_mutex);
        feedback.push_back(text);
    }
    void write_output(const std::string& text) override {
        const std::lock_guard lock(text_mutex);
        output += text;
    }
    void write_error(const std::string& text) override {
        const std::lock_guard lock(text_mutex);
        errors += text;
    }
    std::string park_name;
};

inline constexpr std::uint8_t guard_byte = 0xA5;

// Pixels in host memory with guard bytes right of every row, sized exactly
// so that AddressSanitizer sees any write past the last row.
class memory_surface_t : public render_surface_t {
public:
    memory_surface_t(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t fill = 0)
        : width_(width), height_(height), bits_(bits), pitch_(static_cast<std::int32_t>(width * bits / 8 + 8)),
          bytes_(std::size_t(pitch_) * height, guard_byte) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                set(x, y, fill);
            }
        }
    }
    ~memory_surface_t() override {
        if (destroyed != nullptr) {
            destroyed->fetch_add(1);
        }
    }

    target_view_t pixels() const override {
        if (gate) {
            gate();
        }
        return {const_cast<std::uint8_t*>(bytes_.data()), pitch_, bits_, width_, height_};
    }
    std::shared_ptr<render_surface_t> attached_zbuffer() const override {
        const std::lock_guard lock(zmutex_);
        return zbuffer_;
    }
    void attach(std::shared_ptr<render_surface_t> z) {
        const std::lock_guard lock(zmutex_);
        zbuffer_ = std::move(z);
    }

    std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
        std::uint32_t v = 0;
        std::memcpy(&v, &bytes_[std::size_t(y) * pitch_ + x * (bits_ / 8)], bits_ / 8);
        return v;
    }
    void set(std::uint32_t x, std::uint32_t y, std::uint32_t v) {
        std::memcpy(&bytes_[std::size_t(y) * pitch_ + x * (bits_ / 8)], &v, bits_ / 8);
    }
    bool guards_intact() const {
        for (std::uint32_t y = 0; y < height_; ++y) {
            for (std::uint32_t b = width_ * bits_ / 8; b < std::uint32_t(pitch_); ++b) {
                if (bytes_[std::size_t(y) * pitch_ + b] != guard_byte) {
                    return false;
                }
            }
        }
        return true;
    }
    // The pixels without the guard bytes, for comparing images.
    std::vector<std::uint8_t> image() const {
        std::vector<std::uint8_t> out;
        for (std::uint32_t y = 0; y < height_; ++y) {
            const auto* row = &bytes_[std::size_t(y) * pitch_];
            out.insert(out.end(), row, row + width_ * bits_ / 8);
        }
        return out;
    }

    std::atomic<int>* destroyed = nullptr;
    std::function<void()> gate; // runs on a worker as it takes the pixel block

private:
    std::uint32_t width_, height_, bits_;
    std::int32_t pitch_;
    std::vector<std::uint8_t> bytes_;
    mutable std::mutex zmutex_;
    std::shared_ptr<render_surface_t> zbuffer_;
};

inline std::uint32_t fw(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// A screen-space vertex of format 1C4h: x, y, z, rhw, diffuse, specular, u, v.
inline std::array<std::uint32_t, 8> tl_vertex(float x, float y, float z, float rhw, std::uint32_t diffuse) {
    return {fw(x), fw(y), fw(z), fw(rhw), diffuse, 0, 0, 0};
}

} // namespace render_rig

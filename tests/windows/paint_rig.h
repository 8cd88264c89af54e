// The rig of the painting and window-DC tests: the retrieval rig (640 x 480
// screen bitmap, desktop, the rig's thread in front) with a brute-force
// model of regions as sets of pixels, so that expected update and clip
// regions are worked out pixel by pixel from the window geometry, apart
// from the band lists the code keeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "tests/windows/user_input_rig.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/regions.h"

namespace paint_test {

using windows::rect_t;
using windows::rgn_t;

inline constexpr uint32_t ws_clipsiblings = 0x04000000;
inline constexpr uint32_t ws_clipchildren = 0x02000000;

// A set of pixels, (x, y); a type of this namespace, so that the set
// operators below are found from the tests.
struct pixels_t : std::set<std::pair<int32_t, int32_t>> {
    using set::set;
};

inline pixels_t box(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    pixels_t out;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            out.insert({x, y});
    return out;
}
inline pixels_t box(const rect_t& r) {
    return box(r.left, r.top, r.right, r.bottom);
}
inline pixels_t operator&(const pixels_t& a, const pixels_t& b) {
    pixels_t out;
    for (const auto& p : a)
        if (b.count(p)) out.insert(p);
    return out;
}
inline pixels_t operator|(pixels_t a, const pixels_t& b) {
    a.insert(b.begin(), b.end());
    return a;
}
inline pixels_t operator-(const pixels_t& a, const pixels_t& b) {
    pixels_t out;
    for (const auto& p : a)
        if (!b.count(p)) out.insert(p);
    return out;
}
inline pixels_t moved(const pixels_t& a, int32_t dx, int32_t dy) {
    pixels_t out;
    for (const auto& [x, y] : a)
        out.insert({x + dx, y + dy});
    return out;
}

// The pixels of a region, read from its band list: {top, bottom, n, n
// spans}, ending in the end marker.
inline pixels_t pixels_of(const rgn_t& region) {
    pixels_t out;
    if (region.bands.empty()) return out;
    const int32_t* band = region.bands.data();
    const int32_t* end = band + region.bands.size();
    while (band < end && band[0] != rgn_t::end_marker) {
        for (int32_t i = 0; i < band[2]; ++i)
            for (int32_t y = band[0]; y < band[1]; ++y)
                for (int32_t x = band[3 + 2 * i]; x < band[4 + 2 * i]; ++x)
                    out.insert({x, y});
        band += 3 + 2 * band[2];
    }
    return out;
}

// The bounding box of a pixel set; all zero when empty.
inline rect_t bounds_of(const pixels_t& a) {
    if (a.empty()) return {0, 0, 0, 0};
    rect_t r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& [x, y] : a) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
    }
    return r;
}

inline std::string describe(const pixels_t& a) {
    const rect_t b = bounds_of(a);
    std::ostringstream out;
    out << a.size() << " pixels in (" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
    return out.str();
}

#define EXPECT_PIXELS(got, expected)                                                                         \
    do {                                                                                                     \
        const ::paint_test::pixels_t got_ = (got);                                                           \
        const ::paint_test::pixels_t expected_ = (expected);                                                 \
        EXPECT_TRUE(got_ == expected_)                                                                       \
            << "got " << ::paint_test::describe(got_) << ", expected " << ::paint_test::describe(expected_)  \
            << ", missing " << ::paint_test::describe(expected_ - got_) << ", extra "                        \
            << ::paint_test::describe(got_ - expected_);                                                     \
    } while (0)

class paint_rig_t : public user_test::user_input_rig_t {
protected:
    static constexpr uint32_t rect_address = 0x402A00;
    static constexpr uint32_t paint_address = 0x402B00;

    // call_from_guest over one host slot for the whole test (the rig has
    // few, and these tests make many calls).
    uint32_t call_from_guest(std::function<uint32_t()> body) {
        if (!call_slot) {
            call_slot = module_index + 1 + next_slot++;
            attach(call_slot, 0, [this] { return current_body(); });
        }
        current_body = std::move(body);
        set_import(0, stub_of(call_slot));
        // CALL [import slot 0]; JMP $.
        const uint8_t code[] = {0xFF,
                                0x15,
                                uint8_t(import_slots),
                                uint8_t(import_slots >> 8),
                                uint8_t(import_slots >> 16),
                                uint8_t(import_slots >> 24),
                                0xEB,
                                0xFE};
        cpu().write_linear(caller_code, code, sizeof code);
        cpu().eip = caller_code;
        cpu().update_dispatch();
        if (!run_threads_until(caller_code + 6)) return 0xDEADDEAD;
        return cpu().regs[0];
    }

    void write_rect(const rect_t& r, uint32_t address = rect_address) {
        cpu().write_linear32(address, uint32_t(r.left));
        cpu().write_linear32(address + 4, uint32_t(r.top));
        cpu().write_linear32(address + 8, uint32_t(r.right));
        cpu().write_linear32(address + 12, uint32_t(r.bottom));
    }
    rect_t read_rect(uint32_t address) {
        return {int32_t(cpu().read_linear32(address)), int32_t(cpu().read_linear32(address + 4)),
                int32_t(cpu().read_linear32(address + 8)), int32_t(cpu().read_linear32(address + 12))};
    }
    // A GDI region object of `r`; its handle.
    uint32_t region_object(const rect_t& r) {
        windows::live_handle_t<windows::gdirgn_t> made = windows::create_empty_region(machine->handles);
        made->set_rect(r);
        return made.handle;
    }
    windows::dc_t& dc(uint32_t handle) { return *machine->handles.find<windows::dc_t>(handle); }
    pixels_t clip_of(uint32_t hdc) { return pixels_of(*dc(hdc).clip_region); }
    pixels_t update_of(uint32_t hwnd) { return pixels_of(window(hwnd).update_region); }
    size_t call_slot = 0;
    std::function<uint32_t()> current_body;

    // Every message name the procedures were given, in order.
    std::string names() const {
        std::string out;
        for (const user_test::delivered_t& m : delivered)
            out += (out.empty() ? "" : " ") + m.name;
        return out;
    }
};

} // namespace paint_test

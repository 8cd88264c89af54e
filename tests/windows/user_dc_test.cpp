// Window DCs on the window-manager rig: GetDCEx's flags, own and class DCs
// and the DC cache. Expected clip regions are pixel sets worked from the
// geometry: the pop-up W at (100, 50), 200 x 100 with client (3, 22)-(197,
// 97), so client origin (103, 72) and client area 194 x 75 on the screen at
// (103..297, 72..147); its visible child K at (10, 10), 40 x 30, on the
// screen at (113..153, 82..112); its hidden child H at (100, 20), 30 x 30.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/windows/paint_rig.h"
#include "windows/gdi/gdi_api.h"
#include "windows/user/user_api.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace {

using paint_test::box;
using paint_test::pixels_t;
using paint_test::ws_clipchildren;
using paint_test::ws_clipsiblings;
using user_test::ws_child;
using user_test::ws_popup;
using user_test::ws_visible;
using windows::rect_t;

// GetDCEx flag bits as these tests pass them; cs_owndc and cs_classdc below are class style bits,
// handed to make as the window's class style rather than to GetDCEx.
constexpr uint32_t dcx_window = 0x1;
constexpr uint32_t dcx_cache = 0x2;
constexpr uint32_t dcx_clipchildren = 0x8;
constexpr uint32_t dcx_parentclip = 0x20;
constexpr uint32_t dcx_excludergn = 0x40;
constexpr uint32_t dcx_intersectrgn = 0x80;
constexpr uint32_t dcx_nodeletergn = 0x40000;
constexpr uint32_t cs_owndc = 0x20;
constexpr uint32_t cs_classdc = 0x40;

// Builds the pop-up W with its hidden child H and visible child K, and holds the screen pixel sets
// the expected clips are made from; box takes left, top, right and bottom, the right and bottom
// edges left out, as the probes in DrawingStaysInsideTheClip show.
class UserDc : public paint_test::paint_rig_t {
protected:
    // extra_style is ORed into W's style and class_style goes to make, so one fixture covers
    // WS_CLIPCHILDREN and the own and class DC cases; FlagCases calls this once per case, each
    // time making a new W, H and K.
    void build(uint32_t extra_style = 0, uint32_t class_style = 0) {
        // The client rect is in window coordinates, so the client origin on the screen is (100 +
        // 3, 50 + 22) = (103, 72).
        w = make(ws_popup | ws_visible | ws_clipsiblings | extra_style, desktop, 100, 50, 200, 100,
                 {3, 22, 197, 97}, 0, class_style);
        // H has no WS_VISIBLE, so it must never show in an expected clip: clipping children is
        // expected to cut out K alone.
        h = make(ws_child, w, 100, 20, 30, 30, {0, 0, 30, 30}, 0);
        // K's position is relative to W's client origin: (103 + 10, 72 + 10) = (113, 82) to (113 +
        // 40, 82 + 30) = (153, 112), the child set below.
        k = make(ws_child | ws_visible, w, 10, 10, 40, 30, {0, 0, 40, 30}, 0);
    }
    uint32_t get_dc_ex(uint32_t window, uint32_t region, uint32_t flags) {
        return GetDCEx(*process, window, region, flags);
    }
    // The DC's origin in screen coordinates, read from the rig's DC object rather than through a
    // GDI call.
    windows::point_t origin(uint32_t hdc) { return dc(hdc).origin; }

    uint32_t w = 0, h = 0, k = 0;
    // Client area 194 x 75 from (103, 72): right 103 + 194 = 297, bottom 72 + 75 = 147.
    const pixels_t client = box(103, 72, 297, 147);
    const pixels_t whole = box(100, 50, 300, 150);
    const pixels_t child = box(113, 82, 153, 112);
};

TEST_F(UserDc, TheDesktopsDcCoversTheScreen) {
    build();
    // Handle 0 stands for the desktop, so the client DC and the window DC both cover the full 640
    // x 480 screen with origin (0, 0).
    for (const uint32_t hdc : {GetDC(*process, 0), GetWindowDC(*process, 0)}) {
        ASSERT_NE(hdc, 0u);
        EXPECT_PIXELS(clip_of(hdc), box(0, 0, 640, 480));
        EXPECT_EQ(origin(hdc).x, 0);
        EXPECT_EQ(origin(hdc).y, 0);
    }
}

TEST_F(UserDc, FlagCases) {
    struct case_t {
        const char* what;
        uint32_t extra_style;
        uint32_t flags;
        pixels_t clip;
        int32_t x, y;
    };
    const case_t cases[] = {
        {"client DC", 0, 0, client, 103, 72},
        {"window DC takes the frame", 0, dcx_window | dcx_cache, whole, 100, 50},
        {"DCX_CLIPCHILDREN leaves out the visible child only", 0, dcx_clipchildren, client - child, 103, 72},
        {"WS_CLIPCHILDREN does the same", ws_clipchildren, 0, client - child, 103, 72},
        {"window DC of a WS_CLIPCHILDREN window", ws_clipchildren, dcx_window, whole - child, 100, 50},
        // The parent is the desktop: its region is the whole screen.
        {"DCX_PARENTCLIP", 0, dcx_parentclip, box(0, 0, 640, 480), 100, 50},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh windows for each case, so the style a case gives W does not carry over to the
        // next.
        build(c.extra_style);
        const uint32_t hdc = get_dc_ex(w, 0, c.flags);
        ASSERT_NE(hdc, 0u);
        EXPECT_PIXELS(clip_of(hdc), c.clip);
        EXPECT_EQ(origin(hdc).x, c.x);
        EXPECT_EQ(origin(hdc).y, c.y);
        // A cache DC is released with answer 1; each case gets its DC and hands it back before the
        // next.
        EXPECT_EQ(ReleaseDC(*process, w, hdc), 1u);
    }
}

TEST_F(UserDc, ChildDcs) {
    build();
    const uint32_t hdc = GetDC(*process, k);
    EXPECT_PIXELS(clip_of(hdc), child);
    EXPECT_EQ(origin(hdc).x, 113);
    // DCX_PARENTCLIP takes the parent's visible region, the whole window.
    const uint32_t parent_clip = get_dc_ex(k, 0, dcx_parentclip);
    EXPECT_PIXELS(clip_of(parent_clip), whole);
    EXPECT_EQ(origin(parent_clip).x, 113);
    EXPECT_EQ(origin(parent_clip).y, 82);
    // A hidden window draws nowhere.
    EXPECT_TRUE(clip_of(GetDC(*process, h)).empty());
}

TEST_F(UserDc, RegionFlags) {
    build();
    struct case_t {
        const char* what;
        uint32_t flags;
        pixels_t clip;
        bool deleted;
    };
    // The region (-10, -10)-(20, 20) in client coordinates is (93..123,
    // 62..92) on the screen.
    const pixels_t region = box(93, 62, 123, 92);
    const case_t cases[] = {
        {"intersect, deleted", dcx_intersectrgn, client & region, true},
        {"intersect, kept", dcx_intersectrgn | dcx_nodeletergn, client & region, false},
        {"exclude", dcx_excludergn | dcx_nodeletergn, client - region, false},
        {"intersect wins", dcx_excludergn | dcx_intersectrgn | dcx_nodeletergn, client & region, false},
        {"window DC: still client coordinates", dcx_window | dcx_intersectrgn, whole & region, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // A new region each case, since in the deleting cases the handle is gone once GetDCEx
        // returns.
        const uint32_t rgn = region_object({-10, -10, 20, 20});
        const uint32_t hdc = get_dc_ex(w, rgn, c.flags);
        EXPECT_PIXELS(clip_of(hdc), c.clip);
        // Checked before ReleaseDC: without DCX_NODELETERGN the region handle no longer resolves
        // right after GetDCEx.
        EXPECT_EQ(machine->handles.find<windows::gdirgn_t>(rgn) == nullptr, c.deleted);
        ReleaseDC(*process, w, hdc);
    }
    // hrgnClip 1 skips the step; a handle that is no region is ignored.
    EXPECT_PIXELS(clip_of(get_dc_ex(w, 1, dcx_intersectrgn)), client);
    EXPECT_PIXELS(clip_of(get_dc_ex(w, w, dcx_intersectrgn)), client);
    // A zero-area rect, so intersecting with it leaves no pixel to draw on.
    const uint32_t empty = region_object({5, 5, 5, 5});
    EXPECT_TRUE(clip_of(get_dc_ex(w, empty, dcx_intersectrgn)).empty());
}

TEST_F(UserDc, TheCacheIsAStack) {
    // Trace: first and second come from W; second goes back and K's GetDC gets it at once; then
    // first and then second are released, with window 0, so second is on top and is handed out
    // before first.
    build();
    const uint32_t first = GetDC(*process, w);
    const uint32_t second = GetDC(*process, w);
    EXPECT_NE(first, second);
    EXPECT_EQ(ReleaseDC(*process, w, second), 1u);
    EXPECT_EQ(GetDC(*process, k), second);
    EXPECT_EQ(ReleaseDC(*process, 0, first), 1u);
    EXPECT_EQ(ReleaseDC(*process, 0, second), 1u);
    // Last released, first handed out.
    EXPECT_EQ(GetDC(*process, w), second);
    EXPECT_EQ(GetDC(*process, w), first);
}

// A DC released twice goes back to the cache once, so two later GetDC
// calls get two DCs.
TEST_F(UserDc, ReleasingTwiceDoesNotShareADc) {
    build();
    const uint32_t hdc = GetDC(*process, w);
    EXPECT_EQ(ReleaseDC(*process, w, hdc), 1u);
    EXPECT_EQ(ReleaseDC(*process, w, hdc), 1u);
    // After the second release the cache still holds the one DC, not two copies of it.
    EXPECT_EQ(process->user_state->dc_cache.size(), 1u);
    const uint32_t a = GetDC(*process, w);
    const uint32_t b = GetDC(*process, w);
    EXPECT_NE(a, b);
}

TEST_F(UserDc, ReleaseResetsTheCacheDc) {
    build();
    const uint32_t hdc = GetDC(*process, w);
    const uint32_t brush = CreateSolidBrush(*process, 0x123456);
    SelectObject(*process, hdc, brush);
    // Set directly on the DC object, so the test sees whether release resets fields as well as
    // selected objects.
    dc(hdc).text_colour = 0xFF112233;
    ReleaseDC(*process, w, hdc);
    EXPECT_NE(dc(hdc).brush.handle, brush);
    EXPECT_EQ(dc(hdc).text_colour, 0xFF000000u);
    // An unknown DC handle answers 0 to ReleaseDC, and an unknown window handle gives GetDCEx no
    // DC.
    EXPECT_EQ(ReleaseDC(*process, w, 0xBEEF), 0u);
    EXPECT_EQ(GetDCEx(*process, 0xBEEF, 0, 0), 0u);
}

TEST_F(UserDc, OwnDcKeepsItsObjects) {
    build(0, cs_owndc);
    const uint32_t hdc = GetDC(*process, w);
    const uint32_t brush = CreateSolidBrush(*process, 0x123456);
    SelectObject(*process, hdc, brush);
    EXPECT_EQ(ReleaseDC(*process, w, hdc), 1u);
    // An own DC does not go into the cache, so the next GetDC returns the same DC with its brush
    // still selected.
    EXPECT_TRUE(process->user_state->dc_cache.empty());
    EXPECT_EQ(GetDC(*process, w), hdc);
    EXPECT_EQ(dc(hdc).brush.handle, brush);
    EXPECT_PIXELS(clip_of(hdc), client);
    // DCX_CACHE asks for a cache DC even so.
    const uint32_t cached = get_dc_ex(w, 0, dcx_cache | dcx_window);
    EXPECT_NE(cached, hdc);
    // The own DC's clip and origin are set anew by each call.
    EXPECT_EQ(get_dc_ex(w, 0, dcx_window), hdc);
    EXPECT_PIXELS(clip_of(hdc), whole);
    EXPECT_EQ(origin(hdc).x, 100);
}

TEST_F(UserDc, ClassDcIsShared) {
    build(0, cs_classdc);
    // A second window at (0, 0), 10 x 10, whose clip after GetDC is box(0, 0, 10, 10).
    const uint32_t other = make(ws_popup | ws_visible, desktop, 0, 0, 10, 10, {0, 0, 10, 10}, 0, cs_classdc);
    // The rig's windows have no class object: both get the same one.
    auto made = std::make_unique<windows::windowclass_t>(&machine->handles, cs_classdc, 0u, 0, 0, 0u, 0u, 0u,
                                                         0u, 0u, 0u, qel::wstring_t());
    // One class object with CS_CLASSDC; both windows' window_class is pointed at it so they share
    // it.
    const uint32_t handle = machine->handles.allocate(std::move(made));
    window(w).window_class = windows::live_handle_t<windows::windowclass_t>(&machine->handles, handle);
    window(other).window_class = windows::live_handle_t<windows::windowclass_t>(&machine->handles, handle);
    const uint32_t a = GetDC(*process, w);
    const uint32_t b = GetDC(*process, other);
    EXPECT_EQ(a, b);
    // The shared DC's clip is worked anew for the window that asked last.
    EXPECT_PIXELS(clip_of(b), box(0, 0, 10, 10));
    EXPECT_EQ(ReleaseDC(*process, other, b), 1u);
    // A class DC released does not go into the cache either.
    EXPECT_TRUE(process->user_state->dc_cache.empty());
}

TEST_F(UserDc, DrawingStaysInsideTheClip) {
    build();
    const uint32_t hdc = GetDC(*process, w);
    // In client coordinates (-50, -50)-(400, 400), far larger than the 194 x 75 client area, so
    // only the clip bounds the fill.
    write_rect({-50, -50, 400, 400});
    const uint32_t red = CreateSolidBrush(*process, 0x0000FF);
    EXPECT_EQ(FillRect(*process, hdc, rect_address, red), 1u);
    const uint32_t screen = GetDC(*process, 0);
    struct probe_t {
        int32_t x, y;
        uint32_t colour;
    };
    // The first and last client pixels (103, 72) and (296, 146) are red, one pixel left, above and
    // right of the client area are not; (113, 82) lies in K and is red, since this DC does not
    // leave children out.
    const probe_t probes[] = {{103, 72, 0xFF}, {296, 146, 0xFF}, {102, 72, 0},
                              {103, 71, 0},    {297, 146, 0},    {113, 82, 0xFF}};
    for (const probe_t& p : probes)
        EXPECT_EQ(GetPixel(*process, screen, p.x, p.y) & 0xFFFFFF, p.colour) << p.x << "," << p.y;
}

} // namespace

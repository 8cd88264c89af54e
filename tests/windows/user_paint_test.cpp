// Update regions and the paint functions on the window-manager rig. Expected
// regions come from a pixel-set model worked from the window geometry:
// the pop-up P at (100, 50), 200 x 100, client (3, 22)-(197, 97), so its
// client origin is (103, 72) and its client area 194 x 75; its child C at
// (10, 10), 50 x 40, whole window client, client origin (113, 82); and the
// pop-up Q at (250, 100), 100 x 100, above P, which with WS_CLIPSIBLINGS
// takes (250..300, 100..150) out of P's visible region.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/paint_rig.h"
#include "windows/gdi/gdi_api.h"
#include "windows/user/user_api.h"

namespace {

using paint_test::box;
using paint_test::moved;
using paint_test::pixels_t;
using paint_test::ws_clipchildren;
using paint_test::ws_clipsiblings;
using user_test::delivered_t;
using user_test::ws_child;
using user_test::ws_popup;
using user_test::ws_visible;
using windows::rect_t;

// RedrawWindow flag values as Windows defines them, combined in the RedrawWindow calls below.
constexpr uint32_t rdw_invalidate = 0x1;
constexpr uint32_t rdw_internalpaint = 0x2;
constexpr uint32_t rdw_erase = 0x4;
constexpr uint32_t rdw_validate = 0x8;
constexpr uint32_t rdw_nochildren = 0x40;
constexpr uint32_t rdw_allchildren = 0x80;
constexpr uint32_t rdw_updatenow = 0x100;
constexpr uint32_t rdw_frame = 0x400;

// The fixture builds the three windows P, C and Q and keeps a pixel-set model of what
// InvalidateRect should leave in P's and C's update regions.
class UserPaint : public paint_test::paint_rig_t {
protected:
    // build can run more than once in a test: it always makes three new windows, but the recording
    // procedure is made once and shared by all of them.
    void build(uint32_t parent_extra = 0, uint32_t procedure_answer = 0) {
        erase_answer = procedure_answer;
        // The lambda reads erase_answer when a message arrives, not when it is made, so a later
        // build with another procedure_answer changes what WM_ERASEBKGND returns.
        if (!procedure)
            procedure = recording_procedure([this](const delivered_t& m) -> uint32_t {
                return m.name == "WM_ERASEBKGND" ? erase_answer : 0;
            });
        // parent_extra adds WS_CLIPCHILDREN when a case needs it; Q is made last.
        p = make(ws_popup | ws_visible | ws_clipsiblings | parent_extra, desktop, 100, 50, 200, 100,
                 {3, 22, 197, 97}, procedure);
        c = make(ws_child | ws_visible, p, 10, 10, 50, 40, {0, 0, 50, 40}, procedure);
        q = make(ws_popup | ws_visible | ws_clipsiblings, desktop, 250, 100, 100, 100, {0, 0, 100, 100},
                 procedure);
        // Clearing the erase flags means a test only sees erases its own calls marked.
        window(p).erase_pending = 0;
        window(c).erase_pending = 0;
        window(q).erase_pending = 0;
    }

    // The model: P's and C's visible regions in client coordinates.
    pixels_t visible_p() const { return moved(box(100, 50, 300, 150) - box(250, 100, 350, 200), -103, -72); }
    // The child's screen rectangle (113..163, 82..122) is cut by P's visible window area and P's
    // client area in screen coordinates. Q begins at x 250, past the child's right edge 163, so
    // this comes to the whole box (0, 0, 50, 40).
    pixels_t visible_c() const {
        const pixels_t screen = box(113, 82, 163, 122) & (box(100, 50, 300, 150) - box(250, 100, 350, 200)) &
                                box(103, 72, 297, 147);
        return moved(screen, -113, -82);
    }
    // invalidate_window's rules, applied to the model's two regions.
    void model_invalidate(const pixels_t& r, bool clip_children) {
        // The pending region builds up across calls: the new rectangle joins the old region and is
        // then clipped to the 194 x 75 client area and to what Q leaves visible.
        model_p = (model_p | r) & box(0, 0, 194, 75) & visible_p();
        if (model_p.empty()) return;
        // The child gets a share only when the bounding box of P's whole pending region overlaps
        // the child's rectangle (10..60, 10..50) in P's client coordinates. The share is all of
        // P's region, so older parts far from the new rectangle come along.
        if (!(paint_test::bounds_of(model_p).right <= 10 || paint_test::bounds_of(model_p).left >= 60 ||
              paint_test::bounds_of(model_p).bottom <= 10 || paint_test::bounds_of(model_p).top >= 50)) {
            // Moving by (-10, -10) puts P's region in the child's coordinates. Example: (0, 0, 15,
            // 15) becomes (-10, -10, 5, 5) and, clipped to the child, (0, 0, 5, 5).
            const pixels_t share = moved(model_p, -10, -10);
            if (!share.empty()) model_c = (model_c | share) & box(0, 0, 50, 40) & visible_c();
        }
        // With WS_CLIPCHILDREN the parent loses the child's rectangle only after the child has
        // taken its share, and the next call starts from what is left.
        if (clip_children) model_p = model_p - box(10, 10, 60, 50);
    }

    // Every call goes to P: the rectangle is written to guest memory at rect_address and its
    // address is passed; erase defaults to 0.
    uint32_t invalidate(const rect_t& r, uint32_t erase = 0) {
        write_rect(r);
        return call_from_guest([&] { return InvalidateRect(*process, p, rect_address, erase); });
    }

    // Zero means no procedure has been made yet.
    uint32_t procedure = 0;
    uint32_t erase_answer = 0;
    uint32_t p = 0, c = 0, q = 0;
    pixels_t model_p, model_c;
};

// --- Invalidation against the model ----------------------------------------------------------

TEST_F(UserPaint, InvalidateRectCasesAgainstTheModel) {
    struct case_t {
        const char* what;
        rect_t first;
        rect_t second;
    };
    // Each case invalidates twice, so the second rectangle shows how it joins what the first left.
    // An all-zero second rectangle adds nothing.
    const case_t cases[] = {
        {"whole client area", {0, 0, 194, 75}, {0, 0, 0, 0}},
        {"partly outside the client area", {-20, -20, 30, 30}, {180, 60, 260, 120}},
        {"partly under the window above", {140, 20, 250, 90}, {0, 0, 0, 0}},
        {"away from the child, then the old part comes along", {100, 60, 120, 70}, {0, 0, 15, 15}},
        {"not well ordered", {50, 50, 10, 10}, {5, 5, 5, 50}},
    };
    // The model runs both with and without WS_CLIPCHILDREN on P.
    for (const bool clip_children : {false, true}) {
        for (const case_t& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (clip_children ? " with WS_CLIPCHILDREN" : ""));
            // Fresh windows for each case, so no region carries over from the case before.
            build(clip_children ? ws_clipchildren : 0);
            model_p.clear();
            model_c.clear();
            for (const rect_t& r : {k.first, k.second}) {
                EXPECT_EQ(invalidate(r), 1u);
                model_invalidate(box(r), clip_children);
                EXPECT_PIXELS(update_of(p), model_p);
                EXPECT_PIXELS(update_of(c), model_c);
            }
            // Children never get the erase.
            EXPECT_EQ(window(c).erase_pending, 0);
            // With erase 0, InvalidateRect never sets the erase flag on either window.
            EXPECT_EQ(window(p).erase_pending, 0);
        }
    }
}

TEST_F(UserPaint, ChildrenGetTheParentsWholePendingRegion) {
    build();
    // P's pending region bounds (0, 0)-(15, 15) reach the child, which gets (0, 0, 5, 5).
    invalidate({0, 0, 15, 15});
    EXPECT_PIXELS(update_of(c), box(0, 0, 5, 5));
    // Emptying the child's region by hand shows that the next call rebuilds the child's share from
    // P's whole region: P's bounds grow to (0, 0)-(110, 15), which still overlaps the child.
    window(c).update_region.set_empty();
    // Away from the child, but the bounds of the pending region now reach
    // it: the older part comes along.
    invalidate({100, 0, 110, 5});
    EXPECT_PIXELS(update_of(c), box(0, 0, 5, 5));
}

TEST_F(UserPaint, HiddenWindowsAndBadArguments) {
    build();
    // Dropping WS_VISIBLE and recomputing the visible region hides P. InvalidateRect then still
    // returns 1 but records no region and no erase, on P or on its child.
    window(p).set_long(windows::window_long::style, ws_popup | ws_clipsiblings);
    window(p).invalidate_visible_region(true);
    EXPECT_EQ(invalidate({0, 0, 50, 50}, 1), 1u);
    EXPECT_TRUE(window(p).update_region.empty());
    EXPECT_TRUE(window(c).update_region.empty());
    EXPECT_EQ(window(p).erase_pending, 0);

    // 1400 is ERROR_INVALID_WINDOW_HANDLE; here InvalidateRect still returns 1 with that error
    // set.
    EXPECT_EQ(call_from_guest([&] { return InvalidateRect(*process, 0xBEEF, 0, 0); }), 1u);
    EXPECT_EQ(last_error(), 1400u);
    // 87 is ERROR_INVALID_PARAMETER, set when the region handle is 0.
    EXPECT_EQ(call_from_guest([&] { return InvalidateRgn(*process, q, 0, 0); }), 0u);
    EXPECT_EQ(last_error(), 87u);
    // P's window handle passed where a region is wanted also gives 87.
    EXPECT_EQ(call_from_guest([&] { return RedrawWindow(*process, q, 0, p, rdw_invalidate); }), 0u);
    EXPECT_EQ(last_error(), 87u);
    EXPECT_EQ(call_from_guest([&] { return GetUpdateRect(*process, 0xBEEF, rect_address, 0); }), 0u);
    EXPECT_EQ(last_error(), 1400u);
    EXPECT_EQ(call_from_guest([&] { return BeginPaint(*process, 0xBEEF, paint_address); }), 0u);
    EXPECT_EQ(call_from_guest([&] { return EndPaint(*process, 0xBEEF, paint_address); }), 0u);
    EXPECT_EQ(last_error(), 1400u);
}

TEST_F(UserPaint, InvalidateRgnTakesTheRegionInClientCoordinates) {
    build();
    // The region lies partly left of and below the client area.
    const uint32_t region = region_object({-5, 40, 30, 90});
    EXPECT_EQ(call_from_guest([&] { return InvalidateRgn(*process, p, region, 1); }), 1u);
    EXPECT_PIXELS(update_of(p), box(0, 40, 30, 75));
    // Clipping to the 194 x 75 client area leaves (0, 40, 30, 75); erase 1 sets the flag.
    EXPECT_EQ(window(p).erase_pending, 1);
    // The region object is left as it was.
    EXPECT_PIXELS(paint_test::pixels_of(*machine->handles.find<windows::gdirgn_t>(region)),
                  box(-5, 40, 30, 90));
}

TEST_F(UserPaint, ValidateRectKeepsTheErase) {
    build();
    invalidate({0, 0, 194, 75}, 1);
    write_rect({0, 0, 100, 75}, rect_address);
    // ValidateRect takes out the left 100 columns and leaves the rest of the visible area.
    EXPECT_EQ(call_from_guest([&] { return ValidateRect(*process, p, rect_address); }), 1u);
    EXPECT_PIXELS(update_of(p), box(100, 0, 194, 75) & visible_p());
    EXPECT_EQ(call_from_guest([&] { return ValidateRect(*process, p, 0); }), 1u);
    EXPECT_TRUE(window(p).update_region.empty());
    // Validating everything leaves the erase flag set even with an empty region.
    EXPECT_EQ(window(p).erase_pending, 1);
    // The next BeginPaint still reports the erase and erases.
    delivered.clear();
    // PAINTSTRUCT's fErase sits at offset 4, after hdc.
    call_from_guest([&] { return BeginPaint(*process, p, paint_address); });
    EXPECT_EQ(cpu().read_linear32(paint_address + 4), 1u);
    EXPECT_EQ(names(), "WM_ERASEBKGND");
}

// --- The paint bracket -------------------------------------------------------------------------

TEST_F(UserPaint, BeginPaintClipsToUpdateVisibleAndClientArea) {
    // invalidate adds P's client origin (103, 72), so the rectangle is (253..297, 82..132) on the
    // screen. All of it lies at x 250 or more, so Q removes every row from screen y 100 (client y
    // 28) down.
    build();
    invalidate({150, 10, 194, 60}, 1);
    delivered.clear();
    // BeginPaint returns the DC and also stores it at offset 0 of the PAINTSTRUCT.
    const uint32_t hdc = call_from_guest([&] { return BeginPaint(*process, p, paint_address); });
    ASSERT_NE(hdc, 0u);
    // In screen coordinates: (253..297, 82..132) less Q's (250..350, 100..200).
    const pixels_t expected = box(253, 82, 297, 132) - box(250, 100, 350, 200);
    EXPECT_PIXELS(clip_of(hdc), expected);
    EXPECT_EQ(cpu().read_linear32(paint_address), hdc);
    EXPECT_EQ(cpu().read_linear32(paint_address + 4), 1u);
    // rcPaint in client coordinates: (150, 10)-(194, 28).
    const rect_t paint = read_rect(paint_address + 8);
    EXPECT_EQ(paint.left, 150);
    EXPECT_EQ(paint.top, 10);
    EXPECT_EQ(paint.right, 194);
    EXPECT_EQ(paint.bottom, 28);
    // Offsets 24 to 63 hold fRestore, fIncUpdate and the 32 reserved bytes, all expected zero.
    for (uint32_t offset = 24; offset < 64; offset += 4)
        EXPECT_EQ(cpu().read_linear32(paint_address + offset), 0u) << offset;
    // BeginPaint consumes the update region.
    EXPECT_TRUE(window(p).update_region.empty());
    EXPECT_EQ(names(), "WM_ERASEBKGND");
    // WM_ERASEBKGND carries the paint DC in wParam.
    EXPECT_EQ(delivered[0].wparam, hdc);
    EXPECT_EQ(call_from_guest([&] { return EndPaint(*process, p, paint_address); }), 1u);

    // A second bracket without new invalidation paints nothing.
    cpu().write_linear32(paint_address + 8, 0x55);
    // rcPaint was overwritten with 0x55 first, so the zero check shows that BeginPaint wrote it.
    const uint32_t again = call_from_guest([&] { return BeginPaint(*process, p, paint_address); });
    EXPECT_TRUE(clip_of(again).empty());
    const rect_t none = read_rect(paint_address + 8);
    // OR-ing the four fields is zero only if each one is zero.
    EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
    EXPECT_EQ(call_from_guest([&] { return EndPaint(*process, p, paint_address); }), 1u);
}

TEST_F(UserPaint, BeginPaintFillsOnlyTheUpdateRegion) {
    build();
    invalidate({0, 0, 20, 5});
    const uint32_t hdc = call_from_guest([&] { return BeginPaint(*process, p, paint_address); });
    write_rect({0, 0, 194, 75}, rect_address);
    // 0x0000FF is red as a COLORREF (0x00BBGGRR).
    const uint32_t red = CreateSolidBrush(*process, 0x0000FF);
    // FillRect asks for the whole client area, but the DC's clip keeps the fill inside the update
    // region.
    EXPECT_EQ(FillRect(*process, hdc, rect_address, red), 1u);
    call_from_guest([&] { return EndPaint(*process, p, paint_address); });
    const uint32_t screen = call_from_guest([&] { return GetDC(*process, 0); });
    struct probe_t {
        int32_t x, y;
        uint32_t colour;
    };
    // Client (0..20, 0..5) is screen (103..123, 72..77).
    const probe_t probes[] = {
        {103, 72, 0x0000FF}, {122, 76, 0x0000FF}, {123, 72, 0}, {103, 77, 0}, {102, 72, 0}};
    // The probes test each edge of the fill: the last red pixel (122, 76), then one past the right
    // edge, one past the bottom and one left of the client area.
    for (const probe_t& k : probes)
        EXPECT_EQ(GetPixel(*process, screen, k.x, k.y) & 0xFFFFFF, k.colour) << k.x << "," << k.y;
}

TEST_F(UserPaint, ChildBeginPaintPaintsTheParentFirst) {
    build();
    invalidate({0, 0, 100, 60}, 1);
    // The flag is set by hand: with erase 1 InvalidateRect marks only P.
    window(c).erase_pending = 1;
    delivered.clear();
    const uint32_t hdc = call_from_guest([&] { return BeginPaint(*process, c, paint_address); });
    ASSERT_NE(hdc, 0u);
    // P still has a pending region, so it gets WM_PAINT before the child's WM_NCPAINT (wParam 1)
    // and WM_ERASEBKGND.
    ASSERT_EQ(delivered.size(), 3u) << names();
    EXPECT_EQ(delivered[0].window, p);
    EXPECT_EQ(delivered[0].name, "WM_PAINT");
    EXPECT_EQ(delivered[1].window, c);
    EXPECT_EQ(delivered[1].name, "WM_NCPAINT");
    EXPECT_EQ(delivered[1].wparam, 1u);
    EXPECT_EQ(delivered[2].window, c);
    EXPECT_EQ(delivered[2].name, "WM_ERASEBKGND");
    // The parent did not paint (its procedure ignores WM_PAINT): its region
    // keeps everything but the child's rectangle.
    EXPECT_PIXELS(update_of(p), box(0, 0, 100, 60) - box(10, 10, 60, 50));
    // The invalidation covers the whole child, so the child's DC clips to its full client area in
    // screen coordinates.
    EXPECT_PIXELS(clip_of(hdc), box(113, 82, 163, 122));
}

TEST_F(UserPaint, GetUpdateRectDoesNotConsume) {
    build();
    invalidate({5, 6, 25, 9});
    for (int round = 0; round < 2; ++round) {
        delivered.clear();
        // With bErase 1, GetUpdateRect sends WM_ERASEBKGND each round, yet it leaves the region in
        // place.
        EXPECT_EQ(call_from_guest([&] { return GetUpdateRect(*process, p, rect_address, 1); }), 1u);
        const rect_t r = read_rect(rect_address);
        EXPECT_EQ(r.left, 5);
        EXPECT_EQ(r.top, 6);
        EXPECT_EQ(r.right, 25);
        EXPECT_EQ(r.bottom, 9);
        EXPECT_EQ(names(), "WM_ERASEBKGND");
    }
    EXPECT_PIXELS(update_of(p), box(5, 6, 25, 9));
    // Q has nothing pending: GetUpdateRect returns 0 and zeroes the rectangle.
    EXPECT_EQ(call_from_guest([&] { return GetUpdateRect(*process, q, rect_address, 1); }), 0u);
    const rect_t none = read_rect(rect_address);
    EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
}

// --- UpdateWindow and RedrawWindow ------------------------------------------------------------

TEST_F(UserPaint, UpdateWindowSendsPaintEvenWhenNothingIsPending) {
    // P has nothing pending after build, yet UpdateWindow sends the erase and the paint.
    build();
    EXPECT_EQ(call_from_guest([&] { return UpdateWindow(*process, p); }), 1u);
    EXPECT_EQ(names(), "WM_ERASEBKGND WM_PAINT");
    delivered.clear();
    // The child gets only WM_PAINT.
    EXPECT_EQ(call_from_guest([&] { return UpdateWindow(*process, c); }), 1u);
    EXPECT_EQ(names(), "WM_PAINT");
}

TEST_F(UserPaint, RedrawWindowEraseDoesNotMarkTheErase) {
    build();
    // RDW_INVALIDATE covers the whole client area, but RDW_ERASE does not set the erase flag.
    EXPECT_EQ(call_from_guest([&] { return RedrawWindow(*process, p, 0, 0, rdw_invalidate | rdw_erase); }),
              1u);
    EXPECT_EQ(window(p).erase_pending, 0);
    EXPECT_PIXELS(update_of(p), box(0, 0, 194, 75) & visible_p());
    // InvalidateRect with erase 1 does set it, even for one pixel.
    invalidate({0, 0, 1, 1}, 1);
    EXPECT_EQ(window(p).erase_pending, 1);
    // RDW_VALIDATE takes the rectangle out again.
    write_rect({0, 0, 100, 75});
    call_from_guest([&] { return RedrawWindow(*process, p, rect_address, 0, rdw_validate); });
    EXPECT_PIXELS(update_of(p), box(100, 0, 194, 75) & visible_p());
}

TEST_F(UserPaint, RedrawWindowFrameIsQueuedUntilRetrieval) {
    build();
    delivered.clear();
    // RDW_FRAME alone sends nothing during the call.
    call_from_guest([&] { return RedrawWindow(*process, p, 0, 0, rdw_frame); });
    EXPECT_EQ(names(), "");
    // WM_NCPAINT (wParam 1) is delivered only when the next message retrieval runs.
    call_from_guest([&] { return peek(0, 0, 0, 1); });
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered[0].name, "WM_NCPAINT");
    EXPECT_EQ(delivered[0].window, p);
    EXPECT_EQ(delivered[0].wparam, 1u);
}

TEST_F(UserPaint, RedrawWindowWalksChildrenOnlyWhenAsked) {
    struct case_t {
        uint32_t parent_style;
        uint32_t flags;
        const char* expected;
    };
    // Without WS_CLIPCHILDREN the child is painted only with RDW_ALLCHILDREN. With it, children
    // are walked by default, and RDW_NOCHILDREN wins over RDW_ALLCHILDREN. RDW_INTERNALPAINT sends
    // WM_PAINT without invalidating anything.
    const case_t cases[] = {
        {0, rdw_updatenow, "P:WM_PAINT"},
        {0, rdw_updatenow | rdw_allchildren, "P:WM_PAINT C:WM_PAINT"},
        {ws_clipchildren, rdw_updatenow, "P:WM_PAINT C:WM_PAINT"},
        {ws_clipchildren, rdw_updatenow | rdw_allchildren | rdw_nochildren, "P:WM_PAINT"},
        {0, rdw_internalpaint | rdw_allchildren, "P:WM_PAINT C:WM_PAINT"},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.expected);
        // Fresh windows for each case, with the parent style the case needs.
        build(k.parent_style);
        delivered.clear();
        EXPECT_EQ(call_from_guest([&] { return RedrawWindow(*process, p, 0, 0, k.flags); }), 1u);
        std::string got;
        for (const delivered_t& m : delivered)
            got += (got.empty() ? "" : " ") + std::string(m.window == p ? "P:" : "C:") + m.name;
        EXPECT_EQ(got, k.expected);
    }
}

TEST_F(UserPaint, RedrawWindowGivesChildrenTheRegionInTheirCoordinates) {
    build(ws_clipchildren);
    write_rect({0, 0, 30, 30});
    call_from_guest(
        [&] { return RedrawWindow(*process, p, rect_address, 0, rdw_invalidate | rdw_allchildren); });
    // The parent keeps nothing under its child; the child gets its share twice
    // over (from the parent's invalidation and its own call), the same pixels.
    EXPECT_PIXELS(update_of(p), box(0, 0, 30, 30) - box(10, 10, 60, 50));
    // P's (0, 0, 30, 30) overlaps the child's (10..30, 10..30), which is (0, 0, 20, 20) in the
    // child's coordinates.
    EXPECT_PIXELS(update_of(c), box(0, 0, 20, 20));
}

// --- Exposed areas and the erase ----------------------------------------------------------------

TEST_F(UserPaint, ExposedAreaGoesToTheTopLevelWindowsAndTheDesktop) {
    // The procedure answers 1 to WM_ERASEBKGND.
    build(0, 1);
    window(p).erase_pending = 1;
    // The exposed area (50, 60)-(280, 120) is in screen coordinates.
    windows::rgn_t exposed;
    exposed.set_rect({50, 60, 280, 120});
    delivered.clear();
    call_from_guest([&] {
        invalidate_exposed_area(*process, exposed, 0);
        return 0u;
    });
    // Q (250..350, 100..200) first, then P (100..300, 50..150) for the rest;
    // the desktop keeps what lies outside both.
    EXPECT_PIXELS(update_of(q), moved(box(250, 100, 280, 120), -250, -100));
    // P gets the rest of the exposed area inside its client area, minus Q, in P's client
    // coordinates.
    EXPECT_PIXELS(
        update_of(p),
        moved((box(100, 60, 280, 120) - box(250, 100, 350, 200)) & box(103, 72, 297, 147), -103, -72));
    // The desktop keeps only the columns 50..100, left of P.
    EXPECT_PIXELS(update_of(desktop), box(50, 60, 100, 120));
    // Each window was erased at once; a non-zero answer clears the flag.
    EXPECT_EQ(names(), "WM_NCPAINT WM_ERASEBKGND WM_NCPAINT WM_ERASEBKGND");
    EXPECT_EQ(window(p).erase_pending, 0);
}

TEST_F(UserPaint, InvalidateAndPaintSendsAtOnce) {
    build();
    delivered.clear();
    call_from_guest([&] {
        invalidate_and_paint(*process, windows::live_handle_t<windows::wnd_t>(&machine->handles, q),
                             {5, 5, 8, 9});
        return 0u;
    });
    // invalidate_and_paint sends WM_PAINT during the call and sends no erase.
    EXPECT_EQ(names(), "WM_PAINT");
    // The procedure never calls BeginPaint, so the erase flag and the region (5, 5, 8, 9) stay
    // behind.
    EXPECT_EQ(window(q).erase_pending, 1);
    EXPECT_PIXELS(update_of(q), box(5, 5, 8, 9));
}

} // namespace

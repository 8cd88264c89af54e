// The window tree on a handle table of its own: new-window defaults, sibling
// walks, z-order with the topmost and owner rules, a closed window's place,
// hostile insert-after values, and visible regions of random trees against a
// pixel model on a 64 x 48 screen. Expected orders and areas are worked out
// by hand or by the pixel model, which paints each rule directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "windows/core/handles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/window.h"

namespace {

using windows::hwnd_bottom;
using windows::hwnd_notopmost;
using windows::hwnd_top;
using windows::hwnd_topmost;
using windows::live_handle_t;
using windows::rect_t;
using windows::rgn_t;
using windows::wnd_t;
namespace window_long = windows::window_long;

constexpr uint32_t ws_child = 0x40000000;
constexpr uint32_t ws_visible = 0x10000000;
constexpr uint32_t ws_clipsiblings = 0x04000000;
constexpr uint32_t ws_ex_topmost = 0x8;
constexpr int32_t screen_width = 64;
constexpr int32_t screen_height = 48;

class WindowTree : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = make_raw(ws_visible, 0, 0, 0, 0, screen_width, screen_height);
        table.desktop_window = live_handle_t<wnd_t>(&table, desktop);
    }
    void TearDown() override { table.close_all(); }

    uint32_t make_raw(uint32_t style, uint32_t ex, uint32_t parent, int32_t x, int32_t y, int32_t w, int32_t h) {
        auto window = std::make_unique<wnd_t>(&table, 0);
        window->set_long(window_long::style, style);
        window->set_long(window_long::extended_style, ex);
        window->owner_handle = parent;
        window->x = x;
        window->y = y;
        window->width = w;
        window->height = h;
        window->client = {0, 0, w, h};
        return table.allocate(std::move(window));
    }

    // A window put in front of its siblings (below the topmost ones), as
    // window creation does. Top-level windows get WS_CLIPSIBLINGS.
    uint32_t make(uint32_t style, uint32_t parent = 0, int32_t x = 0, int32_t y = 0, int32_t w = 10, int32_t h = 10,
                  uint32_t ex = 0) {
        if (!(style & ws_child)) style |= ws_clipsiblings;
        const uint32_t handle = make_raw(style, ex, parent, x, y, w, h);
        win(handle)->set_z_order(hwnd_top);
        return handle;
    }

    wnd_t* win(uint32_t handle) { return table.find<wnd_t>(handle); }

    // The child list of `parent`, top first; at most 100 entries so a broken
    // list shows as a long one instead of hanging the test.
    std::vector<uint32_t> children(uint32_t parent) {
        std::vector<uint32_t> out;
        for (uint32_t h = win(parent)->first_child; h && out.size() < 100; h = win(h)->next_sibling) {
            out.push_back(h);
            if (!win(h)) break;
        }
        return out;
    }

public:
    windows::handle_table_t table;
    uint32_t desktop = 0;
};

size_t mask_count(const rgn_t& region) {
    size_t n = 0;
    if (region.empty()) return 0;
    for (const int32_t* band = region.bands.data(); band[0] != rgn_t::end_marker; band += 3 + 2 * band[2])
        for (int32_t s = 0; s < band[2]; ++s) n += size_t(band[1] - band[0]) * size_t(band[4 + 2 * s] - band[3 + 2 * s]);
    return n;
}

TEST(WindowDefaults, NewWindowAndLongArea) {
    windows::handle_table_t table;
    struct row_t {
        uint32_t extra;
        size_t longs;
    };
    for (const row_t row : {row_t{0, 6}, {1, 7}, {4, 7}, {5, 8}, {8, 8}, {65535, 16390}}) {
        wnd_t window(&table, row.extra);
        EXPECT_EQ(window.longs.size(), row.longs) << row.extra;
        EXPECT_EQ(window.x, 0);
        EXPECT_EQ(window.y, 0);
        EXPECT_EQ(window.width, 100);
        EXPECT_EQ(window.height, 100);
        EXPECT_EQ(window.client, (rect_t{0, 0, 100, 100}));
        EXPECT_EQ(window.erase_pending, 1);
        EXPECT_EQ(window.visible_region_dirty, 1);
        EXPECT_EQ(window.hot_menu_item, -1);
        EXPECT_EQ(window.pins, 1);
    }
}

TEST_F(WindowTree, DescribeShowsTwentyCharacters) {
    const uint32_t w = make(0);
    win(w)->title = u"abcdefghijklmnopqrstuvwxyz0123";
    qel::string_t text;
    win(w)->describe(text, 0xC10);
    EXPECT_STREQ(text.c_str(), "C10h[Wnd:abcdefghijklmnopqrst]");
}

TEST_F(WindowTree, SiblingWalksAndAncestors) {
    const uint32_t top = make(0);
    const uint32_t only = make(ws_child, top);
    EXPECT_FALSE(win(only)->previous_sibling());
    EXPECT_EQ(win(only)->last_sibling().get(), win(only));
    const uint32_t second = make(ws_child, top);
    // second is in front: [second, only].
    EXPECT_EQ(children(top), (std::vector<uint32_t>{second, only}));
    EXPECT_EQ(win(only)->previous_sibling().get(), win(second));
    EXPECT_EQ(win(second)->last_sibling().get(), win(only));
    EXPECT_EQ(win(top)->last_child().get(), win(only));
    EXPECT_TRUE(win(only)->has_ancestor(desktop));
    EXPECT_TRUE(win(only)->has_ancestor(top));
    EXPECT_TRUE(win(top)->has_ancestor(desktop));
    EXPECT_FALSE(win(desktop)->has_ancestor(desktop));
    EXPECT_FALSE(win(top)->has_ancestor(only));
    EXPECT_EQ(win(only)->top_level_window().get(), win(top));
}

TEST_F(WindowTree, TopBelowTwoTopmostSiblingsAndTopmostSpreadsToOwned) {
    const uint32_t a = make(0);
    const uint32_t b = make(0);
    win(a)->set_z_order(hwnd_topmost);
    win(b)->set_z_order(hwnd_topmost);
    const uint32_t c = make(0);
    const uint32_t owned = make(0);
    win(owned)->owner_handle = c;
    // The two topmost windows first, in the order they were raised.
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{b, a, owned, c}));
    win(c)->set_z_order(hwnd_top);
    // c goes third, and its owned window (which lay above it) stays above.
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{b, a, owned, c}));
    win(c)->set_z_order(hwnd_topmost);
    EXPECT_TRUE(win(c)->extended_style() & ws_ex_topmost);
    EXPECT_TRUE(win(owned)->extended_style() & ws_ex_topmost);
    // c to the front, then its owned window directly above it.
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{owned, c, b, a}));
    win(c)->set_z_order(hwnd_notopmost);
    EXPECT_FALSE(win(c)->extended_style() & ws_ex_topmost);
    EXPECT_FALSE(win(owned)->extended_style() & ws_ex_topmost);
}

TEST_F(WindowTree, OwnedWindowsRiseAboveTheirOwner) {
    const uint32_t below = make(0);
    const uint32_t above = make(0);
    const uint32_t owner = make(0);
    // [owner, above, below]; both become owned afterwards, as a guest's
    // SetWindowLong of the owner would make them.
    win(below)->owner_handle = owner;
    win(above)->owner_handle = owner;
    const uint32_t other = make(0);
    win(other)->set_z_order(hwnd_bottom);
    win(above)->set_z_order(hwnd_top);
    ASSERT_EQ(children(desktop), (std::vector<uint32_t>{above, owner, below, other}));
    win(owner)->set_z_order(hwnd_top);
    // owner goes to the front; each owned window then below it is linked
    // directly above it, in list order (above, then below).
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{below, above, owner, other}));
}

TEST_F(WindowTree, MoveBelowTheOwnerLinksAboveIt) {
    const uint32_t last = make(0);
    const uint32_t owner = make(0);
    const uint32_t first = make(0);
    const uint32_t owned = make(0);
    win(owned)->owner_handle = owner;
    ASSERT_EQ(children(desktop), (std::vector<uint32_t>{owned, first, owner, last}));
    win(owned)->set_z_order(int32_t(last));
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{first, owned, owner, last}));
}

// Insert-after values that would link a window after itself or into another
// list: the window stays where it was, every list stays whole, and the
// walks end.
TEST_F(WindowTree, HostileInsertAfterLeavesTheWindowInPlace) {
    const uint32_t a = make(0);
    const uint32_t b = make(0);
    const uint32_t child = make(ws_child, a);
    const uint32_t grandchild = make(ws_child, child);
    struct row_t {
        const char* name;
        uint32_t window;
        uint32_t after;
    };
    for (const row_t row : {row_t{"itself", b, b}, {"child of another", b, child},
                            {"own descendant", child, grandchild}, {"not a window", b, 0x7FF0}}) {
        const std::vector<uint32_t> top = children(desktop);
        const std::vector<uint32_t> inner = children(a);
        win(row.window)->set_z_order(int32_t(row.after));
        EXPECT_EQ(children(desktop), top) << row.name;
        EXPECT_EQ(children(a), inner) << row.name;
        EXPECT_EQ(children(child), (std::vector<uint32_t>{grandchild})) << row.name;
        EXPECT_FALSE(win(b)->previous_sibling() && win(b)->previous_sibling().get() == win(b)) << row.name;
    }
}

TEST_F(WindowTree, OwnerCycleEnds) {
    const uint32_t a = make(0);
    const uint32_t b = make(0);
    win(a)->owner_handle = b;
    win(b)->owner_handle = a;
    win(a)->set_z_order(hwnd_top);
    win(b)->set_z_order(hwnd_bottom);
    const std::vector<uint32_t> order = children(desktop);
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(WindowTree, ClosedWindowLeavesItsListButStaysReachable) {
    const uint32_t top = make(0);
    const uint32_t a = make(ws_child, top);
    const uint32_t b = make(ws_child, top);
    const uint32_t c = make(ws_child, top);
    live_handle_t<wnd_t> held(&table, b);
    ASSERT_TRUE(table.close(b, windows::handle_type::wnd));
    EXPECT_EQ(children(top), (std::vector<uint32_t>{c, a}));
    EXPECT_TRUE(held);
    EXPECT_EQ(table.find<wnd_t>(b), held.get());
}

TEST_F(WindowTree, ClientRectanglesAndRegionsToScreen) {
    const uint32_t top = make(0, 0, 10, 20, 40, 40);
    win(top)->client = {2, 3, 38, 38};
    const uint32_t child = make(ws_child, top, 5, 6, 10, 10);
    // Client origins: top (12, 23); child (12 + 5, 23 + 6).
    EXPECT_EQ(win(child)->client_rect_to_screen({0, 0, 4, 4}), (rect_t{17, 29, 21, 33}));
    rgn_t region;
    region.set_rect({0, 0, 5, 5});
    EXPECT_EQ(win(top)->client_region_to_screen(region).bounds, (rect_t{12, 23, 17, 28}));
    EXPECT_EQ(mask_count(region), 25u);
    rgn_t empty;
    EXPECT_TRUE(win(top)->client_region_to_screen(empty).empty());
}

// --- Visible regions --------------------------------------------------------------------------

using mask_t = std::vector<uint8_t>;

mask_t mask_of(const rgn_t& region) {
    mask_t mask(screen_width * screen_height, 0);
    if (region.empty()) return mask;
    const int32_t* band = region.bands.data();
    while (band[0] != rgn_t::end_marker) {
        for (int32_t s = 0; s < band[2]; ++s)
            for (int32_t y = std::max(band[0], 0); y < std::min(band[1], screen_height); ++y)
                for (int32_t x = std::max(band[3 + 2 * s], 0); x < std::min(band[4 + 2 * s], screen_width); ++x)
                    mask[size_t(y * screen_width + x)] = 1;
        band += 3 + 2 * band[2];
    }
    return mask;
}

size_t area(const mask_t& m) {
    size_t n = 0;
    for (uint8_t v : m) n += v;
    return n;
}

// The model: a pixel is visible when it lies in the window, on the screen,
// (for a child) visible in the parent and inside the parent's client area,
// and (WS_CLIPSIBLINGS) under no visible sibling above.
class PixelModel {
public:
    explicit PixelModel(WindowTree* t) : t(t) {}

    struct origin_t {
        int32_t x, y;
    };

    origin_t client_origin(uint32_t h) {
        origin_t o{0, 0};
        for (wnd_t* w = t_win(h); w; w = (w->style() & ws_child) ? t_win(w->owner_handle) : nullptr) {
            o.x += w->x + w->client.left;
            o.y += w->y + w->client.top;
        }
        return o;
    }

    origin_t parent_origin(uint32_t h) {
        wnd_t* w = t_win(h);
        return (w->style() & ws_child) ? client_origin(w->owner_handle) : origin_t{0, 0};
    }

    bool inside(uint32_t h, int32_t px, int32_t py) {
        wnd_t* w = t_win(h);
        if (!(w->style() & ws_visible)) return false;
        const origin_t o = parent_origin(h);
        auto in_rect = [&](int32_t l, int32_t tp, int32_t r, int32_t b) { return px >= l && px < r && py >= tp && py < b; };
        if (!in_rect(o.x + w->x, o.y + w->y, o.x + w->x + w->width, o.y + w->y + w->height)) return false;
        if (w->style() & ws_child) {
            wnd_t* p = t_win(w->owner_handle);
            if (!inside(w->owner_handle, px, py)) return false;
            if (!w->scroll_bar_child &&
                !in_rect(o.x, o.y, o.x + p->client.right - p->client.left, o.y + p->client.bottom - p->client.top))
                return false;
        }
        if (w->style() & ws_clipsiblings) {
            const uint32_t parent = (w->style() & ws_child) ? w->owner_handle : t->desktop;
            for (uint32_t s = t_win(parent)->first_child; s && s != h; s = t_win(s)->next_sibling) {
                wnd_t* sw = t_win(s);
                if ((sw->style() & ws_visible) &&
                    in_rect(o.x + sw->x, o.y + sw->y, o.x + sw->x + sw->width, o.y + sw->y + sw->height))
                    return false;
            }
        }
        return true;
    }

    mask_t mask(uint32_t h) {
        mask_t m(screen_width * screen_height, 0);
        for (int32_t y = 0; y < screen_height; ++y)
            for (int32_t x = 0; x < screen_width; ++x) m[size_t(y * screen_width + x)] = inside(h, x, y) ? 1 : 0;
        return m;
    }

private:
    wnd_t* t_win(uint32_t h) { return t->table.find<wnd_t>(h); }
    WindowTree* t;
};

TEST_F(WindowTree, RandomTreesMatchThePixelModel) {
    std::mt19937 random(20261215);
    size_t covered = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<uint32_t> made;
        std::uniform_int_distribution<int> coordinate(-20, 60);
        std::uniform_int_distribution<int> size(1, 40);
        std::uniform_int_distribution<int> coin(0, 3);
        for (int i = 0; i < 12; ++i) {
            uint32_t style = coin(random) ? ws_visible : 0;
            uint32_t parent = 0;
            if (!made.empty() && coin(random) >= 2) {
                style |= ws_child;
                parent = made[size_t(random() % made.size())];
                if (coin(random)) style |= ws_clipsiblings;
            }
            const uint32_t h = make(style, parent, coordinate(random), coordinate(random), size(random), size(random));
            // Some windows with a frame: the client area inset.
            if (coin(random) == 0) win(h)->client = {2, 5, std::max(2, win(h)->width - 2), std::max(5, win(h)->height - 2)};
            made.push_back(h);
        }
        // A few z-order changes, each marking what depends on the moved window.
        for (int i = 0; i < 4; ++i) {
            const uint32_t h = made[size_t(random() % made.size())];
            win(h)->set_z_order(coin(random) ? hwnd_top : hwnd_bottom);
        }
        PixelModel model(this);
        for (uint32_t h : made) {
            const mask_t expected = model.mask(h);
            covered += area(expected);
            EXPECT_EQ(mask_of(win(h)->visible_region()), expected) << "round " << round << " window " << std::hex << h;
        }
        for (uint32_t h : made) table.close(h);
        table.desktop_window->first_child = 0;
    }
    // The trees are not all hidden or off screen.
    EXPECT_GT(covered, 40u * 64u * 48u / 4u);
}

TEST_F(WindowTree, VisibleRegionEdgeCases) {
    // Invisible window; child of an invisible parent.
    const uint32_t hidden = make(0, 0, 0, 0, 20, 20);
    const uint32_t under_hidden = make(ws_child | ws_visible, hidden, 0, 0, 5, 5);
    EXPECT_TRUE(win(hidden)->visible_region().empty());
    EXPECT_TRUE(win(under_hidden)->visible_region().empty());
    // Entirely and partly off the screen.
    const uint32_t off = make(ws_visible, 0, 100, 100, 10, 10);
    EXPECT_TRUE(win(off)->visible_region().empty());
    const uint32_t edge = make(ws_visible, 0, 60, 44, 10, 10);
    EXPECT_EQ(win(edge)->visible_region().bounds, (rect_t{60, 44, 64, 48}));
    // A child larger than the client area is cut at its edges; the
    // parent's scroll bar in the non-client area is not.
    win(edge)->set_z_order(hwnd_bottom);
    const uint32_t framed = make(ws_visible, 0, 10, 10, 30, 30);
    win(framed)->client = {2, 4, 28, 28};
    const uint32_t big = make(ws_child | ws_visible, framed, -5, -5, 100, 100);
    EXPECT_EQ(win(big)->visible_region().bounds, (rect_t{12, 14, 38, 38}));
    const uint32_t bar = make_raw(ws_child | ws_visible, 0, framed, 26, 0, 4, 30);
    win(bar)->scroll_bar_child = 1;
    win(framed)->vertical_scroll_bar = live_handle_t<wnd_t>(&table, bar);
    // (The bar lies at parent client (26, 0): screen (38, 14) to (42, 44),
    // cut to the parent's whole window (10, 10)-(40, 40).)
    EXPECT_EQ(win(bar)->visible_region().bounds, (rect_t{38, 14, 40, 40}));
    // Two overlapping siblings: the lower one loses the overlap only with
    // WS_CLIPSIBLINGS; the upper one never; an invisible upper removes nothing.
    const uint32_t lower = make(ws_child | ws_visible | ws_clipsiblings, framed, 0, 0, 10, 10);
    const uint32_t upper = make(ws_child | ws_visible, framed, 5, 0, 10, 10);
    EXPECT_EQ(area(mask_of(win(lower)->visible_region())), 50u);
    EXPECT_EQ(area(mask_of(win(upper)->visible_region())), 100u);
    win(upper)->set_long(window_long::style, ws_child);
    win(lower)->invalidate_visible_region(false);
    EXPECT_EQ(area(mask_of(win(lower)->visible_region())), 100u);
}

TEST_F(WindowTree, MarkingReachesDependentsOnly) {
    const uint32_t parent = make(ws_visible, 0, 0, 0, 40, 40);
    const uint32_t above = make(ws_child | ws_visible | ws_clipsiblings, parent);
    const uint32_t middle = make(ws_child | ws_visible | ws_clipsiblings, parent);
    const uint32_t clipped = make(ws_child | ws_visible | ws_clipsiblings, parent);
    const uint32_t unclipped = make(ws_child | ws_visible, parent);
    const uint32_t inner = make(ws_child | ws_visible, middle);
    // Order [unclipped, clipped, middle, above]: move middle to the top.
    win(middle)->set_z_order(hwnd_top);
    ASSERT_EQ(children(parent), (std::vector<uint32_t>{middle, unclipped, clipped, above}));
    for (uint32_t h : {parent, above, middle, clipped, unclipped, inner}) win(h)->visible_region();
    win(middle)->invalidate_visible_region(false);
    EXPECT_EQ(win(middle)->visible_region_dirty, 1);
    EXPECT_EQ(win(inner)->visible_region_dirty, 1);
    EXPECT_EQ(win(clipped)->visible_region_dirty, 1);
    EXPECT_EQ(win(above)->visible_region_dirty, 1);
    EXPECT_EQ(win(unclipped)->visible_region_dirty, 0);
    EXPECT_EQ(win(parent)->visible_region_dirty, 0);
    // Already marked, not forced: nothing visited; forced: the walk again.
    for (uint32_t h : {middle, inner, clipped, above}) win(h)->times_marked = 0;
    win(middle)->invalidate_visible_region(false);
    EXPECT_EQ(win(middle)->times_marked, 0u);
    win(middle)->invalidate_visible_region(true);
    for (uint32_t h : {middle, inner, clipped, above}) EXPECT_EQ(win(h)->times_marked, 1u) << h;
}

TEST_F(WindowTree, ForcedMarkingOverThirtySiblingsVisitsEachOnce) {
    std::vector<uint32_t> siblings;
    for (int i = 0; i < 30; ++i) siblings.push_back(make(ws_visible, 0, i, i, 10, 10));
    for (uint32_t h : siblings) win(h)->times_marked = 0;
    // The bottom-most made first is last in the list; mark from the top.
    win(siblings.back())->invalidate_visible_region(true);
    for (uint32_t h : siblings) EXPECT_EQ(win(h)->times_marked, 1u) << h;
    for (uint32_t h : siblings) win(h)->times_marked = 0;
    win(siblings.back())->set_z_order(hwnd_bottom);
    // Unlinking marks (not forced, so it stops at marked windows), then the
    // forced walk once more: at most twice each, never 2^n.
    for (uint32_t h : siblings) EXPECT_LE(win(h)->times_marked, 2u) << h;
}

} // namespace

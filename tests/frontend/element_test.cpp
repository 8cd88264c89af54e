// The element tree: the compositor's clipped, unblended copy of its children
// checked pixel by pixel on tiny textures, and the searches, selection and
// hover tracking on small hand-built trees.
#include "frontend/ui/element.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// A leaf whose picture the test sets directly; it counts calls.
struct leaf_t : ui_element_t {
    int renders = 0;
    int layouts = 0;
    bool render() override {
        renders++;
        bool was = dirty;
        dirty = false;
        return was;
    }
    void layout() override { layouts++; }

    // Gives the leaf a texture of w x h holding `pixels` row by row.
    void picture(int32_t w, int32_t h, std::initializer_list<uint32_t> pixels) {
        auto t = std::make_unique<ui_bitmap_texture_t>();
        t->width = w;
        t->height = h;
        t->resize(w, h);
        auto it = pixels.begin();
        for (int32_t row = 0; row < h; row++)
            for (int32_t col = 0; col < w; col++)
                t->bitmap.pixels[size_t(row) * t->bitmap.stride + col] = *it++;
        texture = std::move(t);
        width = w;
        height = h;
    }
};

struct box_t : ui_compositor_t {
    int layouts = 0;
    void layout() override { layouts++; }
};

leaf_t* add_leaf(ui_compositor_t& parent, std::vector<std::unique_ptr<leaf_t>>& store, int32_t id,
                 int32_t x = 0, int32_t y = 0, int32_t w = 10, int32_t h = 10) {
    store.push_back(std::make_unique<leaf_t>());
    leaf_t* leaf = store.back().get();
    leaf->id = id;
    leaf->x = x;
    leaf->y = y;
    leaf->width = w;
    leaf->height = h;
    parent.children.push_back(leaf);
    return leaf;
}

std::vector<uint32_t> pixels_of(ui_element_t& element) {
    auto* t = static_cast<ui_bitmap_texture_t*>(element.texture.get());
    std::vector<uint32_t> out;
    for (uint32_t row = 0; row < t->bitmap.height; row++)
        for (uint32_t col = 0; col < t->bitmap.width; col++)
            out.push_back(t->bitmap.pixels[size_t(row) * t->bitmap.stride + col]);
    return out;
}

constexpr uint32_t G = 0xFF000010; // the compositor's own colour

// --- Textures ----------------------------------------------------------------------

TEST(UiTexture, BitmapTextureKeepsPixelsAndPadsRows) {
    ui_bitmap_texture_t t;
    int32_t pitch = -1;
    EXPECT_EQ(t.lock(pitch, false), nullptr); // no storage yet
    t.resize(3, 2);
    uint32_t* p = t.lock(pitch, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pitch, 16);
    p[0] = 0x12345678;
    t.resize(17, 2); // grows: kept entries keep their value, new ones are 0
    p = t.lock(pitch, true);
    EXPECT_EQ(pitch, 32);
    EXPECT_EQ(t.bitmap.pixels.size(), 64u);
    EXPECT_EQ(p[0], 0x12345678u);
    EXPECT_EQ(p[63], 0u);
}

// --- Compositor render -------------------------------------------------------------

TEST(UiCompositor, ClipsChildrenAndCopiesOpaqueAndTranslucentPixels) {
    box_t box;
    box.width = 4;
    box.height = 3;
    box.color = G;
    std::vector<std::unique_ptr<leaf_t>> store;
    // Hangs over the top-left corner by one pixel each way: only its
    // bottom-right 2 x 1 pixels land, at (0, 0) and (1, 0).
    leaf_t* corner = add_leaf(box, store, -1, -1, -1);
    corner->picture(3, 2, {1, 2, 3, 0xFF0000A1, 0x800000A2, 0xFF0000A3});
    // A solid rectangle past the bottom-right edge: only (3, 2) is inside;
    // its colour is written whatever its alpha.
    leaf_t* fill = add_leaf(box, store, -1, 3, 2, 5, 5);
    fill->kind = 1;
    fill->color = 0x40FF0000;
    // Row 1: a transparent pixel leaves the compositor's colour, the others
    // replace it, alpha included (no blending).
    leaf_t* middle = add_leaf(box, store, -1, 0, 1);
    middle->picture(4, 1, {0x00FFFFFF, 0x01000001, 0xFF00FF00, 0x00000000});
    // Entirely outside: skipped.
    leaf_t* outside = add_leaf(box, store, -1, 4, 0);
    outside->picture(1, 1, {0xFFFFFFFF});

    EXPECT_TRUE(box.render());
    EXPECT_FALSE(box.dirty);
    const std::vector<uint32_t> expected = {
        0x800000A2, 0xFF0000A3, G,          G,          //
        G,          0x01000001, 0xFF00FF00, G,          //
        G,          G,          G,          0x40FF0000, //
    };
    EXPECT_EQ(pixels_of(box), expected);
}

TEST(UiCompositor, RendersOnceThenOnlyWhenSomethingChanged) {
    box_t box;
    box.width = 2;
    box.height = 1;
    box.color = 0;
    std::vector<std::unique_ptr<leaf_t>> store;
    leaf_t* leaf = add_leaf(box, store, -1);
    leaf->picture(1, 1, {0xFFABCDEF});
    leaf->dirty = false;
    box.dirty = false;

    EXPECT_TRUE(box.render()); // no texture yet: drawn even though nothing is dirty
    EXPECT_EQ(pixels_of(box), (std::vector<uint32_t>{0xFFABCDEF, 0}));
    // Nothing changed: false, and the texture is left as it was.
    static_cast<ui_bitmap_texture_t*>(box.texture.get())->bitmap.pixels[1] = 0x55;
    EXPECT_FALSE(box.render());
    EXPECT_EQ(pixels_of(box), (std::vector<uint32_t>{0xFFABCDEF, 0x55}));
    EXPECT_EQ(leaf->renders, 2); // every visible child is asked each time

    leaf->dirty = true;
    EXPECT_TRUE(box.render());
    EXPECT_EQ(pixels_of(box), (std::vector<uint32_t>{0xFFABCDEF, 0}));

    leaf->visible = false;
    leaf->dirty = true;
    box.dirty = true;
    EXPECT_TRUE(box.render());
    EXPECT_EQ(leaf->renders, 3); // hidden: neither rendered nor copied
    EXPECT_EQ(pixels_of(box), (std::vector<uint32_t>{0, 0}));
}

TEST(UiCompositor, ReadsNoFurtherThanASmallerChildTexture) {
    box_t box;
    box.width = 4;
    box.height = 2;
    box.color = G;
    std::vector<std::unique_ptr<leaf_t>> store;
    leaf_t* leaf = add_leaf(box, store, -1);
    leaf->picture(2, 1, {0xFF000001, 0xFF000002});
    leaf->width = 4; // the rectangle is larger than the picture
    leaf->height = 2;
    leaf_t* empty = add_leaf(box, store, -1, 3, 1, 1, 1); // no texture at all
    EXPECT_TRUE(box.render());
    EXPECT_EQ(pixels_of(box), (std::vector<uint32_t>{0xFF000001, 0xFF000002, G, G, G, G, G, G}));
    ASSERT_NE(empty->texture, nullptr); // given an empty one, copied as nothing
}

struct failing_texture_t : ui_texture_t {
    uint32_t* lock(int32_t& pitch, bool) override { return nullptr; }
    void unlock() override { unlocks++; }
    void resize(int32_t, int32_t) override {}
    int unlocks = 0;
};

TEST(UiCompositor, LockFailureLeavesItDirty) {
    box_t box;
    box.width = box.height = 2;
    auto texture = std::make_unique<failing_texture_t>();
    failing_texture_t* t = texture.get();
    box.texture = std::move(texture);
    EXPECT_FALSE(box.render());
    EXPECT_TRUE(box.dirty);
    EXPECT_EQ(t->unlocks, 1); // the guard unlocks on the way out
}

// --- Size --------------------------------------------------------------------------

TEST(UiElement, SetSizeClampsAndOnlyActsOnAChange) {
    leaf_t leaf;
    leaf.dirty = false;
    leaf.set_size(0, -5);
    EXPECT_EQ(leaf.width, 1);
    EXPECT_EQ(leaf.height, 1);
    EXPECT_TRUE(leaf.dirty);
    EXPECT_EQ(leaf.layouts, 1);
    leaf.dirty = false;
    leaf.set_size(1, 1);
    EXPECT_FALSE(leaf.dirty);
    EXPECT_EQ(leaf.layouts, 1);
}

TEST(UiElement, HitTestNeedsVisibleEnabledAndAnId) {
    leaf_t leaf;
    leaf.x = 10;
    leaf.y = 20;
    leaf.width = 5;
    leaf.height = 4;
    EXPECT_EQ(leaf.hit_test(10, 20), -1); // id -1: not interactive
    leaf.id = 7;
    EXPECT_EQ(leaf.hit_test(10, 20), 7);
    EXPECT_EQ(leaf.hit_test(14, 23), 7);
    EXPECT_EQ(leaf.hit_test(15, 23), -1);
    EXPECT_EQ(leaf.hit_test(14, 24), -1);
    EXPECT_EQ(leaf.hit_test(9, 20), -1);
    leaf.disabled = true;
    EXPECT_EQ(leaf.hit_test(12, 22), -1);
    leaf.disabled = false;
    leaf.visible = false;
    EXPECT_EQ(leaf.hit_test(12, 22), -1);
}

// --- Searches ----------------------------------------------------------------------

// root: [a(1), inner{ b(2), c(3) }, modal leaf m(4), top(5)] drawn bottom to top.
struct UiTree : ::testing::Test {
    box_t root, inner;
    std::vector<std::unique_ptr<leaf_t>> store;
    leaf_t *a, *b, *c, *m, *top;
    void SetUp() override {
        a = add_leaf(root, store, 1, 0, 0, 100, 100);
        inner.id = 10;
        inner.x = 50;
        inner.y = 50;
        inner.width = inner.height = 40;
        root.children.push_back(&inner);
        b = add_leaf(inner, store, 2, 0, 0, 20, 20);
        c = add_leaf(inner, store, 3, 10, 10, 20, 20);
        m = add_leaf(root, store, 4, 200, 200, 10, 10);
        top = add_leaf(root, store, 5, 0, 0, 10, 10);
    }
};

TEST_F(UiTree, FindByIdStopsAtAModalLeafButEntersModalCompositors) {
    EXPECT_EQ(root.find_by_id(5), top);
    EXPECT_EQ(root.find_by_id(4), m);
    EXPECT_EQ(root.find_by_id(3), c);
    EXPECT_EQ(root.find_by_id(10), &inner);
    EXPECT_EQ(root.find_by_id(99), nullptr);
    m->modal = true;
    EXPECT_EQ(root.find_by_id(3), nullptr); // below the modal leaf
    EXPECT_EQ(root.find_by_id(4), m);
    m->modal = false;
    inner.modal = true; // a modal compositor is still searched inside
    EXPECT_EQ(root.find_by_id(2), b);
    root.id = 2;
    EXPECT_EQ(root.find_by_id(2), &root);
}

TEST_F(UiTree, HotKeysFindHiddenAndDisabledElements) {
    b->hotkey = 'B';
    b->visible = false;
    c->hotkey = 'C';
    c->disabled = true;
    a->hotkey = 'A';
    EXPECT_EQ(root.id_for_hotkey('B'), 2);
    EXPECT_EQ(root.id_for_hotkey('C'), 3);
    EXPECT_EQ(root.id_for_hotkey('Z'), -1);
    top->hotkey = 'T';
    m->modal = true; // inner and a lie below it
    EXPECT_EQ(root.id_for_hotkey('A'), -1);
    EXPECT_EQ(root.id_for_hotkey('B'), -1);
    EXPECT_EQ(root.id_for_hotkey('T'), 5);
}

TEST_F(UiTree, SelectIdSelectsOneAndClearsTheRest) {
    a->selected = true;
    EXPECT_EQ(root.select_id(3), 3);
    EXPECT_TRUE(c->selected);
    EXPECT_FALSE(a->selected);
    EXPECT_FALSE(b->selected);
    EXPECT_EQ(c->layouts, 1);
    EXPECT_EQ(a->layouts, 1);
    EXPECT_EQ(b->layouts, 0); // unchanged: not laid out again
    EXPECT_EQ(root.selected_element(), c);
    EXPECT_EQ(root.selected_id(), 3);

    EXPECT_EQ(root.select_id(5), 5);
    EXPECT_TRUE(top->selected);
    EXPECT_FALSE(c->selected);

    // A disabled element is not selected; every other selection goes.
    c->disabled = true;
    EXPECT_EQ(root.select_id(3), -1);
    EXPECT_FALSE(c->selected);
    EXPECT_FALSE(top->selected);
    EXPECT_EQ(root.selected_id(), -1);
}

TEST_F(UiTree, SelectIdStopsSelectingAtAModalElement) {
    m->modal = true;
    m->selected = true;
    a->selected = true;
    EXPECT_EQ(root.select_id(1), -1); // a lies below the modal leaf
    EXPECT_FALSE(a->selected);        // and is cleared
    EXPECT_TRUE(m->selected);         // the modal element itself is left alone
    EXPECT_EQ(root.select_id(5), 5);
    EXPECT_TRUE(top->selected);
    // The search for the selection ends at the modal element too.
    top->selected = false;
    EXPECT_EQ(root.selected_element(), m); // selected itself: found before it stops
    m->selected = false;
    b->selected = true;
    EXPECT_EQ(root.selected_element(), nullptr);
    m->modal = false;
    EXPECT_EQ(root.selected_element(), b);
}

TEST_F(UiTree, HighlightedElementSkipsDisabledOnes) {
    c->highlighted = true;
    c->disabled = true;
    b->highlighted = true;
    EXPECT_EQ(root.highlighted_element(), b);
    b->id = -1;
    EXPECT_EQ(root.highlighted_element(), nullptr);
}

// --- Hover -------------------------------------------------------------------------

TEST_F(UiTree, HoverFollowsTheTopmostHitAndEntersCompositors) {
    inner.id = -1; // a plain container: entered, not hit itself
    // (5, 5): top and a both cover it; only the topmost is highlighted.
    EXPECT_EQ(root.update_hover(5, 5), 5);
    EXPECT_TRUE(top->highlighted);
    EXPECT_FALSE(a->highlighted);
    EXPECT_EQ(top->layouts, 1);
    // (65, 65) is (15, 15) inside inner: c lies above b there.
    EXPECT_EQ(root.update_hover(65, 65), 3);
    EXPECT_TRUE(c->highlighted);
    EXPECT_FALSE(b->highlighted);
    EXPECT_FALSE(top->highlighted);
    // Moving onto a: inner's highlights are cleared.
    EXPECT_EQ(root.update_hover(40, 40), 1);
    EXPECT_TRUE(a->highlighted);
    EXPECT_FALSE(c->highlighted);
    // A disabled element under the pointer stops the search but is not lit.
    a->disabled = true;
    EXPECT_EQ(root.update_hover(40, 40), -1);
    EXPECT_FALSE(a->highlighted);
    a->disabled = false;
    EXPECT_EQ(root.update_hover(65, 65), 3);
    EXPECT_EQ(root.update_hover(-10000, -10000), -1);
    for (leaf_t* leaf : {a, b, c, m, top})
        EXPECT_FALSE(leaf->highlighted);
}

TEST_F(UiTree, HoverBelowAModalElementIsCleared) {
    inner.id = -1;
    EXPECT_EQ(root.update_hover(65, 65), 3);
    m->modal = true;
    EXPECT_EQ(root.update_hover(65, 65), -1);
    EXPECT_FALSE(c->highlighted);
    EXPECT_EQ(root.update_hover(205, 205), 4); // the modal leaf itself is hit
    EXPECT_TRUE(m->highlighted);
}

TEST_F(UiTree, AHitCompositorIsNotEntered) {
    // inner has id 10: it is hit as a whole, its children keep their state.
    c->highlighted = true;
    EXPECT_EQ(root.update_hover(65, 65), 10);
    EXPECT_TRUE(inner.highlighted);
    EXPECT_TRUE(c->highlighted);
}

} // namespace

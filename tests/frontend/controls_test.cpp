// Buttons, tabs, message boxes and progress bars: colours by state, the
// message box's width limits and placement, and the progress bar's geometry,
// each against hand-computed values.
#include "frontend/ui/button.h"
#include "frontend/ui/message_box.h"
#include "frontend/ui/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>

namespace {

// --- Buttons and tabs ----------------------------------------------------------------

TEST(UiButton, StartsAsARoundedOneLineLabel) {
    ui_button_t button(42);
    // The button starts 100 by 64 pixels with color 0, and its label takes the same size with a
    // 4-pixel border, 16-pixel rounded corners and ellipsis fitting.
    EXPECT_EQ(button.id, 42);
    EXPECT_EQ(button.width, 100);
    EXPECT_EQ(button.height, 64);
    EXPECT_EQ(button.color, 0u);
    EXPECT_EQ(button.label.fit, ui_text_element_t::fit_ellipsis);
    EXPECT_EQ(button.label.border_width, 4);
    EXPECT_EQ(button.label.corner_radius, 16);
    EXPECT_FALSE(button.label.top_corners_only);
    EXPECT_EQ(button.label.width, 100);
    EXPECT_EQ(button.label.height, 64);
    ASSERT_EQ(button.children.size(), 1u);
    // The label text is stored exactly as given, markers included.
    button.set_label("*_O_*K");
    EXPECT_EQ(button.label.text, "*_O_*K");
    // set_size passes the new size on to the label.
    button.set_size(240, 70);
    EXPECT_EQ(button.label.width, 240);
    EXPECT_EQ(button.label.height, 70);
}

// One case: the flags to set and the background, border and text colours the label must end up
// with.
struct look_case_t {
    bool disabled, highlighted, selected, active;
    uint32_t background, border, text;
};

// Sets the flags of each case on a new control and checks the label's colours.
template <typename control_t>
void expect_looks(std::initializer_list<look_case_t> cases) {
    for (const look_case_t& c : cases) {
        // A new control for each case, so flags from an earlier case never carry over.
        control_t control(1);
        control.disabled = c.disabled;
        control.highlighted = c.highlighted;
        control.selected = c.selected;
        // Only tabs have active; if constexpr leaves this line out when the template is built for
        // buttons.
        if constexpr (std::is_same_v<control_t, ui_tab_t>) control.active = c.active;
        control.layout();
        EXPECT_EQ(control.label.background, c.background) << c.disabled << c.highlighted << c.selected << c.active;
        EXPECT_EQ(control.label.border_color, c.border) << c.disabled << c.highlighted << c.selected << c.active;
        EXPECT_EQ(control.label.color, c.text) << c.disabled << c.highlighted << c.selected << c.active;
    }
}

TEST(UiButton, ColoursFollowTheFlags) {
    // From the table: selected changes the background to 0xFF20207F, highlighted turns border and
    // text to 0xFFFFFF00, and disabled sets border 0xFF000040 and text 0xFF404040 while the
    // background still follows selected.
    expect_looks<ui_button_t>({
        {false, false, false, false, 0xFF000040, 0xFF4040FF, 0xFFFFFFFF},
        {false, true, false, false, 0xFF000040, 0xFFFFFF00, 0xFFFFFF00},
        {false, false, true, false, 0xFF20207F, 0xFF4040FF, 0xFFFFFFFF},
        {false, true, true, false, 0xFF20207F, 0xFFFFFF00, 0xFFFFFF00},
        {true, true, false, false, 0xFF000040, 0xFF000040, 0xFF404040}, // disabled ignores the pointer
        {true, false, true, false, 0xFF20207F, 0xFF000040, 0xFF404040},
    });
}

TEST(UiTab, ColoursFollowTheFlags) {
    // An idle tab has a transparent background (0). Active gives the 0xFF4040FF background, and
    // when a tab is also selected, its border takes the selected colour 0xFF20207F.
    expect_looks<ui_tab_t>({
        {false, false, false, false, 0x00000000, 0xFF101060, 0xFFFFFFFF},
        {false, false, false, true, 0xFF4040FF, 0xFF4040FF, 0xFFFFFFFF},
        {false, false, true, false, 0xFF20207F, 0xFF20207F, 0xFFFFFFFF},
        {false, true, true, true, 0xFF4040FF, 0xFF20207F, 0xFFFFFF00}, // active beats selected
        {true, true, true, true, 0xFF4040FF, 0xFF000040, 0xFF404040},
    });
}

TEST(UiTab, InactiveCaptionStandsLower) {
    ui_tab_t tab(3);
    EXPECT_TRUE(tab.label.top_corners_only);
    // An inactive tab's label sits 4 pixels lower; once the tab is active, the label fills the tab
    // from y 0.
    tab.set_size(180, 56);
    EXPECT_EQ(tab.label.y, 4);
    tab.active = true;
    tab.layout();
    EXPECT_EQ(tab.label.y, 0);
    EXPECT_EQ(tab.label.x, 0);
    EXPECT_EQ(tab.label.width, 180);
    EXPECT_EQ(tab.label.height, 56);
}

// --- Message box ---------------------------------------------------------------------

// One line of text that the font draws `wanted` pixels wide or a little more.
std::string line_of_width(int32_t wanted) {
    ui_text_element_t probe;
    std::string text;
    do {
        // Every sixth character (index 5, 11, ...) is a space, so the text can wrap; the loop
        // stops at the first length that draws at least wanted pixels wide.
        text += text.size() % 6 == 5 ? ' ' : 'n';
        // Width and height are zeroed before each set_text, and the loop reads the width that
        // set_text leaves.
        probe.width = probe.height = 0;
        probe.set_text(text);
    } while (probe.width < wanted);
    return text;
}

TEST(UiMessageBox, ShortMessageWithoutTitleIsTheMinimum) {
    ui_messagebox_t box;
    box.set_message("Done.");
    // A short message gets the minimum width 384 and a 24-pixel margin above and below it, so the
    // height is 48 plus the message height, with the message centred across the box.
    EXPECT_EQ(box.width, 384);
    EXPECT_FALSE(box.title.visible);
    EXPECT_EQ(box.panel.edge_flags, 0); // falls off toward all four edges
    const auto [mw, mh] = box.message.measure();
    EXPECT_EQ(box.height, 48 + mh);
    EXPECT_EQ(box.message.y, 24);
    EXPECT_EQ(box.message.x, 384 / 2 - mw / 2);
    EXPECT_EQ(box.panel.width, 384);
    EXPECT_EQ(box.panel.height, box.height);
    ASSERT_EQ(box.children.size(), 6u);
    // The panel is the first of the six children.
    EXPECT_EQ(box.children[0], &box.panel);
}

TEST(UiMessageBox, WidthClampsToTheLimits) {
    for (int32_t wanted : {100, 500, 1000}) {
        const std::string text = line_of_width(wanted);
        ui_text_element_t probe;
        probe.set_text(text);
        // Expected width is the text width plus 48, clamped to 384..1024: about 100 gives 384,
        // about 1000 gives 1024, and the wrap width is always that width minus 48.
        const int32_t expected = std::clamp(probe.width + 48, 384, 1024);
        ui_messagebox_t box;
        box.set_message(text.c_str());
        EXPECT_EQ(box.width, expected) << wanted;
        EXPECT_EQ(box.message.wrap_width, expected - 48);
    }
}

TEST(UiMessageBox, WideMessageBreaksIntoBalancedLines) {
    ui_messagebox_t box;
    const std::string text = line_of_width(1000);
    box.set_message(text.c_str());
    ASSERT_EQ(box.width, 1024);
    EXPECT_EQ(box.message.wrap_width, 976);
    // At the 1024 cap the text wraps into two lines of nearly equal width, within 60 pixels, not a
    // full line followed by a short remainder.
    ASSERT_EQ(box.message.lines.size(), 2u);
    const int32_t a = box.message.lines[0].width, b = box.message.lines[1].width;
    EXPECT_LE(std::abs(a - b), 60) << a << " " << b;
    EXPECT_LE(box.message.width, 976);
}

TEST(UiMessageBox, TitleBarAndButtons) {
    ui_messagebox_t box;
    box.set_title("OVERWRITE EXISTING GAME?");
    box.set_message("The folder exists already.");
    box.buttons[0].set_label("*_Y_*es");
    box.buttons[1].set_label("Cancel");
    box.buttons[0].visible = true;
    box.buttons[1].visible = true;
    box.layout();

    EXPECT_TRUE(box.title.visible);
    EXPECT_EQ(box.panel.edge_flags, 1);
    // The title bar is the title text's height plus 24, and the message sits 24 pixels below the
    // bar.
    const int32_t title_height = box.title.measure().second + 24;
    EXPECT_EQ(box.title.height, title_height);
    EXPECT_EQ(box.title.width, box.width);
    EXPECT_EQ(box.title.background, 0xFF4040FFu);
    EXPECT_EQ(box.message.y, title_height + 24);

    const int32_t wider = std::max(box.buttons[0].label.measure().first, box.buttons[1].label.measure().first);
    // Each visible button gets the wider label's width plus 104, so the buttons match in width.
    EXPECT_EQ(box.buttons[0].width, wider + 104);
    EXPECT_EQ(box.buttons[1].width, wider + 104);
    EXPECT_EQ(box.buttons[0].x - box.buttons[1].x, wider + 104 + 24); // button 1 left of button 0
    const int32_t span = 2 * (wider + 104) + 24;
    // The row, two buttons plus a 24-pixel gap, is centred, so button 0's x is the centre plus
    // half the row minus its own width.
    EXPECT_EQ(box.buttons[0].x, box.width / 2 + span / 2 - (wider + 104));
    // The button row starts 36 pixels below the message, and the box ends 24 pixels below the
    // buttons.
    const int32_t row = box.message.y + box.message.height + 36;
    EXPECT_EQ(box.buttons[0].y, row);
    EXPECT_EQ(box.buttons[1].y, row);
    EXPECT_EQ(box.height, row + box.buttons[0].height + 24);
    // Button ids are 0xFF000000 plus the button's index.
    EXPECT_EQ(box.buttons[0].id, int32_t(0xFF000000u));
    EXPECT_EQ(box.buttons[2].id, int32_t(0xFF000002u));

    // Button 2 does not count behind a hidden button 1, nor buttons behind a
    // hidden button 0.
    box.buttons[1].visible = false;
    box.buttons[2].visible = true;
    box.layout();
    // Only button 0 counts now, so it is centred alone.
    EXPECT_EQ(box.buttons[0].x, box.width / 2 + box.buttons[0].width / 2 - box.buttons[0].width);
    box.buttons[0].visible = false;
    box.layout();
    // With no buttons counted, the row disappears: the height is the title bar plus 48 plus the
    // message.
    EXPECT_EQ(box.height, title_height + 48 + box.message.height);

    // An empty title removes the bar again.
    box.set_title("");
    EXPECT_FALSE(box.title.visible);
    EXPECT_EQ(box.panel.edge_flags, 0);
    EXPECT_EQ(box.message.y, 24);
}

TEST(UiMessageBox, SameTextChangesNothing) {
    ui_messagebox_t box;
    box.set_message("Once.");
    // dirty is cleared by hand; setting the same text again leaves it cleared, and nullptr gives
    // an empty message.
    box.dirty = false;
    box.set_message("Once.");
    EXPECT_FALSE(box.dirty);
    box.set_message(nullptr);
    EXPECT_TRUE(box.message.text.empty());
}

// --- Progress bar --------------------------------------------------------------------

struct part_t {
    int32_t x, y, w, h;
};

void expect_part(const ui_element_t& part, part_t want, const char* name, float progress) {
    // Each mismatch names the part and the progress value, so a failure can be traced to its case
    // in the table.
    EXPECT_EQ(part.x, want.x) << name << " at " << progress;
    EXPECT_EQ(part.y, want.y) << name << " at " << progress;
    EXPECT_EQ(part.width, want.w) << name << " at " << progress;
    EXPECT_EQ(part.height, want.h) << name << " at " << progress;
}

TEST(UiProgress, BarTrackAndMarker) {
    // A bar 204 x 40: the inside runs from 2 to 202, p = |progress| x 200.
    struct progress_case_t {
        float progress;
        part_t bar, track, edge;
    } cases[] = {
        {0.0f, {2, 2, 2, 36}, {2, 2, 200, 36}, {0, 2, 4, 36}},
        {0.5f, {2, 2, 102, 36}, {102, 2, 100, 36}, {100, 2, 4, 36}},
        {1.0f, {2, 2, 202, 36}, {202, 2, 1, 36}, {200, 2, 4, 36}},
        {2.5f, {2, 2, 202, 36}, {202, 2, 1, 36}, {200, 2, 4, 36}}, // beyond 1 counts as 1
        // Open length: a block of 2 x 10 pixels round the position.
        {-0.5f, {92, 2, 20, 36}, {2, 2, 200, 36}, {200, 2, 4, 36}},
        {-0.01f, {2, 2, 12, 36}, {2, 2, 200, 36}, {200, 2, 4, 36}},
        {-1.0f, {192, 2, 10, 36}, {2, 2, 200, 36}, {200, 2, 4, 36}},
        {std::numeric_limits<float>::quiet_NaN(), {2, 2, 2, 36}, {2, 2, 200, 36}, {0, 2, 4, 36}},
    };
    // Worked cases: 0.5 gives p = 100, so the bar spans 2..104 (width 102), the track 102..202 and
    // the edge starts at x 100. At 1.0 the track keeps 1 pixel. -0.5 puts a 20-pixel block at 92.
    // At -0.01 the block is cut to start at 2 (width 12), and at -1.0 it is cut to end at 202
    // (width 10). NaN behaves like 0.
    ui_progress_t progress;
    progress.set_size(204, 40);
    for (const auto& c : cases) {
        progress.progress = c.progress;
        progress.layout();
        expect_part(progress.bar, c.bar, "bar", c.progress);
        expect_part(progress.track, c.track, "track", c.progress);
        expect_part(progress.edge, c.edge, "edge", c.progress);
    }
}

TEST(UiProgress, FrameClosesWithoutOverlap) {
    ui_progress_t progress;
    progress.set_size(204, 40);
    // The four sides wind round the frame, each starting where the previous one ends, so each
    // corner belongs to exactly one side.
    expect_part(progress.frame_top, {0, 0, 200, 4}, "top", 0);
    expect_part(progress.frame_bottom, {4, 36, 200, 4}, "bottom", 0);
    expect_part(progress.frame_left, {0, 4, 4, 36}, "left", 0);
    expect_part(progress.frame_right, {200, 0, 4, 36}, "right", 0);
    // Every pixel of the border ring is covered exactly once.
    const ui_element_t* sides[] = {&progress.frame_top, &progress.frame_bottom, &progress.frame_left,
                                   &progress.frame_right};
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 204; x++) {
            // Counts how many sides cover this pixel: one inside the 4-pixel ring, none within it.
            int covered = 0;
            for (const ui_element_t* s : sides)
                covered += x >= s->x && x < s->x + s->width && y >= s->y && y < s->y + s->height;
            const bool ring = x < 4 || x >= 200 || y < 4 || y >= 36;
            ASSERT_EQ(covered, ring ? 1 : 0) << x << "," << y;
        }
    // Seven children, with the track first.
    ASSERT_EQ(progress.children.size(), 7u);
    EXPECT_EQ(progress.children[0], &progress.track);
    EXPECT_EQ(progress.bar.color, 0xFF3030BFu);
    EXPECT_EQ(progress.track.color, 0xFF000040u);
    EXPECT_EQ(progress.edge.color, 0xFF4040FFu);
}

TEST(UiProgress, TinyBarsKeepEveryPartAtLeastOnePixel) {
    ui_progress_t progress;
    // At 3 by 3 pixels the computed sizes could reach zero or less, yet every part still keeps at
    // least one pixel each way.
    progress.set_size(3, 3);
    progress.progress = 0.7f;
    progress.layout();
    for (ui_element_t* part : progress.children) {
        EXPECT_GE(part->width, 1);
        EXPECT_GE(part->height, 1);
    }
}

} // namespace

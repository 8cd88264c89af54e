// System metrics, the system colours and their brushes, the four
// SystemParametersInfo actions and the display settings, on the desktop
// rig (a 640 x 480 screen bitmap and a desktop window). Expected values are
// worked by hand: the metric and colour tables and the mode list as the
// system documents them, the DEVMODEA/DEVMODEW field offsets of the
// published structure layouts, and the DISP_CHANGE_ codes 0 and -2.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/windows/desktop_rig.h"
#include "windows/core/process.h"
#include "windows/gdi/gdi_api.h"
#include "windows/user/user_resource_api.h"

namespace {

// Drives the emulated user32 metric, colour, parameter and display-mode calls through the guest
// process and checks their results against hand-worked tables. Every call that reads or fills a
// structure uses the one guest address scratch, so each step overwrites it before use, and a later
// read sees whatever an earlier call left there. The fixture turns a filled DEVMODE back into a
// mode_t by reading guest memory at the field offsets, while current() reads the machine's own
// display mode. Several tests change the mode first and then check metrics, the work area or the
// screen, so the order of calls inside a test matters.
constexpr uint32_t scratch = 0x402800;

// Fields are in width, height, bits, refresh order, not the memory order where bits come first.
// The defaulted == compares all four, so one differing field fails an EXPECT_EQ on a whole mode.
struct mode_t {
    uint32_t width, height, bits, refresh;
    bool operator==(const mode_t&) const = default;
};

// The offsets of dmBitsPerPel (then dmPelsWidth, dmPelsHeight,
// dmDisplayFlags, dmDisplayFrequency) in DEVMODEA and DEVMODEW.
constexpr uint32_t bits_offset_a = 104;
// The W offset is the A offset plus 64: both 32-character names double from 32 to 64 bytes, so 104
// + 32 + 32 = 168.
constexpr uint32_t bits_offset_w = 168;

class UserMetrics : public desktop_test::desktop_rig_t {
protected:
    i386::i386_t& cpu() { return *process->cpu; }

    // A DEVMODE asking for a mode (the A or W layout), the rest zero.
    void write_devmode(bool wide, uint32_t width, uint32_t height, uint32_t bits, uint32_t frequency = 0) {
        // 220 bytes is the DEVMODEW size, the larger of the two, so either layout starts fully
        // zeroed, dmSize and dmFields included.
        const std::vector<uint8_t> zero(220, 0);
        cpu().write_linear(scratch, zero.data(), 220);
        const uint32_t at = scratch + (wide ? bits_offset_w : bits_offset_a);
        cpu().write_linear32(at, bits);
        cpu().write_linear32(at + 4, width);
        cpu().write_linear32(at + 8, height);
        // Frequency sits at +16, skipping dmDisplayFlags at +12, which stays zero.
        cpu().write_linear32(at + 16, frequency);
    }

    // Reads the machine's state, not guest memory, so this is the mode ChangeDisplaySettings
    // actually applied, which can differ from the one asked for (75 Hz comes back as 60).
    mode_t current() const {
        const windows::display_mode_t& m = machine->display_mode;
        return {m.width, m.height, m.bits_per_pixel, m.refresh_rate};
    }

    // The call's return goes out through result so one call yields both. The record is decoded
    // even when the call fails, and then the mode returned is just whatever scratch already held.
    mode_t enumerated(bool wide, uint32_t number, uint32_t& result) {
        result = wide ? EnumDisplaySettingsW(*process, 0, number, scratch)
                      : EnumDisplaySettingsA(*process, 0, number, scratch);
        const uint32_t at = scratch + (wide ? bits_offset_w : bits_offset_a);
        return {cpu().read_linear32(at + 4), cpu().read_linear32(at + 8), cpu().read_linear32(at),
                cpu().read_linear32(at + 16)};
    }
};

TEST_F(UserMetrics, ScreenSizedMetricsFollowTheDisplayMode) {
    struct case_t {
        uint32_t index;
        uint32_t at_640, at_800;
    };
    // SM_CXSCREEN, SM_CYSCREEN, SM_CXFULLSCREEN, SM_CYFULLSCREEN (less the
    // caption), the virtual screen, SM_CXMAXTRACK/SM_CYMAXTRACK (12 more),
    // SM_CXMAXIMIZED/SM_CYMAXIMIZED (8 more).
    const case_t cases[] = {{0, 640, 800},  {1, 480, 600},  {16, 640, 800}, {17, 461, 581}, {78, 640, 800},
                            {79, 480, 600}, {59, 652, 812}, {60, 492, 612}, {61, 648, 808}, {62, 488, 608}};
    for (const case_t& c : cases)
        EXPECT_EQ(GetSystemMetrics(*process, c.index), c.at_640) << c.index;
    // Mode change through the A form with flags 0; a return of 0 means it was applied.
    write_devmode(false, 800, 600, 16);
    ASSERT_EQ(ChangeDisplaySettingsA(*process, scratch, 0), 0u);
    for (const case_t& c : cases)
        EXPECT_EQ(GetSystemMetrics(*process, c.index), c.at_800) << c.index;
}

TEST_F(UserMetrics, FixedMetricsAndIndexesOutsideTheTable) {
    struct case_t {
        uint32_t index, value;
    };
    // Indexes absent from the list are not checked. The values are fixed and do not move with the
    // display mode, and the out-of-range indexes 1000 and 0xFFFFFFFF return 0 instead of failing.
    const case_t cases[] = {
        {2, 16},  {3, 16},   {4, 19},         {5, 1},    {6, 1},   {7, 3},   {8, 3},   {9, 16},  {10, 16},
        {11, 32}, {12, 32},  {13, 32},        {14, 32},  {15, 19}, {18, 0},  {19, 1},  {20, 16}, {21, 16},
        {22, 0},  {23, 0},   {28, 112},       {29, 27},  {30, 18}, {31, 18}, {32, 4},  {33, 4},  {34, 112},
        {35, 27}, {36, 4},   {37, 4},         {38, 75},  {39, 75}, {40, 0},  {42, 0},  {43, 4},  {44, 0},
        {45, 2},  {46, 2},   {47, 160},       {48, 24},  {49, 16}, {50, 16}, {51, 16}, {52, 12}, {53, 15},
        {54, 18}, {55, 18},  {56, 8},         {57, 160}, {58, 24}, {63, 3},  {67, 0},  {68, 4},  {69, 4},
        {70, 0},  {71, 13},  {72, 13},        {73, 0},   {75, 1},  {76, 0},  {77, 0},  {80, 1},  {81, 1},
        {82, 0},  {1000, 0}, {0xFFFFFFFF, 0},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(GetSystemMetrics(*process, c.index), c.value) << c.index;
}

TEST_F(UserMetrics, SystemColoursAsColorRefs) {
    struct case_t {
        uint32_t index, colorref;
    };
    // 0x00BBGGRR of the table's red, green and blue.
    const case_t cases[] = {{0, 0x00C8D0D4},  {1, 0x00A56E3A},  {2, 0x00800000},  {5, 0x00FFFFFF},
                            {15, 0x00C8D0D4}, {16, 0x00808080}, {24, 0x00E1FFFF}, {25, 0x00C0C0C0},
                            {26, 0x00FF0000}, {27, 0x00F0CAA6}, {28, 0x00C0C0C0}, {29, 0},
                            {0xFFFFFFFF, 0}};
    // A marker error value: the expectation after the loop shows GetSysColor leaves the thread's
    // last error alone, even for the out-of-range indexes 29 and 0xFFFFFFFF that return 0.
    thread->last_error = 77;
    for (const case_t& c : cases)
        EXPECT_EQ(GetSysColor(*process, c.index), c.colorref) << c.index;
    EXPECT_EQ(thread->last_error, 77u);
}

TEST_F(UserMetrics, SystemColourBrushesAreCachedAndOutliveDeleteObject) {
    const uint32_t face = GetSysColorBrush(*process, 15);
    ASSERT_NE(face, 0u);
    // A second request returns the same handle, so the brush is made once per index and kept.
    EXPECT_EQ(GetSysColorBrush(*process, 15), face);
    const uint32_t window = GetSysColorBrush(*process, 5);
    EXPECT_NE(window, face);
    // Index 29 and an index with the top bit set both give a null handle.
    EXPECT_EQ(GetSysColorBrush(*process, 29), 0u);
    EXPECT_EQ(GetSysColorBrush(*process, 0x80000000), 0u);
    const windows::brush_t* brush = machine->handles.find<windows::brush_t>(face);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->style, 0u);
    // The brush stores the colour as 0xAARRGGBB with full alpha, the reverse byte order of the
    // COLORREF: 0x00C8D0D4 becomes 0xFFD4D0C8.
    EXPECT_EQ(brush->colour, 0xFFD4D0C8u);
    // A program deleting the shared brush leaves it for everyone else.
    DeleteObject(*process, face);
    // The handle still finds the same object after DeleteObject, so the shared brush is neither
    // freed nor replaced.
    EXPECT_EQ(machine->handles.find<windows::brush_t>(face), brush);
    EXPECT_EQ(GetSysColorBrush(*process, 15), face);
}

TEST_F(UserMetrics, SystemParametersInfoActions) {
    // Filling with 0xAAAAAAAA shows that the three dwords read back were written by the call and
    // were not left over.
    cpu().write_linear32(scratch, 0xAAAAAAAA);
    EXPECT_EQ(SystemParametersInfo(*process, 3, 0, scratch, 0), 1u);
    EXPECT_EQ(cpu().read_linear32(scratch), 6u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 10u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 1u);
    // Action 4 is refused with 0 here, while the matching set action 17 below succeeds even with a
    // null buffer.
    EXPECT_EQ(SystemParametersInfo(*process, 4, 0, scratch, 0), 0u);
    cpu().write_linear32(scratch, 0);
    EXPECT_EQ(SystemParametersInfo(*process, 16, 0, scratch, 0), 1u);
    EXPECT_EQ(cpu().read_linear32(scratch), 1u);
    EXPECT_EQ(SystemParametersInfo(*process, 17, 0, 0, 0), 1u);
    // The work area is the desktop window, which the mode resizes.
    write_devmode(false, 1024, 768, 32);
    ASSERT_EQ(ChangeDisplaySettingsA(*process, scratch, 0), 0u);
    // The rectangle reads back as left 0, top 0, right 1024, bottom 768, matching the mode set
    // just above.
    EXPECT_EQ(SystemParametersInfo(*process, 48, 0, scratch, 0), 1u);
    EXPECT_EQ(cpu().read_linear32(scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 1024u);
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 768u);
    // An action the system does not know is refused, not fatal
    // (ERROR_INVALID_SPI_VALUE), also the second time.
    for (int i = 0; i < 2; ++i) {
        // Clearing the last error each time makes sure the 1439 seen on the second pass was set
        // again by that call.
        thread->last_error = 0;
        EXPECT_EQ(SystemParametersInfo(*process, 0x72, 0, scratch, 0), 0u);
        EXPECT_EQ(thread->last_error, 1439u);
    }
}

TEST_F(UserMetrics, EnumDisplaySettingsListsTheModeTable) {
    // Seventeen entries, indexes 0 to 16, where each size lists its depths from 32 down to 8 and
    // the 320 sizes have only 8. Index 9 is 640 x 480 x 16, the entry that
    // DevModeRecordsAreWrittenWhole asks for.
    const std::vector<mode_t> table = {
        {320, 200, 8, 60},   {320, 240, 8, 60},  {400, 300, 32, 60}, {400, 300, 16, 60}, {400, 300, 8, 60},
        {512, 384, 32, 60},  {512, 384, 16, 60}, {512, 384, 8, 60},  {640, 480, 32, 60}, {640, 480, 16, 60},
        {640, 480, 8, 60},   {800, 600, 32, 60}, {800, 600, 16, 60}, {800, 600, 8, 60},  {1024, 768, 32, 60},
        {1024, 768, 16, 60}, {1024, 768, 8, 60},
    };
    for (const bool wide : {false, true}) {
        for (uint32_t i = 0; i < table.size(); ++i) {
            uint32_t result = 0;
            EXPECT_EQ(enumerated(wide, i, result), table[i]) << i;
            EXPECT_EQ(result, 1u) << i;
        }
        // Past the table, and a negative number: FALSE, nothing written.
        for (const uint32_t number : {17u, 0x7FFFFFFFu, 0xFFFFFFFDu}) {
            const std::vector<uint8_t> marks(220, 0xEE);
            cpu().write_linear(scratch, marks.data(), 220);
            uint32_t result = 1;
            enumerated(wide, number, result);
            EXPECT_EQ(result, 0u) << number;
            // The first and last dwords of the 220-byte area still hold the 0xEE marks, so a
            // failed call writes nothing at either end.
            EXPECT_EQ(cpu().read_linear32(scratch), 0xEEEEEEEEu);
            EXPECT_EQ(cpu().read_linear32(scratch + 216), 0xEEEEEEEEu);
        }
    }
}

TEST_F(UserMetrics, DevModeRecordsAreWrittenWhole) {
    struct layout_t {
        bool wide;
        uint32_t size, spec_version, fields, default_source, color, log_pixels, bits;
    };
    // DEVMODEA: dmDeviceName 32 bytes, then dmSpecVersion 32, dmSize 36,
    // dmFields 40, dmDefaultSource 56, dmColor 60, dmFormName 70,
    // dmLogPixels 102, dmBitsPerPel 104; DEVMODEW: both names twice as wide.
    const layout_t layouts[] = {{false, 156, 32, 40, 56, 60, 102, 104},
                                {true, 220, 64, 72, 88, 92, 166, 168}};
    for (const layout_t& l : layouts) {
        const std::vector<uint8_t> marks(240, 0xEE);
        cpu().write_linear(scratch, marks.data(), 240);
        // dmSize is set to 40, which matches neither layout; the expected size field is still 156
        // or 220, so the call goes by its own layout and ignores the guest's value.
        cpu().write_linear16(scratch + l.spec_version + 4, 40); // the guest's dmSize, ignored
        ASSERT_EQ(l.wide ? EnumDisplaySettingsW(*process, 0, 9, scratch)
                         : EnumDisplaySettingsA(*process, 0, 9, scratch),
                  1u);
        std::vector<uint8_t> bytes(240);
        cpu().read_linear(bytes.data(), scratch, 240);
        std::vector<uint8_t> expected(l.size, 0);
        // In the W layout each character takes the low byte of a UTF-16 unit, so its high bytes
        // stay zero; the name's terminator is also left zero.
        const char name[] = "BRANOX Display";
        for (size_t i = 0; i + 1 < sizeof name; ++i)
            expected[i * (l.wide ? 2 : 1)] = uint8_t(name[i]);
        const auto put = [&](uint32_t at, uint32_t value, int size) {
            for (int i = 0; i < size; ++i)
                expected[at + i] = uint8_t(value >> (8 * i));
        };
        put(l.spec_version, 0x0320, 2);
        put(l.spec_version + 2, 0x0100, 2);
        put(l.spec_version + 4, l.size, 2);
        put(l.fields, 0x007C0000, 4);
        put(l.default_source, 1, 2);
        put(l.color, 2, 2);
        put(l.log_pixels, 96, 2);
        // These are table entry 9, 640 x 480 x 16 at 60 Hz, whatever the current mode happens to
        // be.
        put(l.bits, 16, 4);
        put(l.bits + 4, 640, 4);
        put(l.bits + 8, 480, 4);
        put(l.bits + 16, 60, 4);
        for (uint32_t i = 0; i < l.size; ++i)
            EXPECT_EQ(bytes[i], expected[i]) << "byte " << i << " wide " << l.wide;
        // The byte just past the record, offset 156 for A and 220 for W, keeps its mark, so the
        // record is written to its own size and no further.
        EXPECT_EQ(bytes[l.size], 0xEE) << "past the record";
    }
}

TEST_F(UserMetrics, RegistrySettingsStayWhileCurrentOnesChange) {
    write_devmode(true, 800, 600, 16);
    ASSERT_EQ(ChangeDisplaySettingsW(*process, scratch, 0), 0u);
    uint32_t result = 0;
    // -2 still reports the starting 640 x 480 x 32 after the change, while -1 reports the 800 x
    // 600 x 16 just set.
    EXPECT_EQ(enumerated(false, 0xFFFFFFFE, result), (mode_t{640, 480, 32, 60}));
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(enumerated(true, 0xFFFFFFFF, result), (mode_t{800, 600, 16, 60}));
    EXPECT_EQ(result, 1u);
}

TEST_F(UserMetrics, ChangeDisplaySettingsCases) {
    struct case_t {
        const char* what;
        bool wide;
        bool null_mode;
        uint32_t width, height, bits, frequency, flags;
        uint32_t result;
        mode_t after;
    };
    // The cases run in order and each starts from the previous one's mode. Both failed changes
    // keep the 640 x 480 x 16 set by the first case, flags 2 checks a mode without applying it,
    // and the null restore goes back to the 640 x 480 x 32 that was there before the test.
    const case_t cases[] = {
        {"640x480x16 at 75 Hz sets 60 Hz", false, false, 640, 480, 16, 75, 0, 0, {640, 480, 16, 60}},
        {"a size the table lacks", false, false, 640, 400, 16, 60, 0, uint32_t(-2), {640, 480, 16, 60}},
        {"a depth the table lacks", true, false, 800, 600, 24, 60, 0, uint32_t(-2), {640, 480, 16, 60}},
        {"the W form", true, false, 800, 600, 8, 0, 0, 0, {800, 600, 8, 60}},
        {"CDS_TEST of a listed mode", false, false, 1024, 768, 32, 0, 2, 0, {800, 600, 8, 60}},
        {"CDS_TEST of a missing mode", false, false, 1024, 700, 32, 0, 2, uint32_t(-2), {800, 600, 8, 60}},
        {"CDS_TEST of the restore", false, true, 0, 0, 0, 0, 2, 0, {800, 600, 8, 60}},
        {"the null restore", false, true, 0, 0, 0, 0, 0, 0, {640, 480, 32, 60}},
        {"CDS_UPDATEREGISTRY is only a flag", false, false, 512, 384, 8, 0, 1, 0, {512, 384, 8, 60}},
    };
    for (const case_t& c : cases) {
        // Restore cases write no DEVMODE and pass address 0 in its place.
        if (!c.null_mode) write_devmode(c.wide, c.width, c.height, c.bits, c.frequency);
        const uint32_t address = c.null_mode ? 0 : scratch;
        const uint32_t result = c.wide ? ChangeDisplaySettingsW(*process, address, c.flags)
                                       : ChangeDisplaySettingsA(*process, address, c.flags);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(current(), c.after) << c.what;
    }
    // The screen bitmap and the desktop window took the last mode's size.
    EXPECT_EQ(screen().width(), 512u);
    EXPECT_EQ(window(desktop).height, 384);
}

TEST_F(UserMetrics, EnumDisplaySettingsOfANamedDisplayStopsTheMachine) {
    // A non-zero device name pointer is not handled as a normal failure: the call throws
    // qel::string_exception_t and returns no result.
    EXPECT_THROW(EnumDisplaySettingsA(*process, scratch, 0, scratch + 0x100), qel::string_exception_t);
}

} // namespace

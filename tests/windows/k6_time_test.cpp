// The clocks and time conversions at the level of their implementations, on
// a headless machine whose clock the test moves (1,000,000,000 ticks per
// second): the tick count and the performance counter on the virtual clock,
// the current time from the machine's start time, FILETIME to SYSTEMTIME,
// local file times, MS-DOS dates and the time-zone block in pinned zones.
// Expected dates and FILETIMEs were worked out with Python's datetime.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "tests/windows/dispatch_rig.h"
#include "windows/core/guest_strings.h"
#include "windows/kernel/kernel_api.h"
#include "scoped_zone.h"

namespace {

using dispatch_test::dispatch_rig_t;

constexpr uint64_t ticks_per_ms = 1'000'000;
// Scratch guest memory inside the rig's program image.
constexpr uint32_t first = 0x402400;
constexpr uint32_t second = 0x402500;

struct system_time_t {
    uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
    bool operator==(const system_time_t&) const = default;
};

std::ostream& operator<<(std::ostream& out, const system_time_t& t) {
    return out << t.year << '-' << t.month << '-' << t.day << " (" << t.day_of_week << ") " << t.hour << ':'
               << t.minute << ':' << t.second << '.' << t.milliseconds;
}

class K6Time : public dispatch_rig_t {
protected:
    uint64_t read64(uint32_t address) {
        return uint64_t(cpu().read_linear32(address + 4)) << 32 | cpu().read_linear32(address);
    }
    void write64(uint32_t address, uint64_t value) {
        cpu().write_linear32(address, uint32_t(value));
        cpu().write_linear32(address + 4, uint32_t(value >> 32));
    }
    system_time_t read_system_time(uint32_t address) {
        system_time_t t{};
        uint16_t* fields = &t.year;
        for (int i = 0; i < 8; ++i)
            fields[i] = cpu().read_linear16(address + 2 * i);
        return t;
    }
    void fill(uint32_t address, uint32_t size, uint8_t value) {
        for (uint32_t i = 0; i < size; ++i)
            cpu().write_linear8(address + i, value);
    }
};

TEST_F(K6Time, TickCountRunsOnTheVirtualClockAndNeverOverflows) {
    host->set_now(1500 * ticks_per_ms);
    EXPECT_EQ(get_tick_count(*process), 1500u);
    // Host time that the machine's clock leaves out (a pause) moves nothing.
    host->set_paused(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(get_tick_count(*process), 1500u);
    host->set_paused(false);
    host->advance(2500 * ticks_per_ms);
    EXPECT_EQ(get_tick_count(*process), 4000u);
    // 10^17 ns, about 3.2 years: 10^11 ms, where ticks x 1000 no longer
    // fits in 64 bits; the 32-bit count is 10^11 - 23 x 2^32.
    host->set_now(100'000'000'000'000'000);
    EXPECT_EQ(machine->milliseconds(), 100'000'000'000u);
    EXPECT_EQ(get_tick_count(*process), 1'215'752'192u);
    // The 32-bit count wraps after 2^32 ms.
    host->set_now((uint64_t(1) << 32) * ticks_per_ms + 5 * ticks_per_ms);
    EXPECT_EQ(get_tick_count(*process), 5u);
}

TEST_F(K6Time, PerformanceCounterAtTenMegahertz) {
    struct case_t {
        uint64_t ticks;
        uint64_t counter;
    };
    const case_t cases[] = {
        {0, 0},
        {1'234'567'891, 12'345'678},
        {100'000'000'000'000'000, 1'000'000'000'000'000},
        // The largest elapsed count: (2^64 - 1) / 100.
        {~uint64_t(0), 184'467'440'737'095'516},
    };
    for (const case_t& c : cases) {
        host->set_now(c.ticks);
        write64(first, 0xCCCCCCCCCCCCCCCC);
        const uint64_t instructions = cpu().instruction_count;
        cpu().keep_running = 1;
        EXPECT_EQ(QueryPerformanceCounter(*process, first), 1u);
        EXPECT_EQ(read64(first), c.counter) << c.ticks;
        // Each read costs 25 instructions and ends the run slice.
        EXPECT_EQ(cpu().instruction_count, instructions + 25);
        EXPECT_EQ(cpu().keep_running, 0u);
    }
    write64(second, 0xCCCCCCCCCCCCCCCC);
    EXPECT_EQ(QueryPerformanceFrequency(*process, second), 1u);
    EXPECT_EQ(read64(second), 10'000'000u);
    // Counter / frequency against the tick count.
    host->set_now(1'234'567'891);
    QueryPerformanceCounter(*process, first);
    EXPECT_EQ(read64(first) * 1000 / 10'000'000, get_tick_count(*process));
}

TEST_F(K6Time, CurrentTimeFromTheMachineStart) {
    // Started at 2000-01-01 00:00:00 UTC; 1.500000123 s later.
    machine->start_time = 946'684'800;
    host->set_now(1'500'000'123);
    EXPECT_EQ(GetSystemTimeAsFileTime(*process, first), 0u);
    // 125,911,584,000,000,000 + 15,000,001: the fraction keeps the ticks'
    // resolution down to the 100 ns interval.
    EXPECT_EQ(read64(first), 125'911'584'015'000'001u);
    EXPECT_EQ(GetSystemTime(*process, second), 0u);
    EXPECT_EQ(read_system_time(second), (system_time_t{2000, 1, 6, 1, 0, 0, 1, 500}));
    {
        const scoped_zone_t zone("UTC");
        GetLocalTime(*process, second);
        EXPECT_EQ(read_system_time(second), (system_time_t{2000, 1, 6, 1, 0, 0, 1, 500}));
    }
    {
        // Eight hours west: the Friday before.
        const scoped_zone_t zone("XST8");
        GetLocalTime(*process, second);
        EXPECT_EQ(read_system_time(second), (system_time_t{1999, 12, 5, 31, 16, 0, 1, 500}));
    }
}

TEST_F(K6Time, FileTimeToSystemTimeWrapsIntoThirtyTwoBitSeconds) {
    struct case_t {
        uint64_t file_time;
        system_time_t expected;
    };
    const case_t cases[] = {
        {116'444'736'000'000'000, {1970, 1, 4, 1, 0, 0, 0, 0}},   // a Thursday
        {125'911'584'000'000'000, {2000, 1, 6, 1, 0, 0, 0, 0}},   // a Saturday
        {125'911'585'234'567'890, {2000, 1, 6, 1, 0, 2, 3, 456}}, // + 123.456789 s
        // The last second that 32 bits hold, and its last millisecond.
        {(4'294'967'295 + 11'644'473'600) * 10'000'000 + 9'999'999, {2106, 2, 0, 7, 6, 28, 15, 999}},
        // One second more wraps to 1970.
        {(4'294'967'296 + 11'644'473'600) * 10'000'000, {1970, 1, 4, 1, 0, 0, 0, 0}},
        // Before 1970: (2^64 - 116,444,736,000,000,000) / 10^7 in 32 bits is
        // 3,373,865,674 s, 2076-11-29 08:54:34.
        {0, {2076, 11, 0, 29, 8, 54, 34, 0}},
    };
    for (const case_t& c : cases) {
        write64(first, c.file_time);
        fill(second, 20, 0xCC);
        EXPECT_EQ(FileTimeToSystemTime(*process, first, second), 1u);
        EXPECT_EQ(read_system_time(second), c.expected) << c.file_time;
        EXPECT_EQ(cpu().read_linear32(second + 16), 0xCCCCCCCCu);
    }
}

TEST_F(K6Time, LocalFileTimesAreEightHoursEarlierInAnyZone) {
    const scoped_zone_t zone("JST-9");
    struct case_t {
        uint64_t utc;
        uint64_t local;
    };
    const case_t cases[] = {
        {125'911'585'234'567'890, 125'911'297'234'567'890},
        // Unsigned and wrapping.
        {0, ~uint64_t(0) - 288'000'000'000 + 1},
    };
    for (const case_t& c : cases) {
        write64(first, c.utc);
        EXPECT_EQ(FileTimeToLocalFileTime(*process, first, second), 1u);
        EXPECT_EQ(read64(second), c.local);
        EXPECT_EQ(LocalFileTimeToFileTime(*process, second, first), 1u);
        EXPECT_EQ(read64(first), c.utc);
        // The same structure as source and destination.
        EXPECT_EQ(FileTimeToLocalFileTime(*process, first, first), 1u);
        EXPECT_EQ(read64(first), c.local);
    }
}

TEST_F(K6Time, DosDatesReadAsHostLocalTime) {
    struct case_t {
        const char* zone;
        uint32_t date;
        uint32_t time;
        uint64_t seconds; // since 1970 UTC
    };
    const case_t cases[] = {
        {"UTC", 0x21, 0, 315'532'800},                // 1980-01-01 00:00:00
        {"UTC", 0x21, 0x0001, 315'532'802},           // two-second units
        {"UTC", 0xFFFF0021, 0xABCD0001, 315'532'802}, // bits above 15 ignored
        {"UTC", 0x20, 0, 315'446'400},                // day 0: 1979-12-31
        {"UTC", 0x01, 0, 312'854'400},                // month 0: 1979-12-01
        {"UTC", (19 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 946'684'798},
        {"XST8", 0x21, 0, 315'532'800 + 28'800},
        // Daylight saving all year: read as daylight time, two hours west.
        {"XST3XDT,J1/0,J365/25", 0x21, 0, 315'532'800 + 7'200},
    };
    for (const case_t& c : cases) {
        const scoped_zone_t zone(c.zone);
        write64(first, 0);
        EXPECT_EQ(DosDateTimeToFileTime(*process, c.date, c.time, first), 1u);
        EXPECT_EQ(read64(first), (c.seconds + 11'644'473'600) * 10'000'000) << c.zone << " " << c.date;
    }
}

TEST_F(K6Time, TimeZoneBlockInPinnedZones) {
    struct case_t {
        const char* zone;
        int32_t bias;
        uint32_t result;
    };
    const case_t cases[] = {
        {"UTC", 0, 1},
        {"XST8", 480, 1},
        {"JST-9", -540, 1},
        // The standard offset even while daylight saving is in force.
        {"XST3XDT,J1/0,J365/25", 180, 2},
    };
    for (const case_t& c : cases) {
        const scoped_zone_t zone(c.zone);
        fill(first, 180, 0xCC);
        EXPECT_EQ(GetTimeZoneInformation(*process, first), c.result) << c.zone;
        EXPECT_EQ(int32_t(cpu().read_linear32(first)), c.bias) << c.zone;
        EXPECT_EQ(windows::read_guest_string_w(cpu(), first + 4), u"Unknown Standard Time");
        EXPECT_EQ(windows::read_guest_string_w(cpu(), first + 88), u"Unknown Daylight Time");
        // The rest of each 32-unit name, both dates and StandardBias are zero.
        for (uint32_t offset : {4u + 2 * 21, 88u + 2 * 21})
            for (uint32_t k = offset; k < offset + 2 * 11; k += 2)
                EXPECT_EQ(cpu().read_linear16(first + k), 0u) << k;
        for (uint32_t k = 68; k < 88; k += 4)
            EXPECT_EQ(cpu().read_linear32(first + k), 0u) << k;
        for (uint32_t k = 152; k < 168; k += 4)
            EXPECT_EQ(cpu().read_linear32(first + k), 0u) << k;
        EXPECT_EQ(cpu().read_linear32(first + 168), 60u);
        EXPECT_EQ(cpu().read_linear32(first + 172), 0xCCCCCCCCu);
    }
}

} // namespace

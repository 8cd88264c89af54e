// The guest's clocks: the millisecond tick count, the performance counter,
// the current time as UTC, local time and FILETIME, the conversions between
// FILETIME, SYSTEMTIME, local FILETIME and MS-DOS dates, and the time zone.
//
// Every clock runs from the moment the Windows machine was built, on host
// ticks with paused time taken out, so a pause of the host stops them all.
// Calendar dates come from the host's calendar (gmtime_r, localtime_r and
// mktime) and so follow the host's time-zone rules; the current calendar
// time is the machine's start time plus the elapsed ticks, kept in 32 bits of
// seconds since 1970 as Windows programs of the time expect.
#include <ctime>

#include <array>
#include <cstring>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/structures.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

// 100-nanosecond intervals per second, and from 1601-01-01 to 1970-01-01.
constexpr uint64_t intervals_per_second = 10'000'000;
constexpr uint64_t seconds_1601_to_1970 = 11'644'473'600;
constexpr uint64_t intervals_1601_to_1970 = seconds_1601_to_1970 * intervals_per_second;
// Local file times are UTC less eight hours, whatever the host's zone.
constexpr uint64_t local_file_time_offset = 28'800 * intervals_per_second;
// The performance counter's rate: programs take 32-bit differences of it, so
// it must not run as fast as a nanosecond host counter (which would wrap
// such a difference in 4.3 seconds).
constexpr uint64_t performance_frequency = 10'000'000;
// What a performance-counter read costs the guest in emulated instructions.
constexpr uint64_t performance_counter_cost = 25;
constexpr int32_t daylight_bias = 60;

struct host_clock_t {
    uint64_t elapsed = 0;   // host ticks since the machine was built
    uint64_t frequency = 0; // host ticks per second (0: no host clock)
};

host_clock_t host_clock(const windows_t* machine) {
    host_clock_t clock;
    const system_t* system = machine ? machine->system : nullptr;
    if (!system || !system->host || system->tick_frequency == 0) return clock;
    clock.elapsed = system->host->now() - machine->start_ticks;
    clock.frequency = system->tick_frequency;
    return clock;
}

// ticks * rate / frequency without overflow (ticks are nanoseconds on most
// hosts, so the 64-bit product would wrap within hours).
uint64_t scale_ticks(uint64_t ticks, uint64_t rate, uint64_t frequency) {
    if (frequency == 0) return 0;
    return uint64_t((unsigned __int128)ticks * rate / frequency);
}

uint32_t start_seconds(const windows_t* machine) {
    return machine ? uint32_t(uint64_t(machine->start_time)) : 0;
}

std::tm utc_breakdown(uint32_t seconds) {
    std::tm out{};
    const std::time_t t = std::time_t(seconds);
    gmtime_r(&t, &out);
    return out;
}

std::tm local_breakdown(std::time_t t) {
    // Re-read the host's zone: localtime_r alone may keep a zone read earlier.
    tzset();
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

void write_u64(i386::i386_t& cpu, uint32_t address, uint64_t value) {
    cpu.write_linear32(address, uint32_t(value));
    cpu.write_linear32(address + 4, uint32_t(value >> 32));
}

uint64_t read_u64(i386::i386_t& cpu, uint32_t address) {
    const uint32_t low = cpu.read_linear32(address);
    const uint32_t high = cpu.read_linear32(address + 4);
    return uint64_t(high) << 32 | low;
}

// The 16 bytes of a SYSTEMTIME in one write.
void write_system_time(i386::i386_t& cpu, uint32_t address, const std::tm& time, uint32_t milliseconds) {
    const std::array<uint16_t, 8> fields = {
        uint16_t(time.tm_year + 1900), uint16_t(time.tm_mon + 1), uint16_t(time.tm_wday),
        uint16_t(time.tm_mday),        uint16_t(time.tm_hour),    uint16_t(time.tm_min),
        uint16_t(time.tm_sec),         uint16_t(milliseconds),
    };
    uint8_t bytes[16];
    for (size_t i = 0; i < fields.size(); ++i) {
        bytes[2 * i] = uint8_t(fields[i]);
        bytes[2 * i + 1] = uint8_t(fields[i] >> 8);
    }
    cpu.write_linear(address, bytes, sizeof bytes);
}

void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

void put_name(uint8_t* at, const char* name) {
    for (size_t i = 0; name[i]; ++i) {
        at[2 * i] = uint8_t(name[i]);
        at[2 * i + 1] = 0;
    }
}

} // namespace

uint32_t get_tick_count(windows_process_t& process) {
    return process.machine ? uint32_t(process.machine->milliseconds()) : 0;
}

uint32_t QueryPerformanceCounter(windows_process_t& process, uint32_t count) {
    const host_clock_t clock = host_clock(process.machine);
    write_u64(*process.cpu, count, scale_ticks(clock.elapsed, performance_frequency, clock.frequency));
    // A read costs emulated time and ends the run slice, so a program that
    // polls the counter lets the machine's timers come round.
    process.cpu->instruction_count += performance_counter_cost;
    process.cpu->keep_running = 0;
    return 1;
}

uint32_t QueryPerformanceFrequency(windows_process_t& process, uint32_t frequency) {
    write_u64(*process.cpu, frequency, performance_frequency);
    return 1;
}

uint32_t GetSystemTimeAsFileTime(windows_process_t& process, uint32_t file_time) {
    const host_clock_t clock = host_clock(process.machine);
    uint64_t value = uint64_t(start_seconds(process.machine)) + seconds_1601_to_1970;
    if (clock.frequency) {
        const uint32_t seconds = uint32_t(clock.elapsed / clock.frequency) + start_seconds(process.machine);
        value = (uint64_t(seconds) + seconds_1601_to_1970) * intervals_per_second +
                scale_ticks(clock.elapsed % clock.frequency, intervals_per_second, clock.frequency);
    } else {
        value *= intervals_per_second;
    }
    write_u64(*process.cpu, file_time, value);
    return 0;
}

uint32_t GetSystemTime(windows_process_t& process, uint32_t system_time) {
    const uint64_t ms = process.machine ? process.machine->milliseconds() : 0;
    const uint32_t seconds = start_seconds(process.machine) + uint32_t(ms / 1000);
    write_system_time(*process.cpu, system_time, utc_breakdown(seconds), uint32_t(ms % 1000));
    return 0;
}

uint32_t GetLocalTime(windows_process_t& process, uint32_t system_time) {
    const uint64_t ms = process.machine ? process.machine->milliseconds() : 0;
    const uint32_t seconds = start_seconds(process.machine) + uint32_t(ms / 1000);
    write_system_time(*process.cpu, system_time, local_breakdown(std::time_t(seconds)), uint32_t(ms % 1000));
    return 0;
}

uint32_t FileTimeToSystemTime(windows_process_t& process, uint32_t file_time, uint32_t system_time) {
    const uint64_t value = read_u64(*process.cpu, file_time);
    // Unsigned throughout: a time before 1970 or after 2106 wraps into that range.
    const uint32_t seconds = uint32_t((value - intervals_1601_to_1970) / intervals_per_second);
    write_system_time(*process.cpu, system_time, utc_breakdown(seconds), uint32_t(value / 10'000 % 1000));
    return 1;
}

uint32_t FileTimeToLocalFileTime(windows_process_t& process, uint32_t file_time, uint32_t local_file_time) {
    // Read whole before the write: the two may be the same structure.
    const uint64_t value = read_u64(*process.cpu, file_time);
    write_u64(*process.cpu, local_file_time, value - local_file_time_offset);
    return 1;
}

uint32_t LocalFileTimeToFileTime(windows_process_t& process, uint32_t local_file_time, uint32_t file_time) {
    const uint64_t value = read_u64(*process.cpu, local_file_time);
    write_u64(*process.cpu, file_time, value + local_file_time_offset);
    return 1;
}

uint32_t DosDateTimeToFileTime(windows_process_t& process, uint32_t fat_date, uint32_t fat_time,
                               uint32_t file_time) {
    const uint16_t date = uint16_t(fat_date);
    const uint16_t time = uint16_t(fat_time);
    // The daylight-saving flag in force now decides how the local fields read.
    std::tm fields = local_breakdown(std::time(nullptr));
    fields.tm_sec = (time & 0x1F) * 2;
    fields.tm_min = (time >> 5) & 0x3F;
    fields.tm_hour = (time >> 11) & 0x1F;
    fields.tm_mday = date & 0x1F;
    fields.tm_mon = ((date >> 5) & 0x0F) - 1;
    fields.tm_year = (date >> 9) + 80;
    // mktime normalises a day or month of 0 back into the previous month or year.
    const std::time_t seconds = std::mktime(&fields);
    write_u64(*process.cpu, file_time,
              (uint64_t(uint32_t(seconds)) + seconds_1601_to_1970) * intervals_per_second);
    return 1;
}

uint32_t GetTimeZoneInformation(windows_process_t& process, uint32_t information) {
    // The standard offset: a UTC moment read back as local standard time.
    tzset();
    std::tm day_two = utc_breakdown(86'400);
    day_two.tm_isdst = 0;
    const int64_t shifted = int64_t(std::mktime(&day_two));
    const int32_t bias = int32_t(shifted - 86'400) / 60;

    uint8_t block[time_zone_information_size] = {};
    put_u32(block + 0, uint32_t(bias));
    put_name(block + 4, "Unknown Standard Time");
    // StandardDate (16 bytes at 68) and StandardBias (84) stay zero.
    put_name(block + 88, "Unknown Daylight Time");
    // DaylightDate (152) stays zero: a guest applies no changes of its own.
    put_u32(block + 168, uint32_t(daylight_bias));
    process.cpu->write_linear(information, block, sizeof block);
    return local_breakdown(std::time(nullptr)).tm_isdst > 0 ? time_zone_id_daylight : time_zone_id_standard;
}

// --- The implementation of its row -------------------------------------------------------

// Traced with the count it answers.
uint32_t GetTickCount(windows_process_t& process) {
    const uint32_t ticks = get_tick_count(process);
    trace_api_call(process, process.log, ticks, 0);
    return ticks;
}

} // namespace windows

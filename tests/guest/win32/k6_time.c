/* The clocks and time conversions as a program sees them. Prints one line
   per check: SYSTEMTIMEs as their eight fields, FILETIMEs as high and low
   dwords in hexadecimal, the time-zone block's fields, and the clocks' raw
   readings for the test to compare. */
#include "k6_guest.h"

static void put_system_time(const u16* t) {
    for (int i = 0; i < 8; ++i) {
        if (i) put(" ");
        put_dec(t[i]);
    }
}

static void put_file_time(const u32* f) {
    put_hex(f[1]);
    put(":");
    put_hex(f[0]);
}

static void to_system_time(const char* label, u32 high, u32 low) {
    u32 f[2] = {low, high};
    u16 t[9];
    fill(t, 0xCC, sizeof t);
    const int result = FileTimeToSystemTime(f, t);
    put(label);
    put(" result=");
    put_dec(result);
    put(" ");
    put_system_time(t);
    put(" after=");
    put_hex(t[8]);
    put("\n");
}

static void dos_date(const char* label, u32 date, u32 time) {
    u32 f[2] = {0, 0};
    const int result = DosDateTimeToFileTime(date, time, f);
    put(label);
    put(" result=");
    put_dec(result);
    put(" ");
    put_file_time(f);
    put("\n");
}

void start(void) {
    /* 116,444,736,000,000,000 and 125,911,584,000,000,000, and the second
       plus 1,234,567,890 intervals (2 minutes 3.456789 seconds). */
    to_system_time("1970", 0x019DB1DE, 0xD53E8000);
    to_system_time("2000", 0x01BF53EB, 0x256D4000);
    to_system_time("2000+", 0x01BF53EB, 0x6F0342D2);

    u32 f[2] = {0x6F0342D2, 0x01BF53EB};
    u32 local[2] = {0, 0};
    int a = FileTimeToLocalFileTime(f, local);
    u32 back[2] = {0, 0};
    int b = LocalFileTimeToFileTime(local, back);
    put("local result=");
    put_dec(a);
    put(" ");
    put_file_time(local);
    put(" back result=");
    put_dec(b);
    put(" ");
    put_file_time(back);
    /* In place: source and destination the same structure. */
    FileTimeToLocalFileTime(f, f);
    put(" in-place ");
    put_file_time(f);
    put("\n");

    dos_date("dos", 0x21, 0);
    dos_date("dos-seconds", 0x21, 0x0001);
    dos_date("dos-high", 0xFFFF0021, 0xABCD0001);
    dos_date("dos-1999", (19 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29);

    u8 zone[180];
    fill(zone, 0xCC, sizeof zone);
    const u32 zone_result = GetTimeZoneInformation(zone);
    put("zone result=");
    put_dec(zone_result);
    put(" bias=");
    put_hex(*(u32*)zone);
    put(" standard[");
    put_wide((const u16*)(zone + 4));
    put("] standard-date ");
    put_dwords(zone + 68, 4);
    put(" standard-bias=");
    put_hex(*(u32*)(zone + 84));
    put(" daylight[");
    put_wide((const u16*)(zone + 88));
    put("] daylight-date ");
    put_dwords(zone + 152, 4);
    put(" daylight-bias=");
    put_hex(*(u32*)(zone + 168));
    put(" after=");
    put_hex(*(u32*)(zone + 172));
    put("\n");

    u32 counter[2] = {0, 0}, frequency[2] = {0, 0};
    /* Let the clocks run a while first: each counter read costs emulated time. */
    while (GetTickCount() < 40)
        QueryPerformanceCounter(counter);
    const u32 before = GetTickCount();
    const int counter_result = QueryPerformanceCounter(counter);
    const int frequency_result = QueryPerformanceFrequency(frequency);
    const u32 after = GetTickCount();
    put("clocks before=");
    put_dec(before);
    put(" counter=");
    put_file_time(counter);
    put(" frequency=");
    put_file_time(frequency);
    put(" after=");
    put_dec(after);
    put(" results=");
    put_dec(counter_result);
    put_dec(frequency_result);
    put("\n");

    u32 now[2] = {0, 0};
    u16 utc[8], here[8];
    GetSystemTimeAsFileTime(now);
    GetSystemTime(utc);
    GetLocalTime(here);
    put("now ");
    put_file_time(now);
    put(" utc ");
    put_system_time(utc);
    put(" local ");
    put_system_time(here);
    put("\n");
    ExitProcess(0);
}

/* DirectSound through win-run: a looping 44,100 Hz 16-bit stereo buffer of
   half a second (88,200 bytes) holding an 882 Hz sine (50 samples a period,
   441 periods, so the loop is seamless), written through Lock and Unlock,
   with notification events at its four quarters. The program plays two
   seconds of emulated time waiting on the events and prints, for each
   signal, the event's index and the play and write cursors it read; then it
   stops the buffer and prints the status and the cursors. Each line is
   "label=values" in hexadecimal. */
#include "dsound_min.h"

void* __stdcall CreateEventA(void* attributes, int manual_reset, int initial_state, const char* name);
u32 __stdcall WaitForMultipleObjects(u32 count, void* const* handles, int wait_all, u32 milliseconds);
u32 __stdcall GetTickCount(void);
int __stdcall CloseHandle(void* handle);

#define BUFFER_BYTES 88200
#define FRAMES (BUFFER_BYTES / 4)
#define PERIOD 50
#define WAIT_TIMEOUT 0x102

static void put_label(const char* label) {
    put(label);
    put("=");
}

static void put_result(const char* label, u32 value) {
    put_label(label);
    put_hex(value);
    put("\n");
}

/* One period of the sine, amplitude 16,000: the rotation recurrence
   y[n] = 2 cos(w) y[n-1] - y[n-2] with w = 2 pi / 50, from y[0] = 0 and
   y[1] = sin(w) (no libm in these programs). */
static void make_period(short* period) {
    const double twice_cos = 1.9842294026289558;
    double previous = 0.0, current = 0.12533323356430426;
    period[0] = 0;
    for (int i = 1; i < PERIOD; ++i) {
        period[i] = (short)(current * 16000.0 + (current < 0 ? -0.5 : 0.5));
        const double next = twice_cos * current - previous;
        previous = current;
        current = next;
    }
}

void start(void) {
    ds_com_t ds = 0, buffer = 0, notify = 0;
    put_result("create", DirectSoundCreate(0, &ds, 0));
    if (!ds) ExitProcess(1);
    put_result("cooperative", DS_CALL3(ds, ds_set_cooperative_level, 0, DSSCL_PRIORITY));

    wave_format_t format = {1, 2, 44100, 176400, 4, 16, 0};
    ds_buffer_desc_t desc;
    /* Field by field: no C runtime's memset to call. */
    desc.size = sizeof desc;
    desc.reserved = 0;
    desc.algorithm.data1 = 0;
    desc.algorithm.data2 = desc.algorithm.data3 = 0;
    for (int i = 0; i < 8; ++i)
        desc.algorithm.data4[i] = 0;
    desc.flags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    desc.buffer_bytes = BUFFER_BYTES;
    desc.format = &format;
    put_result("buffer", DS_CALL4(ds, ds_create_sound_buffer, &desc, &buffer, 0));
    if (!buffer) ExitProcess(2);

    put_result("notify", DS_CALL3(buffer, dsb_query_interface, &iid_direct_sound_notify, &notify));
    if (!notify) ExitProcess(3);
    void* events[4];
    ds_position_notify_t positions[4];
    for (int i = 0; i < 4; ++i) {
        events[i] = CreateEventA(0, 0, 0, 0);
        positions[i].offset = (u32)i * (BUFFER_BYTES / 4);
        positions[i].event = events[i];
    }
    put_result("positions", DS_CALL3(notify, dsn_set_notification_positions, 4, positions));

    short* data = 0;
    u32 bytes = 0;
    put_result("lock", DS_CALL8(buffer, dsb_lock, 0, 0, &data, &bytes, 0, 0, DSBLOCK_ENTIREBUFFER));
    put_result("locked", bytes);
    short period[PERIOD];
    make_period(period);
    for (u32 frame = 0; frame < bytes / 4; ++frame) {
        data[2 * frame] = period[frame % PERIOD];
        data[2 * frame + 1] = period[frame % PERIOD];
    }
    put_result("unlock", DS_CALL5(buffer, dsb_unlock, data, bytes, 0, 0));

    put_result("play", DS_CALL4(buffer, dsb_play, 0, 0, DSBPLAY_LOOPING));
    u32 status = 0;
    DS_CALL2(buffer, dsb_get_status, &status);
    put_result("status", status);

    const u32 begin = GetTickCount();
    u32 signals = 0;
    while (GetTickCount() - begin < 2000) {
        const u32 which = WaitForMultipleObjects(4, events, 0, 1000);
        if (which == WAIT_TIMEOUT) {
            put("timeout\n");
            break;
        }
        u32 play = 0, write = 0;
        DS_CALL3(buffer, dsb_get_current_position, &play, &write);
        put_label("signal");
        put_hex(which);
        put(" ");
        put_hex(play);
        put(" ");
        put_hex(write);
        put("\n");
        ++signals;
    }
    put_result("signals", signals);

    put_result("stop", DS_CALL1(buffer, dsb_stop));
    DS_CALL2(buffer, dsb_get_status, &status);
    put_result("stopped", status);
    u32 play = 0, write = 0;
    DS_CALL3(buffer, dsb_get_current_position, &play, &write);
    put_label("cursors");
    put_hex(play);
    put(" ");
    put_hex(write);
    put("\n");

    DS_CALL1(notify, dsn_release);
    put_result("release_buffer", DS_CALL1(buffer, dsb_release));
    put_result("release", DS_CALL1(ds, ds_release));
    for (int i = 0; i < 4; ++i)
        CloseHandle(events[i]);
    ExitProcess(0);
}

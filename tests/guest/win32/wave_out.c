/* winmm's wave output through win-run: a 441 Hz sine of 22,050 Hz 16-bit
   mono streamed through four 100 ms buffers with a function callback that
   counts WOM_DONE, then pause and restart, reset, close, an event
   callback and the refused formats, writes and unprepares. Each line is
   "name value", values in upper-case hexadecimal unless the name says
   "count". */
#include "wave_guest.h"

void __stdcall Sleep(u32 milliseconds);
void* __stdcall CreateEventA(void* attributes, int manual_reset, int initial_state, const char* name);
u32 __stdcall WaitForSingleObject(void* object, u32 milliseconds);
int __stdcall CloseHandle(void* object);

#define WAVE_FORMAT_QUERY 1
#define CALLBACK_FUNCTION 0x30000
#define CALLBACK_EVENT 0x50000
#define WOM_OPEN 0x3BB
#define WOM_CLOSE 0x3BC
#define WOM_DONE 0x3BD
#define WHDR_DONE 1
#define TIME_MS 1
#define TIME_SAMPLES 2
#define TIME_BYTES 4
#define INSTANCE 0x5157

#define BUFFERS 4
#define SAMPLES 2205 /* 100 ms */
#define STREAMED 10

/* One period of 441 Hz at 22,050 Hz: 12,000 x sin(2 pi k / 50). */
static const short sine[50] = {
    0,      1504,   2984,   4417,   5781,   7053,   8215,   9246,   10132,  10858,  11413,  11787,  11976,
    11976,  11787,  11413,  10858,  10132,  9246,   8215,   7053,   5781,   4417,   2984,   1504,   0,
    -1504,  -2984,  -4417,  -5781,  -7053,  -8215,  -9246,  -10132, -10858, -11413, -11787, -11976, -11976,
    -11787, -11413, -10858, -10132, -9246,  -8215,  -7053,  -5781,  -4417,  -2984,  -1504};

static short pcm[BUFFERS][SAMPLES];
static wave_header_t headers[BUFFERS];
static u32 phase;

static volatile u32 open_calls, done_calls, close_calls, other_calls, wrong_instance;

static void __stdcall wave_callback(u32 hwo, u32 message, u32 instance, u32 param1, u32 param2) {
    if (instance != INSTANCE) ++wrong_instance;
    if (message == WOM_OPEN) {
        ++open_calls;
    } else if (message == WOM_DONE) {
        ++done_calls;
    } else if (message == WOM_CLOSE) {
        ++close_calls;
    } else {
        ++other_calls;
    }
}

static void result(const char* name, u32 value) {
    put(name);
    put(" ");
    put_hex(value);
    put("\n");
}

static void count(const char* name, u32 value) {
    put(name);
    put(" ");
    put_dec(value);
    put("\n");
}

static void fill(int index) {
    for (int i = 0; i < SAMPLES; ++i) {
        pcm[index][i] = sine[phase];
        phase = phase == 49 ? 0 : phase + 1;
    }
}

static u32 write_buffer(u32 hwo, int index) {
    headers[index].data = pcm[index];
    headers[index].length = sizeof pcm[index];
    return waveOutWrite(hwo, &headers[index], sizeof headers[index]);
}

/* Waits (in virtual time) until the header is done; 0 when it never is. */
static u32 wait_done(wave_header_t* header) {
    for (int i = 0; i < 400; ++i) {
        if (header->flags & WHDR_DONE) return 1;
        Sleep(10);
    }
    return 0;
}

static void set_format(wave_format_t* format, u16 channels, u32 rate, u16 bits) {
    format->tag = 1;
    format->channels = channels;
    format->rate = rate;
    format->block_align = (u16)(channels * bits / 8);
    format->bytes_per_second = rate * format->block_align;
    format->bits = bits;
    format->extra = 0;
}

void start(void) {
    wave_format_t format;
    u32 hwo = 0;
    result("num_devs", waveOutGetNumDevs());

    u32 caps[13];
    for (int i = 0; i < 13; ++i) caps[i] = 0xCCCCCCCC;
    result("caps_cut", waveOutGetDevCapsA(0, caps, 8));
    result("caps_ids", caps[0]);
    result("caps_beyond", caps[2]);

    set_format(&format, 1, 22050, 4);
    result("query_4bit", waveOutOpen(&hwo, 0, &format, 0, 0, WAVE_FORMAT_QUERY));
    set_format(&format, 2, 44100, 16);
    result("query_stereo", waveOutOpen(&hwo, 0, &format, 0, 0, WAVE_FORMAT_QUERY));
    set_format(&format, 0, 22050, 16);
    result("open_no_channels", waveOutOpen(&hwo, 0, &format, 0, 0, 0));

    /* The stream: four buffers kept full until ten have played. */
    set_format(&format, 1, 22050, 16);
    result("open", waveOutOpen(&hwo, 0, &format, wave_callback, INSTANCE, CALLBACK_FUNCTION));
    count("open_calls", open_calls);
    u32 written = 0;
    for (int i = 0; i < BUFFERS; ++i) {
        waveOutPrepareHeader(hwo, &headers[i], sizeof headers[i]);
        fill(i);
        write_buffer(hwo, i);
        ++written;
    }
    for (int rounds = 0; done_calls < STREAMED && rounds < 1000; ++rounds) {
        for (int i = 0; i < BUFFERS && written < STREAMED; ++i) {
            if (!(headers[i].flags & WHDR_DONE)) continue;
            fill(i);
            write_buffer(hwo, i);
            ++written;
        }
        Sleep(10);
    }
    count("streamed_done_count", done_calls);
    u32 time[2] = {TIME_BYTES, 0};
    result("position_bytes", waveOutGetPosition(hwo, time, sizeof time));
    result("bytes", time[1]);
    time[0] = TIME_SAMPLES;
    waveOutGetPosition(hwo, time, sizeof time);
    result("samples", time[1]);
    time[0] = TIME_MS;
    waveOutGetPosition(hwo, time, sizeof time);
    result("ms_answered_as", time[0]);

    /* Paused for 300 ms a 100 ms buffer does not complete; restarted, it does. */
    write_buffer(hwo, 0);
    result("pause", waveOutPause(hwo));
    Sleep(300);
    result("paused_done", headers[0].flags & WHDR_DONE);
    result("restart", waveOutRestart(hwo));
    result("restarted_done", wait_done(&headers[0]));

    /* A queued buffer cannot be unprepared; a reset completes all three
       queued buffers before it returns. */
    write_buffer(hwo, 1);
    result("unprepare_queued", waveOutUnprepareHeader(hwo, &headers[1], sizeof headers[1]));
    write_buffer(hwo, 2);
    write_buffer(hwo, 3);
    u32 before = done_calls;
    result("reset", waveOutReset(hwo));
    count("reset_done_count", done_calls - before);
    result("reset_flags_done",
           (headers[1].flags & WHDR_DONE) + (headers[2].flags & WHDR_DONE) + (headers[3].flags & WHDR_DONE));
    result("unprepare_after_reset", waveOutUnprepareHeader(hwo, &headers[1], sizeof headers[1]));

    /* Closing with two buffers queued sends WOM_CLOSE and nothing for them. */
    waveOutPrepareHeader(hwo, &headers[1], sizeof headers[1]);
    write_buffer(hwo, 0);
    write_buffer(hwo, 1);
    before = done_calls;
    result("close", waveOutClose(hwo));
    Sleep(300);
    count("close_calls", close_calls);
    count("done_after_close_count", done_calls - before);
    count("wrong_instance_count", wrong_instance);
    count("other_calls_count", other_calls);
    result("write_after_close", write_buffer(hwo, 2));

    /* An event device: signalled when a buffer completes, not at open or close. */
    void* event = CreateEventA(0, 0, 0, 0);
    result("open_event", waveOutOpen(&hwo, 0, &format, event, 0, CALLBACK_EVENT));
    result("event_after_open", WaitForSingleObject(event, 0));
    write_buffer(hwo, 0);
    result("event_on_done", WaitForSingleObject(event, 5000));
    result("event_buffer_done", headers[0].flags & WHDR_DONE);
    result("close_event", waveOutClose(hwo));
    result("event_after_close", WaitForSingleObject(event, 0));
    CloseHandle(event);

    /* A buffer above 16 MiB is refused. */
    set_format(&format, 1, 22050, 8);
    waveOutOpen(&hwo, 0, &format, 0, 0, 0);
    headers[0].data = pcm[0];
    headers[0].length = (16u << 20) + 1;
    result("write_above_16mib", waveOutWrite(hwo, &headers[0], sizeof headers[0]));
    waveOutClose(hwo);
    ExitProcess(0);
}

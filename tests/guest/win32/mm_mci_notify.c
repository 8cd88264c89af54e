/* A sequencer's play from 2000 to 3000 ms with MCI_NOTIFY through win-run:
   the program waits for MM_MCINOTIFY on a window of its own and measures
   the wait with GetTickCount; then seeks and reads the position back. Each
   line is "name value" in upper-case hexadecimal, the wait in decimal. */
#include "k1_guest.h"

/* Plays the 2000 to 3000 ms stretch of song.mid with MCI_NOTIFY and waits in a GetMessageA loop
   for MM_MCINOTIFY posted to a window it creates. It then prints the notification's window, flags
   and device and the elapsed ticks. Seeks by position, to either end, past the end and by command
   string follow, each read back through position. Last, next_notification checks what a stop and a
   replacing play post while a notified play is pending. The window only serves as the notify
   target, because GetMessageA with a null window reads every message of the thread into this
   MSG-shaped struct. */
typedef struct {
    u32 window, message, wparam, lparam, time, x, y;
} msg_t;

u32 __stdcall GetTickCount(void);
u32 __stdcall CreateWindowExA(u32 ex_style, const char* class_name, const char* title, u32 style, int x, int y,
                              int w, int h, u32 parent, u32 menu, u32 instance, void* data);
int __stdcall GetMessageA(msg_t* message, u32 window, u32 first, u32 last);
u32 __stdcall mciSendStringA(const char* command, char* answer, u32 size, void* window);
u32 __stdcall mciSendCommandA(u32 device, u32 message, u32 flags, void* parameters);

#define MCI_OPEN 0x803
#define MCI_PLAY 0x806
#define MCI_STOP 0x808
#define MCI_SEEK 0x807
#define MCI_SET 0x80D
#define MCI_STATUS 0x814
#define MCI_NOTIFY 0x1
#define MCI_FROM 0x4
#define MCI_TO 0x8
#define MCI_SEEK_TO_START 0x100
#define MCI_SEEK_TO_END 0x200
#define MCI_OPEN_ELEMENT 0x200
#define MCI_OPEN_ALIAS 0x400
#define MCI_OPEN_TYPE 0x2000
#define MCI_SET_TIME_FORMAT 0x400
#define MCI_FORMAT_SMPTE_24 4
#define MCI_STATUS_POSITION 2
#define MCI_STATUS_MODE 4
#define MM_MCINOTIFY 0x3B9

static void result(const char* name, u32 value) {
    put(name);
    put(" ");
    put_hex(value);
    put("\n");
}

/* The flags of the next MM_MCINOTIFY. */
static u32 next_notification(void) {
    /* Other messages are dropped. 0xFFFFFFFF is returned when GetMessageA gives 0 or -1 before any
       notification arrives. */
    msg_t message;
    while (GetMessageA(&message, 0, 0, 0) > 0)
        if (message.message == MM_MCINOTIFY) return message.wparam;
    return 0xFFFFFFFF;
}

/* The item word asks for the position and the call fills the answer word, in whatever time format
   is set; the return code is ignored. */
static u32 position(u32 device) {
    u32 parameters[4] = {0, 0, MCI_STATUS_POSITION, 0};
    mciSendCommandA(device, MCI_STATUS, 0, parameters);
    return parameters[1];
}

void start(void) {
    /* Open block of callback, device id out, type, element and alias, each read because its flag
       is set. */
    u32 open[5] = {0, 0, (u32) "sequencer", (u32) "song.mid", (u32) "tune"};
    result("open", mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS, open));
    /* Only the low 16 bits of the written word hold the device id. */
    const u32 tune = open[1] & 0xFFFF;
    const u32 window = CreateWindowExA(0, "Static", "", 0, 0, 0, 16, 16, 0, 0, 0, 0);

    /* The clock starts before the play call, so waited covers the 1000 ms span from 2000 to 3000
       plus the delivery of the notification. */
    const u32 begun = GetTickCount();
    /* The callback word carries the window that MCI_NOTIFY posts to. */
    u32 play[3] = {window, 2000, 3000};
    result("play", mciSendCommandA(tune, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_TO, play));
    msg_t message;
    /* The loop ends on the notification or on a failed GetMessageA, and message keeps the last one
       read. */
    while (GetMessageA(&message, 0, 0, 0) > 0 && message.message != MM_MCINOTIFY) {
    }
    const u32 waited = GetTickCount() - begun;
    /* These print 1 or 0: the notification's window against ours and its lparam against the device
       id. */
    result("notify_window", message.window == window);
    result("notify_flags", message.wparam);
    result("notify_device", message.lparam == tune);
    put("waited ");
    put_dec(waited);
    put("\n");
    result("position_after_play", position(tune));

    /* Seek block: callback, then the target that MCI_TO uses. */
    u32 seek[2] = {0, 1500};
    result("seek_to", mciSendCommandA(tune, MCI_SEEK, MCI_TO, seek));
    result("position_to", position(tune));
    result("seek_end", mciSendCommandA(tune, MCI_SEEK, MCI_SEEK_TO_END, seek));
    result("position_end", position(tune));
    result("seek_start", mciSendCommandA(tune, MCI_SEEK, MCI_SEEK_TO_START, seek));
    result("position_start", position(tune));
    seek[1] = 4001;
    result("seek_past_end", mciSendCommandA(tune, MCI_SEEK, MCI_TO, seek));
    /* The string form seeks by alias, and position reads the result back as a number. */
    result("seek_string", mciSendStringA("seek tune to 2500", 0, 0, 0));
    result("position_string", position(tune));
    /* After this the device answers in the SMPTE format, and the string play that follows is given
       its numbers under it. */
    u32 set[3] = {0, MCI_FORMAT_SMPTE_24, 0};
    result("set_smpte", mciSendCommandA(tune, MCI_SET, MCI_SET_TIME_FORMAT, set));
    result("play_past_end", mciSendStringA("play tune from 3000 to 4500", 0, 0, 0));

    /* Stop aborts a play that owes a notification; a new play supersedes it. */
    u32 long_play[3] = {window, 0, 3000};
    /* long_play spans 0 to 3000, so the stop arrives while it still owes its notification. */
    mciSendCommandA(tune, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_TO, long_play);
    mciSendCommandA(tune, MCI_STOP, 0, 0);
    result("stopped", next_notification());
    mciSendCommandA(tune, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_TO, long_play);
    u32 short_play[3] = {window, 2000, 2500};
    /* The short play starts while the long one is pending, so two notifications are read: first
       the replaced play's, then the one when 2000 to 2500 ends. */
    mciSendCommandA(tune, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_TO, short_play);
    result("superseded", next_notification());
    result("short_play_ended", next_notification());
    ExitProcess(0);
}

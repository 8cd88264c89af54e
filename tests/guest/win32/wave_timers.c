/* winmm's multimedia timers, joystick and auxiliary volume through win-run:
   each line is "name value ...", values in upper-case hexadecimal unless
   the name says "count". A 10 ms periodic timer runs for a virtual second
   while the main thread sleeps; the headless host has no joystick. */
#include "k1_guest.h"

void __stdcall Sleep(u32 milliseconds);
u32 __stdcall timeGetTime(void);
u32 __stdcall timeGetDevCaps(u32* caps, u32 size);
u32 __stdcall timeBeginPeriod(u32 period);
u32 __stdcall timeEndPeriod(u32 period);
/* flags 1 (TIME_PERIODIC) repeats every delay milliseconds; 0 fires once. user is handed back to
   the procedure as its third argument. */
u32 __stdcall timeSetEvent(u32 delay, u32 resolution, void* procedure, u32 user, u32 flags);
u32 __stdcall timeKillEvent(u32 id);
u32 __stdcall joyGetNumDevs(void);
u32 __stdcall joyGetPos(u32 id, u32* info);
u32 __stdcall joyGetPosEx(u32 id, u32* info);
u32 __stdcall auxSetVolume(u32 id, u32 volume);
u32 __stdcall auxGetVolume(u32 id, u32* volume);

#define TIME_PERIODIC 1
#define JOY_RETURNX 1
#define JOY_RETURNPOV 0x40

/* These are written by the timer procedures and read by the main thread's polling loop, so
   volatile makes each read fetch the current value. */
static volatile u32 periodic_calls;
static volatile u32 periodic_user;
static volatile u32 one_shot_calls;

static void __stdcall periodic_procedure(u32 id, u32 message, u32 user, u32 dw1, u32 dw2) {
    ++periodic_calls;
    /* Keeps the last user value so the test can show it is the 0xCAFE given to timeSetEvent. */
    periodic_user = user;
}

static void __stdcall one_shot_procedure(u32 id, u32 message, u32 user, u32 dw1, u32 dw2) {
    ++one_shot_calls;
}

static void result(const char* name, u32 value) {
    put(name);
    put(" ");
    put_hex(value);
    put("\n");
}

void start(void) {
    u32 caps[2] = {0, 0};
    result("dev_caps_result", timeGetDevCaps(caps, sizeof caps));
    result("dev_caps_min", caps[0]);
    result("dev_caps_max", caps[1]);
    /* Periods 0 and 1 are both tried so their results can be compared. end_period undoes only the
       begin of 1. */
    result("begin_period_0", timeBeginPeriod(0));
    result("begin_period_1", timeBeginPeriod(1));
    result("end_period", timeEndPeriod(1));
    result("set_delay_0", timeSetEvent(0, 0, periodic_procedure, 0, TIME_PERIODIC));

    const u32 before = timeGetTime();
    const u32 periodic = timeSetEvent(10, 1, periodic_procedure, 0xCAFE, TIME_PERIODIC);
    const u32 one_shot = timeSetEvent(20, 1, one_shot_procedure, 0, 0);
    /* Only the difference between the two ids is printed, not the ids themselves. */
    result("ids_apart", one_shot - periodic);
    /* At 10 ms a call, 100 calls take about a virtual second, which second_passed checks. The 20
       ms one-shot is long due by then. */
    while (periodic_calls < 100)
        Sleep(5);
    const u32 elapsed = timeGetTime() - before;
    result("kill_periodic", timeKillEvent(periodic));
    /* Killing the same id again shows what an id that is no longer live gives. */
    result("kill_again", timeKillEvent(periodic));
    put("periodic_count ");
    /* Calls can keep arriving between the loop's exit and the kill, so only "at least 100" is
       printed, as 0 or 1. */
    put_dec(periodic_calls >= 100);
    put("\n");
    result("periodic_user", periodic_user);
    result("second_passed", elapsed >= 1000);
    result("one_shot_calls", one_shot_calls);
    result("kill_one_shot", timeKillEvent(one_shot));

    /* There are 13 words, enough for JOYINFOEX. joyGetPos reads the first four as x, y, z and
       buttons. JOYINFOEX keeps size and flags in words 0 and 1, x in word 2 and the POV in word
       10. */
    u32 info[13] = {0};
    result("joy_devs", joyGetNumDevs());
    result("joy_pos", joyGetPos(0, info));
    result("joy_x", info[0]);
    result("joy_y", info[1]);
    result("joy_buttons", info[3]);
    result("joy_pos_1", joyGetPos(1, info));
    /* dwSize is 52, that is 13 words of 4 bytes. */
    info[0] = 52;
    info[1] = JOY_RETURNX | JOY_RETURNPOV;
    result("joy_pos_ex", joyGetPosEx(0, info));
    result("joy_ex_x", info[2]);
    result("joy_ex_pov", info[10]);

    u32 volume = 0;
    result("aux_get_initial", auxGetVolume(0, &volume));
    result("aux_initial", volume);
    /* Left channel in the low word and right in the high word, each set to 8000h. */
    result("aux_set", auxSetVolume(0, 0x80008000));
    auxGetVolume(0, &volume);
    result("aux_volume", volume);
    ExitProcess(0);
}

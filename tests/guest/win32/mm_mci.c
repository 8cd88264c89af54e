/* winmm's MCI through win-run: a sequencer playing song.mid (beside the
   program) by command strings, and the CD-audio device over the disc on D:
   by MCI commands. Each line is "name value" in upper-case hexadecimal. */
#include "k1_guest.h"

/* Drives winmm's MCI two ways and prints each return code through result. The string interface is
   used first: it opens song.mid under an alias, plays and stops it, and closes it twice. The
   CD-audio device then goes through the command interface, using u32 arrays laid out as the MCI
   parameter blocks. It opens by type, takes the device id out of the open block, sets the time
   format, queries status, plays, and closes while playing. Later commands then use that id after
   it is closed. */
void __stdcall Sleep(u32 milliseconds);
u32 __stdcall mciSendStringA(const char* command, char* answer, u32 size, void* window);
u32 __stdcall mciSendCommandA(u32 device, u32 message, u32 flags, void* parameters);

#define MCI_OPEN 0x803
#define MCI_CLOSE 0x804
#define MCI_PLAY 0x806
#define MCI_STOP 0x808
#define MCI_SET 0x80D
#define MCI_STATUS 0x814
#define MCI_OPEN_TYPE 0x2000
#define MCI_FROM 0x4
#define MCI_TO 0x8
#define MCI_TRACK 0x10
#define MCI_SET_TIME_FORMAT 0x400
#define MCI_FORMAT_TMSF 10

/* Each value prints in hexadecimal through put_hex, whether it is a return code or an answer. */
static void result(const char* name, u32 value) {
    put(name);
    put(" ");
    put_hex(value);
    put("\n");
}

/* Builds a status block of callback, answer, item and track, and sends it with the given flags.
   The return code goes to *error, and the answer word that the call fills in is returned;
   MCI_TRACK in flags makes the track word count. */
static u32 status(u32 device, u32 item, u32 track, u32 flags, u32* error) {
    u32 parameters[4] = {0, 0, item, track};
    *error = mciSendCommandA(device, MCI_STATUS, flags, parameters);
    return parameters[1];
}

void start(void) {
    u32 error = 0;
    /* An empty command, a bare verb and an open without alias come before the aliased open that
       the later lines use. */
    result("empty", mciSendStringA("", 0, 0, 0));
    result("one_word", mciSendStringA("open", 0, 0, 0));
    result("no_alias", mciSendStringA("open song.mid", 0, 0, 0));
    result("open", mciSendStringA("OPEN song.mid ALIAS tune", 0, 0, 0));
    /* Same file and alias in other letter case, to see how a second open of one alias is answered. */
    result("open_twice", mciSendStringA("open song.mid alias Tune", 0, 0, 0));
    result("wave", mciSendStringA("open chime.wav alias chime", 0, 0, 0));
    result("play", mciSendStringA("play tune", 0, 0, 0));
    /* The song lasts half a second: it plays out and is stopped. */
    Sleep(800);
    /* A second play on the alias after the first ran out; stop then comes 100 ms in. */
    result("play_again", mciSendStringA("play tune from 0 to 100", 0, 0, 0));
    Sleep(100);
    result("stop", mciSendStringA("stop tune", 0, 0, 0));
    result("status_word", mciSendStringA("status tune mode", 0, 0, 0));
    result("close", mciSendStringA("close tune", 0, 0, 0));
    result("close_again", mciSendStringA("close tune", 0, 0, 0));

    /* Open block of callback, device id, type name, element and alias; the type name's pointer is
       stored in a u32 word. */
    u32 open[5] = {0, 0, (u32) "cdaudio", 0, 0};
    result("cd_open", mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, open));
    /* The call writes the device id into the second word, and only its low 16 bits are kept. */
    const u32 cd = open[1] & 0xFFFF;
    result("cd_id", cd);
    result("cd_open_string", mciSendStringA("open cdaudio", 0, 0, 0));
    u32 set[3] = {0, MCI_FORMAT_TMSF, 0};
    result("cd_set", mciSendCommandA(cd, MCI_SET, MCI_SET_TIME_FORMAT, set));
    result("cd_tracks", status(cd, 3, 0, 0, &error));
    result("cd_length_2", status(cd, 1, 2, MCI_TRACK, &error));
    result("cd_type_2", status(cd, 0x4001, 2, MCI_TRACK, &error));
    status(cd, 1, 9, MCI_TRACK, &error);
    result("cd_length_9", error);
    /* With the TMSF format set above, the from and to words name tracks 2 and 3 in their low byte. */
    u32 play[3] = {0, 2, 3};
    result("cd_play", mciSendCommandA(cd, MCI_PLAY, MCI_FROM | MCI_TO, play));
    result("cd_mode", status(cd, 4, 0, 0, &error));
    Sleep(500);
    result("cd_track", status(cd, 8, 0, 0, &error));
    /* Closes by id while the disc plays, then stops through the string name. */
    result("cd_close_playing", mciSendCommandA(cd, MCI_CLOSE, 0, 0));
    result("cd_stop", mciSendStringA("stop cdaudio", 0, 0, 0));
    result("cd_mode_stopped", status(cd, 4, 0, 0, &error));
    result("cd_close", mciSendCommandA(cd, MCI_CLOSE, 0, 0));
    result("cd_gone", mciSendCommandA(cd, MCI_STOP, 0, 0));
    ExitProcess(0);
}

/* DirectMusic, DirectPlay and DirectX set-up as games probe them: the
   DirectMusic object and its loader through CoCreateInstance, the default
   port, a port, a buffer packed with a note on and a note off of middle C
   and played (then flushed), the port's latency clock, the default General
   MIDI collection with piano twice and its releases; DirectPlay's empty
   list of connections, the lobby's "not lobbied" answer and DirectXSetup's
   box. Results are "label=value" in upper-case hexadecimal. */
#include "dinput_min.h"

u32 __stdcall CoInitialize(void* reserved);
u32 __stdcall CoCreateInstance(const guid_t* class_id, void* outer, u32 context, const guid_t* interface_id,
                               void** out);
u32 __stdcall DirectPlayLobbyCreateA(void* provider, void** out, void* outer, void* data, u32 size);
int __stdcall DirectXSetup(u32 window, const char* root, u32 flags);

typedef u32(__stdcall* no_args_t)(void*);
typedef u32(__stdcall* one_arg_t)(void*, void*);
typedef u32(__stdcall* two_ptrs_t)(void*, void*, void*);
typedef u32(__stdcall* three_ptrs_t)(void*, void*, void*, void*);
typedef u32(__stdcall* create_port_t)(void*, const guid_t*, void*, void**, void*);
typedef u32(__stdcall* pack_t)(void*, u32, u32, u32, u32);
typedef u32(__stdcall* get_object_t)(void*, void*, const guid_t*, void**);
typedef u32(__stdcall* get_instrument_t)(void*, u32, void**);
typedef u32(__stdcall* enum_connections_t)(void*, const guid_t*, void*, void*, u32);
typedef u32(__stdcall* settings_t)(void*, u32, void*, u32*);
typedef u32(__stdcall* set_sound_t)(void*, void*, u32);

static void label(const char* name, u32 value) {
    put(name);
    put("=");
    put_hex(value);
    put("\n");
}

/* Counts invocations of the connection callback. */
static u32 called;
/* EnumConnections callback that counts each call and returns 1 to continue. With an empty list it
   is never entered and `called` stays 0. */
static u32 __stdcall never(const guid_t* a, void* b, u32 c, const void* d, u32 e, void* f) {
    ++called;
    return 1;
}

/* DMUS_OBJECTDESC as the loader reads it: 848 bytes. */
static u32 object_desc[212];

void start(void) {
    /* COM is initialised before any CoCreateInstance. */
    CoInitialize(0);
    void *dm = 0, *loader = 0;
    /* Context 1 asks for an in-process server. */
    label("create_music", CoCreateInstance(&clsid_direct_music, 0, 1, &iid_direct_music, &dm));
    label("create_loader", CoCreateInstance(&clsid_direct_music_loader, 0, 1, &iid_direct_music_loader, &loader));

    guid_t port_guid;
    /* GetDefaultPort fills port_guid. Its first 32 bits are printed and the whole GUID then picks
       the port for CreatePort. */
    label("default_port", METHOD(dm, DM_GET_DEFAULT_PORT, one_arg_t)(dm, &port_guid));
    label("port_guid", port_guid.data1);
    label("set_sound", METHOD(dm, DM_SET_DIRECT_SOUND, set_sound_t)(dm, 0, 0));
    void *port = 0, *buffer = 0;
    label("port", METHOD(dm, DM_CREATE_PORT, create_port_t)(dm, &port_guid, 0, &port, 0));
    label("activate", METHOD(port, DMP_ACTIVATE, one_arg_t)(port, (void*)1));
    label("buffer", METHOD(dm, DM_CREATE_MUSIC_BUFFER, three_ptrs_t)(dm, 0, &buffer, 0));
    /* The first two zeros are the halves of a 64-bit time, then channel group 1, then the packed
       MIDI message. In 0x403C90 the low byte 0x90 is note on, 0x3C is key 60 and 0x40 is velocity
       64. Note off uses 0x80 with velocity 0. */
    label("note_on", METHOD(buffer, DMB_PACK_STRUCTURED, pack_t)(buffer, 0, 0, 1, 0x403C90));
    label("note_off", METHOD(buffer, DMB_PACK_STRUCTURED, pack_t)(buffer, 0, 0, 1, 0x003C80));
    /* The buffer is played and then flushed, emptying it. */
    label("play", METHOD(port, DMP_PLAY_BUFFER, one_arg_t)(port, buffer));
    label("flush", METHOD(buffer, DMB_FLUSH, no_args_t)(buffer));
    void *clock = 0, *clock2 = 0;
    /* Both calls return a clock. same_clock prints 1 when the pointers match, and each pointer is
       released on its own at slot 2. */
    label("latency", METHOD(port, DMP_GET_LATENCY_CLOCK, one_arg_t)(port, &clock));
    METHOD(port, DMP_GET_LATENCY_CLOCK, one_arg_t)(port, &clock2);
    label("same_clock", clock == clock2);
    /* Receives GetTime's 64-bit reference time as two 32-bit halves. */
    u32 time[2] = {0, 0};
    label("time", METHOD(clock, RC_GET_TIME, one_arg_t)(clock, time));
    METHOD(clock, 2, no_args_t)(clock);
    METHOD(clock2, 2, no_args_t)(clock2);

    /* Word 0 is the descriptor size (848) and word 1 marks which fields are valid. Only the object
       GUID, written over words 2 to 5, is flagged. */
    object_desc[0] = sizeof object_desc;
    object_desc[1] = 1; /* DMUS_OBJ_OBJECT */
    *(guid_t*)&object_desc[2] = guid_default_gm_collection;
    void *collection = 0, *piano = 0, *piano2 = 0;
    label("collection", METHOD(loader, DML_GET_OBJECT, get_object_t)(loader, object_desc,
                                                                      &iid_direct_music_collection, &collection));
    /* Patch 0 is asked for twice; same_piano prints 1 when both calls return the same object. */
    label("piano", METHOD(collection, DMC_GET_INSTRUMENT, get_instrument_t)(collection, 0, &piano));
    METHOD(collection, DMC_GET_INSTRUMENT, get_instrument_t)(collection, 0, &piano2);
    label("same_piano", piano == piano2);
    /* Each Release result is printed, so the counts show how many references remain. */
    label("piano_release", METHOD(piano, 2, no_args_t)(piano));
    label("piano_release2", METHOD(piano2, 2, no_args_t)(piano2));
    label("collection_release", METHOD(collection, 2, no_args_t)(collection));
    label("buffer_release", METHOD(buffer, 2, no_args_t)(buffer));
    label("port_release", METHOD(port, 2, no_args_t)(port));
    label("loader_release", METHOD(loader, 2, no_args_t)(loader));
    label("music_release", METHOD(dm, 2, no_args_t)(dm));

    void* dp = 0;
    label("create_play", CoCreateInstance(&clsid_direct_play, 0, 1, &iid_direct_play3a, &dp));
    /* Application GUID 0, context 0 and flags 0. The printed `called` shows how many connections
       were offered. */
    label("connections", METHOD(dp, DP3_ENUM_CONNECTIONS, enum_connections_t)(dp, 0, (void*)never, 0, 0));
    label("called", called);
    label("play_release", METHOD(dp, 2, no_args_t)(dp));
    void *lobby = 0, *lobby2 = 0;
    label("lobby", DirectPlayLobbyCreateA(0, &lobby, 0, 0, 0));
    label("lobby2", METHOD(lobby, DPL_QUERY_INTERFACE, two_ptrs_t)(lobby, (void*)&iid_direct_play_lobby2a, &lobby2));
    /* 0x55 is a preset, so settings_size shows whether GetConnectionSettings with no buffer wrote
       a size. */
    u32 size = 0x55;
    label("settings", METHOD(lobby2, DPL_GET_CONNECTION_SETTINGS, settings_t)(lobby2, 0, 0, &size));
    label("settings_size", size);
    METHOD(lobby2, DPL_RELEASE, no_args_t)(lobby2);
    METHOD(lobby, DPL_RELEASE, no_args_t)(lobby);

    /* DirectXSetup's int result is printed as an unsigned 32-bit value. */
    label("setup", (u32)DirectXSetup(0, "C:\\", 0));
    ExitProcess(0);
}

/* The little of DirectSound the DirectSound test programs use, written for
   them: the vtable slots of IDirectSound, IDirectSoundBuffer and
   IDirectSoundNotify in their published method order, the structures by
   their published layouts, the flags, IID_IDirectSoundNotify and the result
   codes. An interface pointer is the address of a block whose first dword is
   the vtable; a method is called with the pointer as its first argument. */
#ifndef DSOUND_MIN_H
#define DSOUND_MIN_H

#include "k1_guest.h"

typedef struct {
    u32 data1;
    u16 data2, data3;
    unsigned char data4[8];
} ds_guid_t;

static const ds_guid_t iid_direct_sound_notify = {
    0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

enum {
    ds_release = 2,
    ds_create_sound_buffer = 3,
    ds_get_caps = 4,
    ds_set_cooperative_level = 6
};

enum {
    dsb_query_interface = 0,
    dsb_release = 2,
    dsb_get_caps = 3,
    dsb_get_current_position = 4,
    dsb_get_format = 5,
    dsb_get_status = 9,
    dsb_lock = 11,
    dsb_play = 12,
    dsb_set_current_position = 13,
    dsb_stop = 18,
    dsb_unlock = 19
};

enum { dsn_release = 2, dsn_set_notification_positions = 3 };

typedef void* ds_com_t;
#define DS_METHOD(object, slot) ((*(void***)(object))[slot])
typedef u32(__stdcall* ds_call1_t)(ds_com_t);
typedef u32(__stdcall* ds_call2_t)(ds_com_t, u32);
typedef u32(__stdcall* ds_call3_t)(ds_com_t, u32, u32);
typedef u32(__stdcall* ds_call4_t)(ds_com_t, u32, u32, u32);
typedef u32(__stdcall* ds_call5_t)(ds_com_t, u32, u32, u32, u32);
typedef u32(__stdcall* ds_call8_t)(ds_com_t, u32, u32, u32, u32, u32, u32, u32);
#define DS_CALL1(o, slot) ((ds_call1_t)DS_METHOD(o, slot))(o)
#define DS_CALL2(o, slot, a) ((ds_call2_t)DS_METHOD(o, slot))(o, (u32)(a))
#define DS_CALL3(o, slot, a, b) ((ds_call3_t)DS_METHOD(o, slot))(o, (u32)(a), (u32)(b))
#define DS_CALL4(o, slot, a, b, c) ((ds_call4_t)DS_METHOD(o, slot))(o, (u32)(a), (u32)(b), (u32)(c))
#define DS_CALL5(o, slot, a, b, c, d) \
    ((ds_call5_t)DS_METHOD(o, slot))(o, (u32)(a), (u32)(b), (u32)(c), (u32)(d))
#define DS_CALL8(o, slot, a, b, c, d, e, f, g)                                                     \
    ((ds_call8_t)DS_METHOD(o, slot))(o, (u32)(a), (u32)(b), (u32)(c), (u32)(d), (u32)(e), (u32)(f), \
                                     (u32)(g))

/* WAVEFORMATEX (18 bytes, packed). */
#pragma pack(push, 1)
typedef struct {
    u16 format_tag, channels;
    u32 samples_per_sec, avg_bytes_per_sec;
    u16 block_align, bits_per_sample, cb_size;
} wave_format_t;
#pragma pack(pop)

/* DSBUFFERDESC in its later 36-byte form (with the 3D algorithm GUID). */
typedef struct {
    u32 size, flags, buffer_bytes, reserved;
    wave_format_t* format;
    ds_guid_t algorithm;
} ds_buffer_desc_t;

typedef struct {
    u32 offset;
    void* event;
} ds_position_notify_t;

#define DSSCL_PRIORITY 2
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x100
#define DSBCAPS_GETCURRENTPOSITION2 0x10000
#define DSBLOCK_ENTIREBUFFER 2
#define DSBPLAY_LOOPING 1

u32 __stdcall DirectSoundCreate(const ds_guid_t* device, ds_com_t* out, void* outer);

#endif

// The DirectSound object and its buffers as a program sees them: creation,
// capabilities, duplicates, the stored format, Lock's arithmetic, volume,
// pan and rate, and the notification positions.
#include "windows/directx/directsound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/digital.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/little_endian.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/results.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/dsound_api.h"
#include "windows/directx/guest_com.h"

namespace windows {

namespace {

// IID_IDirectSoundNotify, as Microsoft publishes it.
constexpr guid_t iid_direct_sound_notify{
    0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

// Where the DSCAPS lies in the driver block.
constexpr uint32_t driver_block_caps = 68;

using qel::le::get16;
using qel::le::get32;
using qel::le::put16;
using qel::le::put32;

// Registers a new buffer, lists it with its sound data and makes its first
// IDirectSoundBuffer interface at `out`.
uint32_t publish_buffer(windows_process_t& process, uint32_t out, std::unique_ptr<ds_buffer_t> buffer) {
    i386::i386_t& cpu = *process.cpu;
    // The sound data pointer is taken before the buffer is moved into the handle table, because
    // `buffer` is empty after the move.
    ds_sound_data_t* data = buffer->sound_data;
    const uint32_t handle = process.handles->allocate(std::move(buffer));
    // A zero handle means the table took nothing; the guest's out slot is cleared so it never
    // holds a stale pointer, and the buffer is never listed in its sound data.
    if (!handle) {
        cpu.write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    // Listed once registered: the list's reference then names a handle.
    if (data) data->buffers.emplace_back(process.handles, handle);
    const uint32_t pointer = create_com_interface(process, 0, "IDirectSoundBuffer", handle, 1);
    // A zero pointer means no interface could be made for the registered handle.
    if (!pointer) {
        // The creation pin goes, and the close hook takes the buffer out of
        // its sound data's list again.
        process.handles->close(handle);
        cpu.write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    cpu.write_linear32(out, pointer);
    return hresult::ok;
}

} // namespace

// --- Format, Lock and gains ----------------------------------------------------------------

ds_format_t ds_format_t::from_bytes(const uint8_t (&b)[dsound::format_size]) {
    // Offsets follow WAVEFORMATEX (tag, channels, rate, average rate, block align, bits, cbSize),
    // plus the two bytes that follow cbSize up to the 20 stored.
    ds_format_t f;
    f.format_tag = get16(b + 0);
    f.channels = get16(b + 2);
    f.samples_per_sec = get32(b + 4);
    f.avg_bytes_per_sec = get32(b + 8);
    f.block_align = get16(b + 12);
    f.bits_per_sample = get16(b + 14);
    f.cb_size = get16(b + 16);
    f.extra[0] = b[18];
    f.extra[1] = b[19];
    return f;
}

// Writes the same offsets as from_bytes, so a format read back through GetFormat matches what
// from_bytes would parse.
void ds_format_t::to_bytes(uint8_t (&b)[dsound::format_size]) const {
    put16(b + 0, format_tag);
    put16(b + 2, channels);
    put32(b + 4, samples_per_sec);
    put32(b + 8, avg_bytes_per_sec);
    put16(b + 12, block_align);
    put16(b + 14, bits_per_sample);
    put16(b + 16, cb_size);
    b[18] = extra[0];
    b[19] = extra[1];
}

void ds_format_t::normalise() {
    // cbSize reads 20, the size of what is stored, whatever the guest gave.
    cb_size = dsound::format_size;
    // The tag is forced to 1 (PCM) whatever the guest passed.
    format_tag = 1;
    // Block align is derived, not trusted: 16-bit stereo gives 16 * 2 / 8 = 4, 8-bit mono gives 1.
    block_align = uint16_t(int32_t(bits_per_sample) * int32_t(channels) / 8);
    // Also derived, so it stays consistent with the rate: 44100 Hz at block align 4 gives 176400.
    avg_bytes_per_sec = samples_per_sec * block_align;
}

// normalise checks nothing, so CreateSoundBuffer and SetFormat call this first and refuse anything
// else with invalid_arg.
bool ds_format_t::playable() const {
    return (channels == 1 || channels == 2) && (bits_per_sample == 8 || bits_per_sample == 16) &&
           samples_per_sec >= dsound::dsbfrequency_min && samples_per_sec <= dsound::dsbfrequency_max;
}

ds_lock_parts_t ds_lock_parts(uint32_t cursor, uint32_t length, uint32_t size) {
    ds_lock_parts_t parts;
    // Reduces a cursor past the end (cursor 1900 in a 1000-byte buffer becomes 900); size must not
    // be zero, which Lock ensures.
    cursor %= size;
    parts.first = cursor;
    // Wraps at most once, since Lock never passes a length above size: cursor 900, length 300,
    // size 1000 gives 100 bytes at 900 and 200 bytes at offset 0.
    if (cursor + length > size) {
        parts.first_bytes = size - cursor;
        parts.second_bytes = cursor + length - size;
    } else {
        parts.first_bytes = length;
    }
    return parts;
}

uint64_t ds_gain_event(int32_t volume, int32_t pan) {
    // Attenuations in hundredths of a decibel; 2^(dB / 10) is the amplitude
    // factor the games' volume tables assume (-10 dB halves it). Positive
    // attenuations are full level. Summed in 64 bits: the values have no
    // range limit.
    const auto gain = [](int64_t attenuation) {
        // Only negative attenuations reduce the level: -1000 gives -1, so 2^-1 * 32768 = 16384,
        // and a very negative value underflows to 0.
        const float db = float(std::min<int64_t>(attenuation, 0)) * 0.001f;
        const float g = std::exp2(db) * 32768.0f;
        return uint32_t(std::min(g, float(0xFFFFFF)));
    };
    // A positive pan attenuates only the left side: volume 0, pan 1000 gives left 16384 and right
    // 32768.
    const uint32_t left = gain(int64_t(volume) - std::max(pan, 0));
    // A negative pan attenuates only the right side, by adding the negative pan to the volume.
    const uint32_t right = gain(int64_t(volume) + std::min(pan, 0));
    return digital_channel_gain_event(left, right);
}

// --- The object ------------------------------------------------------------------------------

directsound_t::directsound_t(handle_table_t* table, windows_process_t* process)
    : comobj_t(table, type_id), process(process) {}

// Buffers that outlive this object lose their sound data pointer before the data is freed, so
// their buffer_size and base_address read 0 and their on_close returns at once.
directsound_t::~directsound_t() {
    for (const std::unique_ptr<ds_sound_data_t>& data : sound_data)
        for (const live_handle_t<ds_buffer_t>& buffer : data->buffers)
            if (buffer) buffer->sound_data = nullptr;
    sound_data.clear();
    pool.clear();
}

void directsound_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectSound]", value);
}

// Entries whose buffer lists are empty are dropped first; this includes a new entry whose
// publish_buffer failed. The returned pointer stays valid across later pushes because each entry
// is held by its own unique_ptr.
ds_sound_data_t* directsound_t::add_sound_data(guest_block_t&& block) {
    std::erase_if(sound_data, [](const std::unique_ptr<ds_sound_data_t>& d) { return d->buffers.empty(); });
    auto data = std::make_unique<ds_sound_data_t>();
    data->block = std::move(block);
    sound_data.push_back(std::move(data));
    return sound_data.back().get();
}

void directsound_t::unregister() {
    // Without a process there is no list to leave.
    if (!process) return;
    std::vector<live_handle_t<directsound_t>>& list = process->directx_state->directsound_objects;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->base() != this) continue;
        // Moved out first: dropping the reference may not run while the
        // entry is still listed.
        live_handle_t<directsound_t> entry = std::move(*it);
        // Erasing invalidates the iterator, so the loop stops here; `entry` releases its reference
        // only when the function returns, after the list no longer holds it.
        list.erase(it);
        return;
    }
}

// --- The buffer ------------------------------------------------------------------------------

ds_buffer_t::ds_buffer_t(handle_table_t* table, live_handle_t<directsound_t> directsound,
                         ds_sound_data_t* data, uint32_t flags, const ds_format_t& initial)
    : comobj_t(table, type_id), directsound(std::move(directsound)), sound_data(data), flags(flags) {
    // The constructor's format is normalised and its lead computed exactly as SetFormat would.
    set_format(initial);
    // Read after normalising; SetFrequency(0) restores this rate.
    creation_rate = format.samples_per_sec;
}

ds_buffer_t::~ds_buffer_t() = default;

void ds_buffer_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectSoundBuffer]", value);
}

void ds_buffer_t::on_close() {
    // A buffer detached by the DirectSound object's destructor has no list or generator to leave.
    if (!sound_data) return;
    if (generator) {
        // The queue would otherwise play on into the next buffer that takes
        // this generator from the pool.
        generator->post_event(digital_event_stop);
        // The generator goes back only while the DirectSound object is alive; either way the
        // buffer stops referring to it.
        if (directsound) directsound->release_generator(*this);
        generator = nullptr;
    }
    ds_sound_data_t* data = sound_data;
    std::vector<live_handle_t<ds_buffer_t>>& list = data->buffers;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->base() != this) continue;
        // Moved out before erasing, as in unregister, so the reference is dropped after the list
        // is consistent.
        live_handle_t<ds_buffer_t> entry = std::move(*it);
        list.erase(it);
        break;
    }
    // The emptied entry stays listed until the next add_sound_data.
    if (list.empty()) data->block.resize(0);
}

uint32_t ds_buffer_t::buffer_size() const {
    // Zero for a detached buffer; Lock uses this to refuse buffers without memory.
    return sound_data ? sound_data->block.size : 0;
}

uint32_t ds_buffer_t::base_address() const {
    return sound_data ? sound_data->block.address : 0;
}

void ds_buffer_t::set_format(const ds_format_t& new_format) {
    format = new_format;
    format.normalise();
    // The rate is divided before multiplying, so the lead is always a whole number of frames: at
    // 44100 Hz and block align 4 it is 4 * (44100 / lead_fraction) bytes.
    lead = uint32_t(format.block_align) * (format.samples_per_sec / dsound::lead_fraction);
}

void ds_buffer_t::post_volume_pan() {
    // Without a generator the values are only stored in the buffer.
    if (generator) generator->post_event(ds_gain_event(volume, pan));
}

// --- Exports and IDirectSound ------------------------------------------------------------------

uint32_t DirectSoundCreate(windows_process_t& process, uint32_t, uint32_t out, uint32_t) {
    // The device GUID and outer-unknown arguments are ignored.
    const uint32_t result = publish_new_com_object(
        process, out, std::make_unique<directsound_t>(process.handles, &process), "IDirectSound", 1);
    if (result != hresult::ok) return result;
    // The handle is found again from the interface pointer just written to `out`, and the object
    // is listed so unregister can remove it later.
    process.directx_state->directsound_objects.emplace_back(
        process.handles, com_object_handle(process, process.cpu->read_linear32(out)));
    return hresult::ok;
}

uint32_t IDS_Release(windows_process_t& process, uint32_t self) {
    const live_handle_t<directsound_t> ds = resolve_com<directsound_t>(process, self);
    if (!ds) return hresult::invalid_arg;
    // `ds` is captured by value, so the callback holds its own reference to the object it
    // unregisters.
    release_com_object(process, self, [ds] { ds->unregister(); });
    return hresult::ok;
}

uint32_t IDS_CreateSoundBuffer(windows_process_t& process, uint32_t self, uint32_t description, uint32_t out,
                               uint32_t) {
    const live_handle_t<directsound_t> ds = resolve_com<directsound_t>(process, self);
    if (!ds) return hresult::invalid_arg;
    if (description == 0 || out == 0) return hresult::invalid_arg;
    uint8_t desc[dsound::buffer_desc_size];
    process.cpu->read_linear(desc, description, sizeof desc);
    // A DSBUFFERDESC too small to hold the fields read is refused; the larger
    // later forms are read as the first 20 bytes.
    if (get32(desc + 0) < dsound::buffer_desc_size) return hresult::invalid_arg;
    const uint32_t flags = get32(desc + 4);
    const uint32_t format_address = get32(desc + 16);
    const bool primary = (flags & dsound::dsbcaps_primarybuffer) != 0;
    // A primary buffer gets a fixed size and its dwBufferBytes is ignored.
    const uint32_t size = primary ? dsound::primary_buffer_bytes : get32(desc + 8);
    if (size < dsound::dsbsize_min || size > dsound::dsbsize_max) return hresult::invalid_arg;
    ds_format_t format;
    // Without a format pointer the default-constructed format is still checked by playable.
    if (format_address) {
        uint8_t bytes[dsound::format_size];
        process.cpu->read_linear(bytes, format_address, sizeof bytes);
        format = ds_format_t::from_bytes(bytes);
    }
    if (!format.playable()) return hresult::invalid_arg;
    guest_block_t block;
    try {
        // guest_block_t throws when the process heap cannot supply the block; the guest's out slot
        // is then cleared.
        block = guest_block_t(process, size);
    } catch (const qel::string_exception_t&) {
        process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    // The sound data is added only after every check has passed, so a refused request adds nothing
    // to the object's list.
    ds_sound_data_t* data = ds->add_sound_data(std::move(block));
    return publish_buffer(process, out,
                          std::make_unique<ds_buffer_t>(process.handles, ds, data, flags, format));
}

uint32_t IDS_GetCaps(windows_process_t& process, uint32_t self, uint32_t caps) {
    const live_handle_t<directsound_t> ds = resolve_com<directsound_t>(process, self);
    if (!ds) return hresult::invalid_arg;
    if (caps == 0) return hresult::invalid_arg;
    const uint32_t block = build_dsound_driver_block(process);
    if (!block) return hresult::out_of_memory;
    uint8_t bytes[dsound::caps_size];
    // Always copies caps_size bytes from offset 68 of the driver block, whatever dwSize the
    // guest's structure gives.
    process.cpu->read_linear(bytes, block + driver_block_caps, sizeof bytes);
    process.cpu->write_linear(caps, bytes, sizeof bytes);
    return hresult::ok;
}

uint32_t IDS_DuplicateSoundBuffer(windows_process_t& process, uint32_t self, uint32_t original,
                                  uint32_t out) {
    const live_handle_t<directsound_t> ds = resolve_com<directsound_t>(process, self);
    if (!ds) return hresult::invalid_arg;
    const live_handle_t<ds_buffer_t> source = resolve_com<ds_buffer_t>(process, original);
    if (!source || out == 0) return hresult::invalid_arg;
    // The same memory, format, rate, flags, volume and pan; a clock, cursor
    // and notification list of its own.
    auto copy = std::make_unique<ds_buffer_t>(process.handles, source->directsound, source->sound_data,
                                              source->flags, source->format);
    // The constructor normalised again; copying these fields keeps the copy identical to the
    // source, and creation_rate means SetFrequency(0) returns to the source's original rate rather
    // than its current one.
    copy->format = source->format;
    copy->lead = source->lead;
    copy->creation_rate = source->creation_rate;
    copy->volume = source->volume;
    copy->pan = source->pan;
    return publish_buffer(process, out, std::move(copy));
}

uint32_t IDS_SetCooperativeLevel(windows_process_t& process, uint32_t self, uint32_t, uint32_t) {
    // The window and level are ignored; only the object is checked.
    return resolve_com<directsound_t>(process, self) ? hresult::ok : hresult::invalid_arg;
}

// --- IDirectSoundBuffer and IDirectSoundNotify --------------------------------------------

uint32_t IDSB_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    if (riid == 0 || out == 0) return hresult::invalid_arg;
    // Only IDirectSoundNotify is served; any other IID, IDirectSoundBuffer included, gets
    // no_interface.
    if (!(read_guid(process, riid) == iid_direct_sound_notify)) return hresult::no_interface;
    // The notify interface names the same handle, so IDSN calls resolve to this buffer.
    const uint32_t pointer = query_com_interface(process, 0, "IDirectSoundNotify", buffer.handle, 1);
    process.cpu->write_linear32(out, pointer);
    return pointer ? hresult::ok : hresult::out_of_memory;
}

uint32_t IDSB_Release(windows_process_t& process, uint32_t self) {
    if (!resolve_com<ds_buffer_t>(process, self)) return hresult::invalid_arg;
    release_com_object(process, self, {});
    return hresult::ok;
}

uint32_t IDSB_GetCaps(windows_process_t& process, uint32_t self, uint32_t caps) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    if (caps == 0) return hresult::invalid_arg;
    uint8_t bytes[dsound::buffer_caps_size];
    // Fills DSBCAPS (dwSize, dwFlags, dwBufferBytes, transfer rate, CPU overhead), with the flags
    // as given at creation.
    put32(bytes + 0, dsound::buffer_caps_size);
    put32(bytes + 4, buffer->flags);
    put32(bytes + 8, buffer->buffer_size());
    put32(bytes + 12, 1000); // dwUnlockTransferRate
    put32(bytes + 16, 1);    // dwPlayCpuOverhead
    process.cpu->write_linear(caps, bytes, sizeof bytes);
    return hresult::ok;
}

uint32_t IDSB_GetFormat(windows_process_t& process, uint32_t self, uint32_t format, uint32_t allocated,
                        uint32_t written) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    // A guest asking for 16 bytes gets the first 16, without cbSize; `written` receives this
    // clamped count even when `format` is null.
    const uint32_t count = std::min(allocated, dsound::format_size);
    if (format && count) {
        uint8_t bytes[dsound::format_size];
        buffer->format.to_bytes(bytes);
        process.cpu->write_linear(format, bytes, count);
    }
    if (written) process.cpu->write_linear32(written, count);
    return hresult::ok;
}

uint32_t IDSB_GetVolume(windows_process_t& process, uint32_t self, uint32_t volume) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    if (volume == 0) return hresult::invalid_arg;
    // The signed volume goes out as its 32-bit pattern, so -1000 reads back as -1000.
    process.cpu->write_linear32(volume, uint32_t(buffer->volume));
    return hresult::ok;
}

uint32_t IDSB_Lock(windows_process_t& process, uint32_t self, uint32_t cursor, uint32_t bytes,
                   uint32_t pointer1, uint32_t bytes1, uint32_t pointer2, uint32_t bytes2, uint32_t flags) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    const uint32_t size = buffer->buffer_size();
    // A buffer without memory has no offsets to reduce to, and a range
    // longer than the buffer would overlap itself.
    if (size == 0 || pointer1 == 0 || bytes1 == 0) return hresult::invalid_arg;
    uint32_t length = bytes;
    if (flags & dsound::dsblock_entirebuffer) {
        // The whole buffer ignores the cursor and byte arguments and leaves the write cursor where
        // it was.
        cursor = 0;
        length = size;
    } else if (length > size) {
        return hresult::invalid_arg;
    } else if (flags & dsound::dsblock_fromwritecursor) {
        // Advances the stored write cursor by the locked length: size 1000, write cursor 800, 400
        // bytes lock 200 at 800 plus 200 at 0 and leave the cursor at 200.
        cursor = buffer->write_cursor;
        buffer->write_cursor = (cursor + length) % size;
    }
    const ds_lock_parts_t parts = ds_lock_parts(cursor, length, size);
    const uint32_t base = buffer->base_address();
    process.cpu->write_linear32(pointer1, base + parts.first);
    process.cpu->write_linear32(bytes1, parts.first_bytes);
    // The second pointer is 0 when the range does not wrap.
    if (pointer2) process.cpu->write_linear32(pointer2, parts.second_bytes ? base : 0);
    if (bytes2) process.cpu->write_linear32(bytes2, parts.second_bytes);
    return hresult::ok;
}

uint32_t IDSB_Unlock(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t, uint32_t) {
    // The bytes are in the buffer's memory already.
    return resolve_com<ds_buffer_t>(process, self) ? hresult::ok : hresult::invalid_arg;
}

uint32_t IDSB_Restore(windows_process_t& process, uint32_t self) {
    return resolve_com<ds_buffer_t>(process, self) ? hresult::ok : hresult::invalid_arg;
}

uint32_t IDSB_SetFormat(windows_process_t& process, uint32_t self, uint32_t format) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    if (format == 0) return hresult::invalid_arg;
    uint8_t bytes[dsound::format_size];
    process.cpu->read_linear(bytes, format, sizeof bytes);
    const ds_format_t wanted = ds_format_t::from_bytes(bytes);
    if (!wanted.playable()) return hresult::invalid_arg;
    // The rate is rebased while buffer->format still holds the old rate; set_format replaces it
    // only afterwards.
    if (buffer->playing() && wanted.samples_per_sec != buffer->format.samples_per_sec)
        buffer->rebase_rate(wanted.samples_per_sec);
    buffer->set_format(wanted);
    return hresult::ok;
}

uint32_t IDSB_SetFrequency(windows_process_t& process, uint32_t self, uint32_t frequency) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    // Zero restores the rate the buffer was created with.
    const uint32_t rate = frequency ? frequency : buffer->creation_rate;
    if (rate < dsound::dsbfrequency_min || rate > dsound::dsbfrequency_max) return hresult::invalid_arg;
    if (buffer->playing() && rate != buffer->format.samples_per_sec) buffer->rebase_rate(rate);
    // Other fields are kept and set_format recomputes the derived ones: 16-bit stereo moved to
    // 44100 Hz gets an average rate of 176400 and a new lead.
    ds_format_t changed = buffer->format;
    changed.samples_per_sec = rate;
    buffer->set_format(changed);
    return hresult::ok;
}

uint32_t IDSB_SetVolume(windows_process_t& process, uint32_t self, uint32_t volume) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    // No range check; positive values play at full level in ds_gain_event.
    buffer->volume = int32_t(volume);
    buffer->post_volume_pan();
    return hresult::ok;
}

uint32_t IDSB_SetPan(windows_process_t& process, uint32_t self, uint32_t pan) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    // Stored unchecked, like the volume; the sign picks which side ds_gain_event attenuates.
    buffer->pan = int32_t(pan);
    buffer->post_volume_pan();
    return hresult::ok;
}

uint32_t IDSN_SetNotificationPositions(windows_process_t& process, uint32_t self, uint32_t count,
                                       uint32_t positions) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    // No buffer has more places to mark than bytes; a larger count is a
    // stray value, not a list to read.
    if (count > buffer->buffer_size() || (count && positions == 0)) return hresult::invalid_arg;
    // Each call replaces the whole list; a count of 0 clears it.
    buffer->notifications.clear();
    buffer->notifications.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Each record is 8 bytes, as in DSBPOSITIONNOTIFY: the offset, then the event handle.
        const uint32_t record = positions + 8 * i;
        buffer->notifications.push_back(
            {process.cpu->read_linear32(record), process.cpu->read_linear32(record + 4)});
    }
    return hresult::ok;
}

} // namespace windows

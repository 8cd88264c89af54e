/*
 * Implements the port side of an indexed register file. install claims two CPU handler records
 * whose callbacks recover the register file from the record and forward each access to the index
 * or data methods, which end in get and set. The destructor undoes whatever part of install
 * succeeded. The 6845 controller turns on notification for every bit, so any register change marks
 * the frame dirty.
 */
#include "video/registers.h"

namespace {

indexed_registers_t* owner_of(i386::io_handler_t* record) {
    // The record's context is the object install passed to claim_io_handler, so each callback
    // reaches the register file that claimed it.
    return static_cast<indexed_registers_t*>(record->context);
}

} // namespace

indexed_registers_t::indexed_registers_t(video_frame_t& frame, uint32_t count, const char* name, log_type_t* log)
    : frame(frame), log(log), name(name), registers(count) {}

indexed_registers_t::~indexed_registers_t() {
    if (!cpu_) return;
    // A failed install can leave only the first record claimed, so each slot is checked on its
    // own.
    for (int i = 0; i < 2; ++i) {
        if (!records_[i]) continue;
        const uint8_t number = uint8_t(records_[i] - cpu_->io_handlers);
        // The port is unmapped only if it still points at this record; a handler installed on the
        // port since then keeps it.
        if (cpu_->port_map[ports_[i]] == number) cpu_->port_map[ports_[i]] = uint8_t(i386::record_unmapped_port);
        i386::io_handler_t fresh;
        fresh.owner = cpu_;
        *records_[i] = fresh;
    }
}

void indexed_registers_t::on_write(uint8_t, uint8_t, uint8_t) {
    frame.mark_dirty();
}

uint8_t indexed_registers_t::on_read(uint8_t, uint8_t) {
    return 0xFF;
}

// Example: with index port 3D4h and data port 3D5h, writing 0E0Fh stores index 0Fh and writes 0Eh
// to R15. With unrelated ports only the high byte, the last of the two byte accesses, remains as
// the index.
void indexed_registers_t::write_index16(uint16_t value) {
    if (data_follows_index_) {
        index = uint8_t(value);
        set(index, uint8_t(value >> 8));
    } else {
        index = uint8_t(value >> 8);
    }
}

uint32_t indexed_registers_t::read_data32() {
    uint32_t value = 0;
    // Each of the four reads goes through get, so a hooked register is asked four times and its
    // answers fill bytes 0 to 3.
    for (int i = 0; i < 4; ++i) value |= uint32_t(get(index)) << (8 * i);
    return value;
}

void indexed_registers_t::install(i386::i386_t& cpu, uint16_t index_port, uint16_t data_port) {
    using i386::io_handler_t;
    io_handler_t index_callbacks; // reads keep the defaults: all ones
    index_callbacks.write8 = [](io_handler_t* r, uint32_t, uint8_t v) { owner_of(r)->write_index8(v); };
    index_callbacks.write16 = [](io_handler_t* r, uint32_t, uint16_t v) { owner_of(r)->write_index16(v); };
    index_callbacks.write32 = [](io_handler_t* r, uint32_t, uint32_t v) { owner_of(r)->write_index32(v); };

    io_handler_t data_callbacks;
    data_callbacks.read8 = [](io_handler_t* r, uint32_t) { return owner_of(r)->read_data8(); };
    data_callbacks.read16 = [](io_handler_t* r, uint32_t) { return owner_of(r)->read_data16(); };
    data_callbacks.read32 = [](io_handler_t* r, uint32_t) { return owner_of(r)->read_data32(); };
    data_callbacks.write8 = [](io_handler_t* r, uint32_t, uint8_t v) { owner_of(r)->write_data8(v); };
    data_callbacks.write16 = [](io_handler_t* r, uint32_t, uint16_t v) { owner_of(r)->write_data16(v); };
    data_callbacks.write32 = [](io_handler_t* r, uint32_t, uint32_t v) { owner_of(r)->write_data32(v); };

    // cpu_ is set before any claim so that the destructor can give back records from a partly
    // failed install.
    cpu_ = &cpu;
    data_follows_index_ = data_port == uint16_t(index_port + 1);
    const uint16_t ports[2] = {index_port, data_port};
    const io_handler_t* callbacks[2] = {&index_callbacks, &data_callbacks};
    for (int i = 0; i < 2; ++i) {
        io_handler_t* record = cpu.claim_io_handler(this, *callbacks[i]);
        if (!record) return; // reported by the CPU; the port keeps its record
        records_[i] = record;
        ports_[i] = ports[i];
        // The port map stores the record's position in the CPU's handler array, cut to a byte.
        cpu.port_map[ports[i]] = uint8_t(record - cpu.io_handlers);
    }
}

m6845_crtc_t::m6845_crtc_t(video_frame_t& frame, log_type_t* log)
    : indexed_registers_t(frame, register_count, "CRTC", log) {
    for (indexed_register_t& r : registers) r.notify_mask = 0xFF;
}

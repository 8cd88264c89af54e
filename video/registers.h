// Banks of byte registers behind an index port and a data port: the guest
// writes a register number to the index port, then reads or writes that
// register through the data port. The 6845 CRT controller of the CGA,
// Hercules and Tandy is one; the Tandy gate array and the VGA's four register
// files derive from the same base. Renderers read the registers directly with
// get(), so a register file is also its adapter's working state.
#pragma once

#include <cstdint>
#include <vector>

#include "i386/i386.h"
#include "i386/log_type.h"
#include "video/frame.h"

struct indexed_register_t {
    uint8_t value = 0;
    uint8_t write_mask = 0xFF;  // bits a guest write may change
    uint8_t notify_mask = 0;    // bits whose change reaches on_write
    uint8_t read_hook = 0;      // non-zero: reads go through on_read
};

class indexed_registers_t {
public:
    // Every register starts at 0, fully writable, without notification or
    // read hook; subclasses adjust the registers they care about. `frame` is
    // the video output's frame, whose dirty flag the default on_write sets.
    indexed_registers_t(video_frame_t& frame, uint32_t count, const char* name, log_type_t* log);
    // Gives back the handler records that install() took. The CPU object must
    // outlive an installed register file.
    virtual ~indexed_registers_t();
    indexed_registers_t(const indexed_registers_t&) = delete;
    indexed_registers_t& operator=(const indexed_registers_t&) = delete;

    // After a write changed a bit that the register's notify mask covers;
    // `changed` is old XOR new. Default: the picture must be drawn again.
    virtual void on_write(uint8_t index, uint8_t old_value, uint8_t changed);
    // In place of the stored value, for registers with a read hook. Default FFh.
    virtual uint8_t on_read(uint8_t index, uint8_t value);

    // FFh past the last register; the hook's answer for hooked registers.
    uint8_t get(uint32_t index) {
        if (index >= registers.size()) return 0xFF;
        const indexed_register_t& r = registers[index];
        return r.read_hook ? on_read(uint8_t(index), r.value) : r.value;
    }
    // Stores the writable bits; ignored past the last register.
    void set(uint32_t index, uint8_t value) {
        if (index >= registers.size()) return;
        indexed_register_t& r = registers[index];
        const uint8_t old = r.value;
        r.value = uint8_t((old & ~r.write_mask) | (value & r.write_mask));
        const uint8_t changed = old ^ r.value;
        if (changed & r.notify_mask) on_write(uint8_t(index), old, changed);
    }

    // Takes two handler records of the CPU (index port first) and points the
    // two ports at them. A CPU without free records reports "Out of handlers!"
    // through its machine and the ports stay as they were.
    void install(i386::i386_t& cpu, uint16_t index_port, uint16_t data_port);

    // The port semantics, for adapters that route a port themselves. A wider
    // access to one port acts as successive byte accesses to it, lowest byte
    // first, except a 16-bit index write whose data port follows the index
    // port: index, then data.
    void write_index8(uint8_t value) { index = value; }
    void write_index16(uint16_t value);
    void write_index32(uint32_t value) { index = uint8_t(value >> 24); }
    uint8_t read_data8() { return get(index); }
    uint16_t read_data16() { return uint16_t(get(index) | (get(index) << 8)); }
    uint32_t read_data32();
    void write_data8(uint8_t value) { set(index, value); }
    void write_data16(uint16_t value) {
        set(index, uint8_t(value));
        set(index, uint8_t(value >> 8));
    }
    void write_data32(uint32_t value) {
        for (int i = 0; i < 4; ++i) set(index, uint8_t(value >> (8 * i)));
    }

    video_frame_t& frame;
    log_type_t* log;
    const char* name;
    uint8_t index = 0;
    std::vector<indexed_register_t> registers;

private:
    bool data_follows_index_ = false;
    i386::i386_t* cpu_ = nullptr;
    i386::io_handler_t* records_[2] = {nullptr, nullptr};
    uint16_t ports_[2] = {0, 0};
};

// The 6845 CRT controller: R0-R16, every change of any bit reported (so it
// marks the frame dirty), all readable. R1 horizontal displayed, R6 vertical
// displayed, R9 maximum scan line, R10/R11 cursor shape, R12/R13 start
// address, R14/R15 cursor address.
class m6845_crtc_t : public indexed_registers_t {
public:
    static constexpr uint32_t register_count = 17;
    m6845_crtc_t(video_frame_t& frame, log_type_t* log);

    // R12:R13, a word address.
    uint16_t start_address() { return uint16_t(get(12) << 8 | get(13)); }
    // R14:R15.
    uint16_t cursor_address() { return uint16_t(get(14) << 8 | get(15)); }
};

// The PC BIOS at high level: the ROM segment F000h with one interrupt stub per
// vector (each runs the custom opcode of its vector, so guest interrupts reach
// the services here), the interrupt vector table, the BIOS data area at
// segment 0040h, the timer tick (INT 08h, which calls INT 1Ch as every PC BIOS
// does), the system services (INT 15h) and the time of day (INT 1Ah).
//
// The first page of the ROM (the stubs) is ordinary RAM so guest code may
// patch a stub; the other fifteen pages are read-only.
#pragma once

#include <bitset>
#include <cstdint>

#include "i386/i386.h"
#include "i386/log_type.h"
#include "machine/component.h"

class bios_t : public component_t {
public:
    static constexpr uint32_t rom_base = 0xF0000;
    static constexpr uint32_t rom_size = 0x10000;
    static constexpr uint32_t bda_base = 0x400;
    // Ticks in a day: the count returns to 0 after this and sets the midnight flag.
    static constexpr uint32_t ticks_per_day = 0x1800B0;
    // The data area's fields.
    static constexpr uint16_t bda_equipment = 0x10;
    static constexpr uint16_t bda_memory_kb = 0x13;
    static constexpr uint16_t bda_key_flags = 0x17;
    static constexpr uint16_t bda_alt_keypad = 0x19;
    static constexpr uint16_t bda_break = 0x71;
    static constexpr uint16_t bda_reset = 0x72;
    static constexpr uint16_t bda_key_head = 0x1A;
    static constexpr uint16_t bda_key_tail = 0x1C;
    static constexpr uint16_t bda_ticks = 0x6C;
    static constexpr uint16_t bda_midnight = 0x70;
    static constexpr uint16_t bda_key_start = 0x80;
    static constexpr uint16_t bda_key_end = 0x82;
    static constexpr uint16_t bda_key_status3 = 0x96;

    // Builds the ROM, the vector table and the data area, starting the tick
    // count at the host's local time of day; maps the read-only ROM pages.
    explicit bios_t(system_t* owner);
    ~bios_t() override;

    // The tick count of a time of day: seconds x 18.206 (truncated).
    static uint32_t ticks_of_day(uint32_t hours, uint32_t minutes, uint32_t seconds);

    // Services 08h, 15h and 1Ah.
    void int08();
    void int15();
    void int1a();

    // The keyboard (bios_keyboard.cpp): service 09h turns the PPI's scan code
    // into shift flags and key words in the buffer; service 16h reads them.
    void int09();
    void int16();
    // The buffer, also for DOS's keyboard functions.
    bool key_available();
    // The key word at the head (0 when empty), taken out when `remove`.
    uint16_t read_key(bool remove);
    // False when the buffer is full.
    bool push_key(uint16_t key);

    uint8_t read_bda8(uint16_t offset);
    uint16_t read_bda16(uint16_t offset);
    void write_bda8(uint16_t offset, uint8_t value);
    void write_bda16(uint16_t offset, uint16_t value);

    log_type_t* log;
    log_type_t* keyboard_log;
    // Unknown INT 16h function numbers already logged.
    std::bitset<256> unknown_logged;
    // Host address of the 64 KB ROM block at linear F0000h.
    uint8_t* rom;

private:
    void build_stubs();
    void init_bda();
    void map_rom();
    // Sets or clears a flag bit in the FLAGS word of the interrupt frame.
    void set_stacked_flag(uint16_t bit, bool value);
    // AH = 86h and CF set: what a BIOS answers for a function it lacks.
    void not_supported(const char* service);
    // Enters a hooked INT 1Ch as the INT instruction would.
    void call_user_tick();
    i386::i386_t& cpu();
    // INT 09h's translation of one make code to a key word; false: no key.
    bool translate(uint8_t sc, bool e0, uint16_t& flags, uint16_t& key);
    // INT 09h's store, wrapping at the bounds in the data area.
    void store_key(uint16_t key);

    i386::io_handler_t* rom_record = nullptr;
};

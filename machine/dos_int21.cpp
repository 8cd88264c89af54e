// The INT 21h function table: character I/O, vectors, date and time,
// version and system information, memory, programs. The rows of file handles
// and paths are entries that refuse until their service is plugged in.
#include <chrono>
#include <ctime>
#include <memory>

#include "machine/dos.h"
#include "machine/dos_registers.h"
#include "machine/system.h"

namespace {

using namespace dos_registers;

// The country record of AH=38h AL=00h (34 bytes).
constexpr uint8_t country_record[34] = {0x00, 0x00, '$', 0, 0, 0, 0, ',', 0, '.', 0, '/', 0, ':', 0, 0x00, 0x02,
                                        0x00, 0,    0,   0, 0, ',', 0, 0, 0,   0, 0,   0, 0,   0, 0,    0,    0};

int32_t host_days_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    const std::chrono::year_month_day date{std::chrono::year(local.tm_year + 1900),
                                           std::chrono::month(unsigned(local.tm_mon + 1)),
                                           std::chrono::day(unsigned(local.tm_mday))};
    return int32_t(std::chrono::sys_days(date).time_since_epoch().count());
}

} // namespace

// A line being typed for AH=0Ah or a read from the console: the characters
// so far and how many it may hold with the closing carriage return.
struct line_input_t {
    std::string text;
    size_t capacity = 0;
};

// DOS's own buffer for a read from the console in cooked mode.
constexpr size_t console_line_capacity = 128;

void dos_t::install_table() {
    i386::i386_t* cp = owner->cpu.get();
    start_days = host_days_now();
    auto row = [this](uint8_t ah, service_t s) { table[ah] = std::move(s); };
    auto m5 = [this] { return not_supported(); };

    // Character I/O.
    row(0x01, [this] { return read_char(0x01); });
    row(0x02, [this, cp] {
        output_char(reg8(*cp, dx, false));
        return true;
    });
    row(0x06, [this, cp] {
        const uint8_t dl = reg8(*cp, dx, false);
        if (dl != 0xFF) {
            output_char(dl);
            return true;
        }
        if (key_available()) {
            set_reg8(*cp, ax, false, take_key());
            set_stacked_zero(false);
        } else {
            set_stacked_zero(true);
        }
        return true;
    });
    row(0x07, [this] { return read_char(0x07); });
    row(0x08, [this] { return read_char(0x08); });
    row(0x09, [this, cp] {
        // Up to the '$', but never past the end of the segment: a string
        // without one must not keep the service reading for ever.
        const uint32_t base = cp->segs[i386::seg_ds].base;
        for (uint32_t offset = reg16(*cp, dx); offset < 0x10000; ++offset) {
            const uint8_t ch = cp->read_linear8(base + offset);
            if (ch == '$') break;
            output_char(ch);
        }
        return true;
    });
    row(0x0A, [this] { return buffered_input(); });
    row(0x0B, [this, cp] {
        set_reg8(*cp, ax, false, key_available() ? 0xFF : 0x00);
        return true;
    });
    row(0x0C, [this, cp] {
        // Flush the keyboard, then one of the input functions.
        pending_scan_code = 0;
        if (owner->bios) owner->bios->write_bda16(bios_t::bda_key_head, owner->bios->read_bda16(bios_t::bda_key_tail));
        const uint8_t al = reg8(*cp, ax, false);
        if (al != 0x01 && al != 0x06 && al != 0x07 && al != 0x08 && al != 0x0A) return true;
        set_reg8(*cp, ax, true, al);
        return table[al]();
    });
    row(0x0D, [] { return true; });

    // Disk transfer address.
    row(0x1A, [this, cp] {
        dta = uint32_t(reg16(*cp, dx)) << 16 | cp->segs[i386::seg_ds].selector;
        return true;
    });
    row(0x2F, [this, cp] {
        set_reg16(*cp, bx, uint16_t(dta >> 16));
        set_segment(*cp, i386::seg_es, uint16_t(dta));
        cp->update_dispatch();
        return true;
    });

    // Vectors.
    row(0x25, [cp] {
        cp->write_linear16(reg8(*cp, ax, false) * 4u, reg16(*cp, dx));
        cp->write_linear16(reg8(*cp, ax, false) * 4u + 2, cp->segs[i386::seg_ds].selector);
        return true;
    });
    row(0x35, [cp] {
        set_reg16(*cp, bx, cp->read_linear16(reg8(*cp, ax, false) * 4u));
        set_segment(*cp, i386::seg_es, cp->read_linear16(reg8(*cp, ax, false) * 4u + 2));
        cp->update_dispatch();
        return true;
    });

    // Date and time.
    row(0x2A, [this] { return get_date(); });
    row(0x2B, [this] { return set_date(); });
    row(0x2C, [this] { return get_time(); });
    row(0x2D, [this] { return set_time(); });

    // Version and system information.
    row(0x30, [this, cp] {
        // 5.00, or what the machine asked for (the FM Towns reports 3.10).
        set_reg16(*cp, ax, uint16_t(version_minor << 8 | version_major));
        return true;
    });
    row(0x33, [this, cp] {
        switch (reg8(*cp, ax, false)) {
        case 0x00: set_reg8(*cp, dx, false, break_flag ? 1 : 0); break;
        case 0x01: break_flag = reg8(*cp, dx, false) != 0; break;
        case 0x05: set_reg8(*cp, dx, false, 0x03); break;
        case 0x06:
            set_reg16(*cp, bx, 0x0005);
            set_reg16(*cp, dx, 0x0000);
            break;
        default: return unknown_subfunction(false);
        }
        return true;
    });
    row(0x34, [this, cp] {
        set_reg16(*cp, bx, in_dos_offset);
        set_segment(*cp, i386::seg_es, stub_segment);
        cp->update_dispatch();
        return true;
    });
    row(0x37, [this, cp] {
        if (reg8(*cp, ax, false) != 0x00) return unknown_subfunction(false);
        set_reg8(*cp, dx, false, '/');
        return true;
    });
    row(0x38, [this, cp] {
        // AL names a country (FFh: BX does); only the United States (1) is
        // known besides the current one. Setting the country is refused the
        // same way, as for a country without information.
        const uint8_t al = reg8(*cp, ax, false);
        const uint16_t country = al == 0xFF ? reg16(*cp, bx) : al;
        if (al != 0x00 && (country != 1 || reg16(*cp, dx) == 0xFFFF)) {
            log_unknown("INT 21h", uint16_t(0x3800 | al));
            return fail(error_file_not_found);
        }
        set_reg16(*cp, bx, 0x0001);
        const uint32_t base = cp->segs[i386::seg_ds].base;
        for (uint32_t i = 0; i < sizeof country_record; ++i)
            cp->write_linear8(base + uint16_t(reg16(*cp, dx) + i), country_record[i]);
        return true;
    });
    row(0x44, [this] { return ioctl(); });
    row(0x40, [this] { return write_handle(); });

    // Memory.
    row(0x48, [this, cp] {
        uint16_t largest = 0;
        const uint16_t want = reg16(*cp, bx);
        const uint16_t segment = allocate_memory(want, want, &largest);
        if (!segment) {
            set_reg16(*cp, bx, largest);
            return fail(error_memory);
        }
        set_reg16(*cp, ax, segment);
        return true;
    });
    row(0x49, [this, cp] {
        if (!free_memory(cp->segs[i386::seg_es].selector)) return fail(error_block);
        set_reg16(*cp, ax, 0x0001);
        return true;
    });
    row(0x4A, [this, cp] {
        uint16_t size = reg16(*cp, bx);
        const uint16_t error = resize_memory(cp->segs[i386::seg_es].selector, size);
        if (error == error_memory) set_reg16(*cp, bx, size);
        return error ? fail(error) : true;
    });

    // Programs.
    row(0x31, [this, cp] { return keep_resident(reg8(*cp, ax, false), reg16(*cp, dx)); });
    row(0x4B, [this] { return exec(); });
    row(0x4C, [this, cp] { return terminate(reg8(*cp, ax, false)); });
    row(0x00, [this] { return terminate(0); });
    row(0x4D, [this, cp] {
        set_reg16(*cp, ax, uint16_t(termination_type << 8 | return_code));
        return true;
    });
    for (uint8_t ah : {0x50, 0x51, 0x62})
        row(ah, [this, cp] {
            set_reg16(*cp, bx, current_psp);
            return true;
        });
    row(0x52, [this, cp] {
        check_memory_chain();
        set_reg16(*cp, bx, list_of_lists_offset);
        set_segment(*cp, i386::seg_es, stub_segment);
        cp->update_dispatch();
        return true;
    });
    row(0x55, [cp, this] {
        const uint32_t p = reg16(*cp, dx) * 16u;
        cp->write_linear16(p + 0x02, uint16_t(cp->regs[6]));
        cp->write_linear16(p + 0x16, current_psp);
        return true;
    });
    row(0x63, [cp] {
        set_reg8(*cp, ax, false, 0xFF);
        return false;
    });
    row(0x67, [] { return true; });

    // Drives, paths, file handles and directory search: their entries refuse
    // with error 1 (logged) until those services are plugged in.
    for (uint8_t ah : {0x0E, 0x19, 0x1B, 0x1C, 0x1F, 0x29, 0x32, 0x36, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
                       0x41, 0x42, 0x43, 0x45, 0x46, 0x47, 0x4E, 0x4F, 0x56, 0x57, 0x5A, 0x5B, 0x60})
        row(ah, m5);
}

// --- Character input ------------------------------------------------------------------------

bool dos_t::read_char(uint8_t ah) {
    i386::i386_t& c = cpu();
    const bool echo = ah == 0x01;
    if (key_available()) {
        const uint8_t key = take_key();
        set_reg8(c, ax, false, key);
        if (echo) output_char(key);
        if (key == 0x03 && ah != 0x07 && break_flag) call_break_handler();
        return true;
    }
    return start_wait([this] { return key_available() || release_waiters.load(std::memory_order_acquire); },
                      [this, echo](i386::register_file_t& saved) {
                          const uint8_t key = key_available() ? take_key() : 0;
                          saved.regs[0] = (saved.regs[0] & ~0xFFu) | key;
                          if (echo && key) output_char(key);
                          return true;
                      });
}

// Ctrl-C: a 16-bit far call to the INT 23h handler, returning into the INT
// 21h stub behind its custom opcode. The default handler ends the program.
void dos_t::call_break_handler() {
    i386::i386_t& c = cpu();
    const uint32_t handler = c.read_linear32(0x23 * 4);
    uint32_t sp = c.regs[4] & 0xFFFF;
    sp = (sp - 2) & 0xFFFF;
    c.write_linear16(c.segs[i386::seg_ss].base + sp, c.segs[i386::seg_cs].selector);
    sp = (sp - 2) & 0xFFFF;
    c.write_linear16(c.segs[i386::seg_ss].base + sp, uint16_t(c.eip));
    c.regs[4] = (c.regs[4] & 0xFFFF0000u) | sp;
    set_segment(c, i386::seg_cs, uint16_t(handler >> 16));
    c.eip = handler & 0xFFFF;
    c.update_dispatch();
    // The frame's carry write lands four bytes further up now.
    skip_carry = true;
}

// Takes the keys there are into a line being typed, echoing them; true at
// Enter. Backspace takes one back; a key past the capacity rings the bell.
bool dos_t::edit_line(line_input_t& line) {
    while (key_available()) {
        const bool was_extended = pending_scan_code != 0;
        const uint8_t key = take_key();
        if (was_extended || (key == 0 && pending_scan_code)) continue; // function keys are ignored
        if (key == 0x0D) {
            output_char(0x0D);
            return true;
        }
        if (key == 0x08) {
            if (!line.text.empty()) {
                line.text.pop_back();
                output_char(0x08);
                output_char(' ');
                output_char(0x08);
            }
            continue;
        }
        if (line.text.size() + 1 >= line.capacity) {
            output_char(0x07);
            continue;
        }
        line.text.push_back(char(key));
        output_char(key);
    }
    return false;
}

// AH=0Ah: keys are echoed and gathered into DS:DX (capacity byte, count
// byte, characters, 0Dh) until Enter; Backspace takes one back.
bool dos_t::buffered_input() {
    i386::i386_t& c = cpu();
    const uint32_t buffer = c.segs[i386::seg_ds].base + reg16(c, dx);
    auto line = std::make_shared<line_input_t>();
    line->capacity = c.read_linear8(buffer);
    if (line->capacity == 0) return true;
    auto step = [this, line, buffer] {
        if (!edit_line(*line)) return false;
        i386::i386_t& cc = cpu();
        const auto count = uint8_t(line->text.size());
        cc.write_linear(buffer + 2, reinterpret_cast<const uint8_t*>(line->text.data()), count);
        cc.write_linear8(buffer + 2 + count, 0x0D);
        cc.write_linear8(buffer + 1, count);
        return true;
    };
    if (step()) return true;
    return start_wait([this, step] { return step() || release_waiters.load(std::memory_order_acquire); }, nullptr);
}

// A read from the console device (AH=3Fh on a handle of the console). In
// cooked mode DOS reads a whole line as AH=0Ah does, ends it with CR LF and
// hands out as much as was asked; the rest is the next read's. In raw mode
// the keys come as they are typed, without echo, until the count is met.
bool dos_t::read_console(uint32_t address, uint16_t count, bool raw) {
    auto hand_out = [this, address, count](i386::register_file_t& registers) {
        const auto given = uint16_t(std::min<size_t>(count, console_line.size()));
        cpu().write_linear(address, reinterpret_cast<const uint8_t*>(console_line.data()), given);
        console_line.erase(0, given);
        registers.regs[0] = (registers.regs[0] & 0xFFFF0000u) | given;
        return true;
    };
    std::function<bool()> step;
    if (raw) {
        step = [this, count] {
            while (console_line.size() < count && key_available()) console_line.push_back(char(take_key()));
            return console_line.size() >= count;
        };
    } else if (console_line.empty()) {
        auto line = std::make_shared<line_input_t>();
        line->capacity = console_line_capacity;
        step = [this, line] {
            if (!edit_line(*line)) return false;
            output_char(0x0A);
            console_line = line->text + "\r\n";
            return true;
        };
    }
    if (!step || step()) {
        i386::register_file_t& registers = cpu();
        hand_out(registers);
        return true;
    }
    return start_wait([this, step] { return step() || release_waiters.load(std::memory_order_acquire); },
                      [hand_out](i386::register_file_t& registers) { return hand_out(registers); });
}

// --- Date and time --------------------------------------------------------------------------

bool dos_t::get_date() {
    i386::i386_t& c = cpu();
    // The BIOS clock passed midnight since the last look: one day more.
    if (owner->bios && owner->bios->read_bda8(bios_t::bda_midnight)) {
        owner->bios->write_bda8(bios_t::bda_midnight, 0);
        ++date_offset_days;
    }
    const std::chrono::sys_days day{std::chrono::days(start_days + date_offset_days)};
    const std::chrono::year_month_day date{day};
    const std::chrono::weekday weekday{day};
    set_reg8(c, ax, false, uint8_t(weekday.c_encoding()));
    set_reg16(c, cx, uint16_t(int(date.year())));
    set_reg8(c, dx, true, uint8_t(unsigned(date.month())));
    set_reg8(c, dx, false, uint8_t(unsigned(date.day())));
    return true;
}

bool dos_t::set_date() {
    i386::i386_t& c = cpu();
    const int year = reg16(c, cx);
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(reg8(c, dx, true)),
                                           std::chrono::day(reg8(c, dx, false))};
    if (year < 1980 || year > 2099 || !date.ok()) {
        set_reg8(c, ax, false, 0xFF);
        return true;
    }
    date_offset_days = int32_t(std::chrono::sys_days(date).time_since_epoch().count()) - start_days;
    set_reg8(c, ax, false, 0x00);
    return true;
}

// The time of day is the BIOS tick count, as DOS keeps it; the tick count
// moves with emulated time.
bool dos_t::get_time() {
    i386::i386_t& c = cpu();
    uint32_t ticks = 0;
    if (owner->bios)
        ticks = uint32_t(owner->bios->read_bda16(bios_t::bda_ticks)) |
                uint32_t(owner->bios->read_bda16(bios_t::bda_ticks + 2)) << 16;
    // The tick count of a second is rounded down, so the second is rounded up.
    const uint32_t seconds = uint32_t((uint64_t(ticks) * 1000 + 18205) / 18206) % 86400;
    set_reg8(c, cx, true, uint8_t(seconds / 3600));
    set_reg8(c, cx, false, uint8_t(seconds / 60 % 60));
    set_reg8(c, dx, true, uint8_t(seconds % 60));
    set_reg8(c, dx, false, 0);
    return true;
}

bool dos_t::set_time() {
    i386::i386_t& c = cpu();
    const uint8_t hour = reg8(c, cx, true), minute = reg8(c, cx, false), second = reg8(c, dx, true),
                  hundredths = reg8(c, dx, false);
    if (hour > 23 || minute > 59 || second > 59 || hundredths > 99) {
        set_reg8(c, ax, false, 0xFF);
        return true;
    }
    const uint32_t ticks = bios_t::ticks_of_day(hour, minute, second);
    if (owner->bios) {
        owner->bios->write_bda16(bios_t::bda_ticks, uint16_t(ticks));
        owner->bios->write_bda16(bios_t::bda_ticks + 2, uint16_t(ticks >> 16));
    }
    set_reg8(c, ax, false, 0x00);
    return true;
}

// --- Character devices through handles ------------------------------------------------------

// The device words of the five standard handles: CON (input, output,
// special), CON, CON, AUX, PRN.
static constexpr uint16_t standard_device_words[5] = {0x80D3, 0x80D3, 0x80D3, 0x80C0, 0xA8C0};

bool dos_t::ioctl() {
    i386::i386_t& c = cpu();
    const uint8_t al = reg8(c, ax, false);
    const uint16_t handle = reg16(c, bx);
    switch (dos_ioctl_kind(al)) {
    case dos_ioctl_kind_t::handle:
        if (handle >= 64) return fail(error_handle);
        if (handle >= 5) return not_supported();
        if (al == 0x00) set_reg16(c, dx, uint16_t(standard_device_words[handle] | (handle <= 2 && console_raw ? 0x20 : 0)));
        // Handles 0-2 are CON: its raw (binary) bit is the device's, shared by
        // the three. Setting a device word with DH not zero is refused.
        if (al == 0x01) {
            if (reg8(c, dx, true) != 0) return fail(error_function);
            if (handle <= 2) console_raw = (reg8(c, dx, false) & 0x20) != 0;
        }
        if (al == 0x06) set_reg8(c, ax, false, handle == 0 ? (key_available() ? 0xFF : 0x00) : 0xFF);
        if (al == 0x07) set_reg8(c, ax, false, 0xFF);
        return true;
    case dos_ioctl_kind_t::drive: return not_supported();
    case dos_ioctl_kind_t::other: break;
    }
    return unknown_subfunction(true);
}

// AH=40h on the standard devices: CON writes to the console, AUX and PRN
// take everything; files are for the handle services.
bool dos_t::write_handle() {
    i386::i386_t& c = cpu();
    const uint16_t handle = reg16(c, bx);
    const uint16_t count = reg16(c, cx);
    if (handle >= 64) return fail(error_handle);
    if (handle >= 5) return not_supported();
    if (handle <= 2) {
        const uint32_t base = c.segs[i386::seg_ds].base;
        const uint16_t offset = reg16(c, dx);
        for (uint32_t i = 0; i < count; ++i)
            output_char(c.read_linear8(base + uint16_t(offset + i)));
    }
    set_reg16(c, ax, count);
    return true;
}

// The CPU's state as text for diagnosis: the line of one instruction, the
// register line of a register file, the entries of the instruction history
// and the listing of all code the profile saw executed ("visited.asm").
//
// These run between runs (the fatal-error report, the end of the run loop)
// and from the instruction trace, so they never disturb the guest: guest
// memory is read only from plain RAM (paged model) or committed pages (flat
// model), without device callbacks and without recording a fault; other bytes
// read as 0. The only change they make to the object is filling TLB entries.
#include <algorithm>
#include <cstring>

#include "i386/disasm.h"
#include "i386/i386.h"
#include "qel/file.h"

namespace i386 {

namespace {

// Width of an instruction line up to its hit count.
constexpr size_t hits_column = 50;
// The instruction bytes one line shows, and the bytes decoded.
constexpr uint32_t shown_bytes = 8;
constexpr uint32_t decoded_bytes = 16;
// The listing covers the EIPs the profile can count.
constexpr uint32_t listing_end = i386_t::profile_counter_count;

// Guest bytes at a linear address, 0 where the page is not plain memory.
void peek_guest(i386_t& cpu, uint32_t address, uint8_t* out, uint32_t count) {
    std::memset(out, 0, count);
    if (!cpu.flat) {
        // Handler pages (devices, unmapped memory) and pages that are not
        // present are skipped: no callback, no page fault.
        cpu.read_linear(out, address, count, true);
        return;
    }
    uint32_t done = 0;
    while (done < count) {
        const uint32_t a = address + done;
        const uint32_t chunk = std::min(guest_page_size - (a & guest_page_mask), count - done);
        if (cpu.flat_committed[a >> 12]) std::memcpy(out + done, cpu.flat_window + a, chunk);
        done += chunk;
    }
}

// 32-bit code: protected mode, not virtual-8086, CS.D set.
bool is_code32(const register_file_t& r) {
    return (r.cr[0] & cr0_pe) && !(r.eflags & eflags_vm) && (r.segs[seg_cs].descriptor_high & (1u << 22));
}

// EFLAGS of a register file for the flags text.
uint32_t flags_image(const register_file_t& r) {
    return (uint32_t(r.flags_of) << 11) | (r.flags_df == -1 ? 0x400u : 0u) | (r.flags_lahf & 0xD5u) |
           r.eflags;
}

} // namespace

qel::string_t i386_format_flags(uint32_t eflags) {
    qel::string_t text;
    text += (eflags & (1u << 17)) ? 'V' : '-';
    text += (eflags & (1u << 16)) ? 'R' : '-';
    text += (eflags & (1u << 14)) ? 'N' : '-';
    text += static_cast<char>('0' + ((eflags >> 12) & 3));
    static constexpr struct {
        uint32_t bit;
        char letter;
    } low_flags[] = {{11, 'O'}, {10, 'D'}, {9, 'I'}, {7, 'S'}, {6, 'Z'}, {4, 'A'}, {2, 'P'}, {0, 'C'}};
    for (const auto& f : low_flags)
        text += (eflags & (1u << f.bit)) ? f.letter : '-';
    return text;
}

qel::string_t i386_t::disassemble_at(uint32_t& address, unsigned code_size) {
    const uint32_t a = address;
    qel::string_t line;
    line.append_hex(a, 8);
    line += ": ";
    uint8_t bytes[decoded_bytes];
    peek_guest(*this, a, bytes, decoded_bytes);
    safe_buffer_t reader(bytes, decoded_bytes);
    const bool code32 = code_size == 32;
    qel::string_t text;
    try {
        text = i386_disassemble(reader, code32 ? a : a & 0xFFFF, code32 ? disasm_code32 : disasm_code16);
    } catch (const qel::safe_buffer_error_t&) {
        // Longer than the bytes read: a listing goes on with the next byte.
        line += "(error)";
        address = a + 1;
        return line;
    }
    const uint32_t length = std::max<uint32_t>(1, static_cast<uint32_t>(reader.position));
    for (uint32_t i = 0; i < shown_bytes; ++i) {
        if (i < length)
            line.appendf("%02x", bytes[i]);
        else
            line += "  ";
    }
    line += ' ';
    line += text;
    if (a < profile_counts.size() && (profile_counts[a] >> 1) != 0) {
        if (line.size() < hits_column) line.append(hits_column - line.size(), ' ');
        line.appendf("[%d hits]", static_cast<int>(profile_counts[a] >> 1));
    }
    address = a + length;
    return line;
}

qel::string_t i386_t::format_registers(const register_file_t& r, uint32_t eip) {
    const bool code32 = is_code32(r);
    const uint32_t linear = r.segs[seg_cs].base + (code32 ? eip : eip & 0xFFFF);
    // The instruction's first two bytes choose the register set shown.
    uint8_t opcode[2];
    peek_guest(*this, linear, opcode, 2);
    qel::string_t line;
    if (opcode[0] >= 0xD8 && opcode[0] <= 0xDF) {
        line.appendf("  CW=%04X SW=%04X", r.fpu_control, r.fpu_status | (uint32_t(r.fpu_top) << 11));
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned p = (r.fpu_top + i) & 7;
            if (r.fpu_valid & (1u << p))
                line.appendf(" ST%d=%+13.8g", i, r.fpu_regs[p]);
            else
                line.append(18, ' ');
        }
        line += ' ';
    } else if (opcode[0] == 0x0F && ((opcode[1] >= 0x60 && opcode[1] <= 0x7F) || opcode[1] >= 0xD0)) {
        line += "  ";
        for (unsigned i = 0; i < 8; ++i) {
            uint64_t cell;
            std::memcpy(&cell, &r.fpu_regs[i], 8);
            line.appendf(" MM%u=%08X%08X", i, static_cast<uint32_t>(cell >> 32), static_cast<uint32_t>(cell));
        }
        line += ' ';
    } else {
        const qel::string_t flags = i386_format_flags(flags_image(r));
        line.appendf("EAX=%08X EBX=%08X ECX=%08X EDX=%08X ESI=%08X EDI=%08X EBP=%08X ESP=%04X:%08X FLAGS=%s "
                     "DS=%04X ES=%04X FS=%04X GS=%04X %04X:",
                     r.regs[0], r.regs[3], r.regs[1], r.regs[2], r.regs[6], r.regs[7], r.regs[5],
                     r.segs[seg_ss].selector, r.regs[4], flags.c_str(), r.segs[seg_ds].selector,
                     r.segs[seg_es].selector, r.segs[seg_fs].selector, r.segs[seg_gs].selector,
                     r.segs[seg_cs].selector);
    }
    uint32_t a = linear;
    line += disassemble_at(a, code32 ? 32 : 16);
    line += '\n';
    return line;
}

qel::string_t i386_t::format_history_entry(uint32_t n) {
    const size_t snapshots = history_snapshots.size();
    if (snapshots > 0 && n < snapshots) {
        const register_file_t& record = history_snapshots[(history_next - n - 1) & (snapshots - 1)];
        return format_registers(record, record.eip);
    }
    const size_t records = history_eips.size();
    if (records > 0 && n < records) {
        const uint32_t r = history_eips[(history_next - n - 1) & (records - 1)];
        // The record is used as a linear address: CS base is not added.
        uint32_t a = r & 0x7FFFFFFFu;
        qel::string_t line = disassemble_at(a, (r & 0x80000000u) ? 32 : 16);
        line += '\n';
        return line;
    }
    return {};
}

void i386_t::write_visited_listing(qel::file_interface_t& file) {
    const uint32_t end = static_cast<uint32_t>(std::min<size_t>(profile_counts.size(), listing_end));
    const uint32_t* counters = profile_counts.data();
    uint32_t i = 0;
    while (i < end) {
        // A run starts at the next counted EIP and keeps its code size.
        i = static_cast<uint32_t>(
            std::find_if(counters + i, counters + end, [](uint32_t c) { return c != 0; }) - counters);
        if (i >= end) break;
        const uint32_t size_bit = counters[i] & 1;
        const unsigned code_size = size_bit ? 32 : 16;
        // Each index is both the EIP the profile counted and the linear
        // address the bytes come from, so code with CS base 0 lists right.
        while (i < end && counters[i] != 0 && (counters[i] & 1) == size_bit) {
            const qel::string_t line = disassemble_at(i, code_size);
            file.write(line.data(), static_cast<uint32_t>(line.size()));
            file.write("\n", 1);
        }
        file.write("--\n", 3);
    }
}

} // namespace i386

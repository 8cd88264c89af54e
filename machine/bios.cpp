// The BIOS ROM, vector table, data area and the services of INT 08h, 15h and 1Ah.
#include "machine/bios.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "machine/system.h"

namespace {

constexpr uint8_t custom_opcode[2] = {0x0F, 0x0B};
constexpr uint8_t op_iret = 0xCF;
constexpr uint8_t op_retf = 0xCB;
constexpr uint16_t flag_cf = 0x0001;
constexpr uint16_t config_table = 0xF000;
constexpr uint8_t config_table_bytes[10] = {0x08, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The address is masked to 64 KB, so any linear address in the mapped range indexes the ROM block
// by its offset from F0000h.
uint8_t rom_byte(i386::io_handler_t* record, uint32_t address) {
    return static_cast<bios_t*>(record->context)->rom[address & 0xFFFF];
}
uint8_t rom_read8(i386::io_handler_t* record, uint32_t address) {
    return rom_byte(record, address);
}
// Wider reads are built little-endian from single bytes: a 16-bit read at F1234h returns
// rom[1235h] << 8 | rom[1234h].
uint16_t rom_read16(i386::io_handler_t* record, uint32_t address) {
    return uint16_t(rom_byte(record, address) | rom_byte(record, address + 1) << 8);
}
uint32_t rom_read32(i386::io_handler_t* record, uint32_t address) {
    return uint32_t(rom_read16(record, address)) | uint32_t(rom_read16(record, address + 2)) << 16;
}
// The ROM ignores writes.
void rom_write8(i386::io_handler_t*, uint32_t, uint8_t) {}
void rom_write16(i386::io_handler_t*, uint32_t, uint16_t) {}
void rom_write32(i386::io_handler_t*, uint32_t, uint32_t) {}

// When localtime_r fails the result is 0, so the tick count starts at midnight.
uint32_t local_ticks_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    return bios_t::ticks_of_day(uint32_t(local.tm_hour), uint32_t(local.tm_min), uint32_t(local.tm_sec));
}

} // namespace

// rom must be allocated before build_stubs and init_bda write through it. map_rom comes after the
// direct writes into rom[], which never pass through the read-only handler. The destructor
// unregisters the same five services.
bios_t::bios_t(system_t* owner_) : component_t(owner_) {
    log = owner->get_log_type("bios");
    keyboard_log = owner->get_log_type("keyboard");
    rom = cpu().allocate_linear_memory(rom_base, rom_size);
    build_stubs();
    init_bda();
    for (uint32_t i = 0; i < sizeof config_table_bytes; ++i)
        rom[config_table + i] = config_table_bytes[i];
    rom[0xC000] = owner->config.tandy ? 0x21 : 0x00;
    rom[0xFFFE] = 0xFF;
    map_rom();
    owner->register_service(0x08, [this] { int08(); });
    owner->register_service(0x15, [this] { int15(); });
    owner->register_service(0x1A, [this] { int1a(); });
    owner->register_service(0x09, [this] { int09(); });
    owner->register_service(0x16, [this] { int16(); });
}

bios_t::~bios_t() {
    for (uint16_t n : {0x08, 0x09, 0x15, 0x16, 0x1A})
        owner->unregister_service(n);
}

i386::i386_t& bios_t::cpu() {
    return *owner->cpu;
}

// Example: 12:00:00 is 43200 s, and 43200 x 18206 / 1000 = 786499 ticks. The largest input,
// 23:59:59, gives 1572980, below ticks_per_day, and the product stays inside 32 bits.
uint32_t bios_t::ticks_of_day(uint32_t hours, uint32_t minutes, uint32_t seconds) {
    return (hours * 3600 + minutes * 60 + seconds) * 18206 / 1000;
}

// One 16-byte stub per vector 00h-80h, plus 8Eh and AFh. The user tick's
// stub (vector 1Ch) is a bare IRET for programs to hook.
void bios_t::build_stubs() {
    // A stub sits at offset vector x 16. Its bytes are the two-byte custom opcode, the vector
    // number, a zero, and then the return: RETF for vectors 25h and 26h, IRET for every other
    // vector.
    auto stub = [this](uint32_t vector) {
        uint8_t* s = rom + vector * 16;
        s[0] = custom_opcode[0];
        s[1] = custom_opcode[1];
        s[2] = uint8_t(vector);
        s[3] = 0;
        s[4] = (vector == 0x25 || vector == 0x26) ? op_retf : op_iret;
    };
    for (uint32_t v = 0; v <= 0x80; ++v)
        stub(v);
    // Stubs 00h-80h fill offsets 000h-80Fh; these two land at 8E0h and AF0h, matching the vectors
    // written below.
    stub(0x8E);
    stub(0xAF);
    // Overwriting the stub leaves the vector pointing at a plain IRET. call_user_tick compares the
    // vector against this address to tell whether a program has hooked it.
    uint8_t* user_tick = rom + 0x1C * 16;
    user_tick[0] = op_iret;
    user_tick[1] = user_tick[2] = user_tick[3] = user_tick[4] = 0;

    i386::i386_t& c = cpu();
    // A vector is the offset word, then the segment word.
    for (uint32_t v = 0; v <= 0x80; ++v)
        c.write_linear32(v * 4, v * 16 | 0xF0000000u);
    // Vectors 81h-FFh all share stub 80h's address. Vectors B0h-BFh are then overwritten with
    // zero.
    const uint32_t catch_all = c.read_linear32(0x80 * 4);
    for (uint32_t v = 0x81; v <= 0xFF; ++v)
        c.write_linear32(v * 4, catch_all);
    for (uint32_t v = 0xB0; v <= 0xBF; ++v)
        c.write_linear32(v * 4, 0);
    c.write_linear32(0x8E * 4, 0xF00008E0u);
    c.write_linear32(0xAF * 4, 0xF0000AF0u);
}

void bios_t::init_bda() {
    // The area is zeroed first so every field not set here reads 0. Head and tail equal at 1Eh
    // mean an empty buffer, and start and end bound it to 1Eh-3Dh, sixteen key words.
    cpu().fill_linear(bda_base, 0, 0x100);
    write_bda16(bda_equipment, 0x1029);
    write_bda16(bda_memory_kb, 640);
    write_bda16(bda_key_head, 0x1E);
    write_bda16(bda_key_tail, 0x1E);
    const uint32_t ticks = local_ticks_now();
    // The 32-bit count is stored as a low word at 6Ch and a high word at 6Eh, the same split int08
    // reads back.
    write_bda16(bda_ticks, uint16_t(ticks));
    write_bda16(bda_ticks + 2, uint16_t(ticks >> 16));
    write_bda16(bda_key_start, 0x1E);
    write_bda16(bda_key_end, 0x3E);
    write_bda16(bda_key_status3, 0x0010);
}

void bios_t::map_rom() {
    i386::io_handler_t callbacks;
    callbacks.read8 = rom_read8;
    callbacks.read16 = rom_read16;
    callbacks.read32 = rom_read32;
    callbacks.write8 = rom_write8;
    callbacks.write16 = rom_write16;
    callbacks.write32 = rom_write32;
    rom_record = owner->claim_handler(this, callbacks);
    // Only the fifteen pages above the first go through the handler, so their writes are dropped.
    // The stub page stays ordinary RAM.
    cpu().map_mmio(rom_base + 0x1000, rom_size - 0x1000, rom_record);
}

uint8_t bios_t::read_bda8(uint16_t offset) {
    return cpu().read_linear8(bda_base + offset);
}
uint16_t bios_t::read_bda16(uint16_t offset) {
    return cpu().read_linear16(bda_base + offset);
}
void bios_t::write_bda8(uint16_t offset, uint8_t value) {
    cpu().write_linear8(bda_base + offset, value);
}
void bios_t::write_bda16(uint16_t offset, uint16_t value) {
    cpu().write_linear16(bda_base + offset, value);
}

void bios_t::set_stacked_flag(uint16_t bit, bool value) {
    i386::i386_t& c = cpu();
    // The stub's frame holds IP, CS and FLAGS, so FLAGS sits at SP+4 within the 16-bit stack.
    // Example: SP=FFFCh puts FLAGS at offset 0000h. The change takes effect when the stub's IRET
    // pops the frame.
    const uint32_t address = c.segs[i386::seg_ss].base + ((c.regs[4] + 4) & 0xFFFF);
    const uint16_t flags = c.read_linear16(address);
    c.write_linear16(address, value ? uint16_t(flags | bit) : uint16_t(flags & ~bit));
}

void bios_t::not_supported(const char* service) {
    i386::i386_t& c = cpu();
    const uint8_t ah = uint8_t(c.regs[0] >> 8);
    if (log->level >= 1) owner->printf("Unsupported %s function AH=%02Xh\n", service, ah);
    // Only AH changes: the rest of EAX is kept and AH becomes 86h.
    c.regs[0] = (c.regs[0] & ~0xFF00u) | 0x8600u;
    set_stacked_flag(flag_cf, true);
}

// The timer tick: one more tick of the time of day, which starts again at
// midnight with the flag set; then the end of IRQ 0, and the user tick
// (INT 1Ch) when a program has hooked it: its frame returns to the IRET of
// this stub.
void bios_t::int08() {
    uint32_t ticks = uint32_t(read_bda16(bda_ticks)) | uint32_t(read_bda16(bda_ticks + 2)) << 16;
    // When the count reaches ticks_per_day, it restarts at 0 and the midnight flag is set for
    // int1a to report.
    if (++ticks >= ticks_per_day) {
        ticks = 0;
        write_bda8(bda_midnight, 1);
    }
    write_bda16(bda_ticks, uint16_t(ticks));
    write_bda16(bda_ticks + 2, uint16_t(ticks >> 16));
    // IRQ 0 is acknowledged only on a machine that has interrupt controllers.
    if (owner->pic) owner->pic->clear_irq(0);
    call_user_tick();
}

void bios_t::call_user_tick() {
    i386::i386_t& c = cpu();
    const uint32_t hook = c.read_linear32(0x1C * 4);
    if (hook == (0xF0000000u | 0x1C0u)) return; // our own bare IRET
    uint32_t sp = c.regs[4];
    // The pushes follow INT's order on a 16-bit stack that wraps within SS, and only SP's low word
    // is updated.
    auto push = [&c, &sp](uint16_t value) {
        sp = (sp - 2) & 0xFFFF;
        c.write_linear16(c.segs[i386::seg_ss].base + sp, value);
    };
    push(uint16_t(c.assemble_eflags()));
    push(c.segs[i386::seg_cs].selector);
    push(uint16_t(c.eip));
    c.regs[4] = (c.regs[4] & ~0xFFFFu) | sp;
    // As INT does, IF and TF are cleared before jumping to the hook's real-mode segment:offset.
    c.eflags &= ~(i386::eflags_if | i386::eflags_tf);
    c.segs[i386::seg_cs].selector = uint16_t(hook >> 16);
    c.segs[i386::seg_cs].base = (hook >> 16) * 16;
    c.eip = hook & 0xFFFF;
}

void bios_t::int15() {
    i386::i386_t& c = cpu();
    uint32_t* r = c.regs;
    auto set_ah = [r](uint8_t v) { r[0] = (r[0] & ~0xFF00u) | uint32_t(v) << 8; };
    auto set16 = [r](int i, uint32_t v) { r[i] = (r[i] & ~0xFFFFu) | (v & 0xFFFF); };
    // CF is cleared in the frame up front, so only the failing cases below set it.
    set_stacked_flag(flag_cf, false);
    switch (uint8_t(r[0] >> 8)) {
    case 0x84: {
        host_joystick_state_t joy;
        owner->host->get_joystick(joy);
        const uint16_t dx = uint16_t(r[2]);
        if (dx == 0) {
            // Buttons are inverted into AL's high nibble, so a pressed button reads 0. Example:
            // buttons = 1 gives AL = E0h.
            r[0] = (r[0] & ~0xFFu) | (uint8_t(~joy.buttons << 4) & 0xF0);
        } else if (dx == 1) {
            // An axis of -1.0 gives 0, 0.0 gives 128 and 1.0 gives 255. Axes 0-3 go to AX, BX, CX
            // and DX in that order.
            auto axis = [&joy](int i) { return uint32_t(std::floor(joy.axes[i] * 127.5f + 128.0f)); };
            set16(0, axis(0));
            set16(3, axis(1));
            set16(1, axis(2));
            set16(2, axis(3));
        } else {
            set_ah(0x80);
            set_stacked_flag(flag_cf, true);
        }
        break;
    }
    // The wait function is answered as failed: AH=80h with CF set.
    case 0x86:
        set_ah(0x80);
        set_stacked_flag(flag_cf, true);
        break;
    case 0x87: {
        // The table is at ES:SI. Source and destination are the 24-bit bases at offsets 12h and
        // 1Ah. CX counts words, so CX=8000h moves 64 KB and CX=0 moves nothing.
        const uint32_t table = c.segs[i386::seg_es].selector * 16u + uint16_t(r[6]);
        const uint32_t source = c.read_linear32(table + 0x12) & 0xFFFFFF;
        const uint32_t destination = c.read_linear32(table + 0x1A) & 0xFFFFFF;
        std::vector<uint8_t> buffer(uint32_t(uint16_t(r[1])) * 2);
        if (!buffer.empty()) {
            c.read_linear(buffer.data(), source, uint32_t(buffer.size()));
            c.write_linear(destination, buffer.data(), uint32_t(buffer.size()));
        }
        set_ah(0);
        break;
    }
    case 0x88: {
        // Extended memory the expanded-memory pool does not own: a memory
        // manager hides its pages from this call, so nothing is used twice.
        uint32_t kb = c.ram_size > ems_t::pool_base ? (c.ram_size - ems_t::pool_base) / 1024 : 0;
        if (owner->ems) kb -= std::min(kb, owner->ems->page_count * (ems_t::page_size / 1024));
        // AX holds at most FFFFh KB, so larger sizes are clamped.
        set16(0, std::min<uint32_t>(kb, 0xFFFF));
        break;
    }
    case 0xBF: set_stacked_flag(flag_cf, true); break;
    case 0xC0:
        // ES:BX is pointed at the configuration table at F000:F000h.
        c.segs[i386::seg_es].selector = 0xF000;
        c.segs[i386::seg_es].base = rom_base;
        set16(3, config_table);
        break;
    default: not_supported("INT 15h");
    }
}

// Time of day. Interrupts are enabled first so a pending tick is taken before
// the stub returns.
void bios_t::int1a() {
    i386::i386_t& c = cpu();
    uint32_t* r = c.regs;
    c.eflags |= i386::eflags_if;
    switch (uint8_t(r[0] >> 8)) {
    case 0x00:
        // CX gets the high word, DX the low word and AL the midnight flag.
        r[1] = (r[1] & ~0xFFFFu) | read_bda16(bda_ticks + 2);
        r[2] = (r[2] & ~0xFFFFu) | read_bda16(bda_ticks);
        r[0] = (r[0] & ~0xFFu) | read_bda8(bda_midnight);
        // Reading the time reports a past midnight once, as a PC BIOS does.
        write_bda8(bda_midnight, 0);
        break;
    // Function B1h returns with the registers unchanged.
    case 0xB1: break;
    default: not_supported("INT 1Ah");
    }
}

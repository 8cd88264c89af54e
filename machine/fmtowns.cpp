// The FM Towns machine's construction, its BIOS work area and interrupt stubs,
// and the program launch through RUN386.EXE (the BIOS services are in
// fmtowns_bios.cpp and fmtowns_bios_sound.cpp).
#include "machine/fmtowns.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "audio/fm.h"
#include "audio/rf5c68.h"
#include "filesystem/collection.h"
#include "filesystem/diskpath.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/vpath.h"

namespace {

// The work area's first 32 bytes: the BIOS's name, date and the two tags the
// extender looks for (the literal's own terminator is not copied).
constexpr char work_area_header[] = "Vc1L23A\0"
                                    "90/09/21"
                                    "towns\0\0\0"
                                    "tbios\0\0\0";
static_assert(sizeof work_area_header == 33);

constexpr uint8_t opcode_custom[2] = {0x0F, 0x0B};
constexpr uint8_t opcode_retf = 0xCB;

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

// The interrupt stub of vector v (32 bytes). Outside the interrupt
// controllers' vectors it is the service and an IRET. For an IRQ vector the
// BIOS service points DS:BX at the IRQ's callback record; the stub calls the
// record's far pointer, then sends the non-specific end of interrupt to the
// slave (IRQ 8-15) and to the master.
std::array<uint8_t, 32> interrupt_stub(uint8_t v) {
    std::array<uint8_t, 32> s{};
    size_t n = 0;
    auto emit = [&](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            s[n++] = b;
    };
    const uint16_t service = uint16_t(0x0E00 + v);
    const bool irq = v >= 0x40 && v <= 0x4F;
    if (irq) emit({0x60, 0x1E}); // PUSHA, PUSH DS
    emit({opcode_custom[0], opcode_custom[1], uint8_t(service), uint8_t(service >> 8)});
    if (irq) {
        emit({0xFF, 0x5F, 0x02, 0xFA, 0xB0, 0x20}); // CALL FAR [BX+2]; CLI; MOV AL,20h
        if (v < 0x48)
            emit({0x90, 0x90});
        else
            emit({0xE6, 0x10});         // OUT 10h,AL
        emit({0xE6, 0x00, 0x1F, 0x61}); // OUT 00h,AL; POP DS; POPA
    }
    emit({0xCF}); // IRET
    return s;
}

} // namespace

fmtowns_t::fmtowns_t(system_t& system_)
    : video_device_t(*system_.video_services, *system_.video_output), machine(system_) {
    // 1. The base registered the object as the output's device.
    fmtowns_log = machine.get_log_type("fmtowns");
    stdout_log = machine.get_log_type("stdout");
    // 2-4. CMOS, IRQ pointers, video RAM, display and sound state start as
    //      the members say; the volumes start at full.
    vram.assign(vram_size, 0);
    for (auto& pair : volumes)
        pair = {0x7F, 0x7F};
    i386::i386_t& cpu = *machine.cpu;
    if (!machine.dos) throw qel::string_exception_t("The FM Towns machine needs DOS");
    // 5. Guest RAM in KB, where the extender reads it.
    cpu.write_linear16(0x4F3, uint16_t(cpu.ram_size / 1024));
    // 6. The FM Towns has RAM where a PC has its adapters and ROM. The ROM's
    //    bytes are carried over, so code that still points into it (the PC
    //    BIOS stubs DOS chained to) keeps working. A machine given less RAM
    //    than the range maps what it has and keeps the PC layout above.
    const uint32_t mapped =
        cpu.ram_size <= 0xA0000 ? 0 : std::min<uint32_t>(0x60000, (cpu.ram_size - 0xA0000) & ~0xFFFu);
    if (mapped) {
        std::vector<uint8_t> rom(0x10000);
        cpu.read_linear(rom.data(), 0xF0000, uint32_t(rom.size()));
        cpu.map_ram(0xA0000, mapped, 0xA0000);
        if (mapped == 0x60000) cpu.write_linear(0xF0000, rom.data(), uint32_t(rom.size()));
    }
    // 7. The work area in DOS memory; the extender finds it through CMOS.
    work_segment = machine.dos->allocate_memory(work_area_paragraphs, work_area_paragraphs);
    if (!work_segment) throw qel::string_exception_t("No DOS memory for the FM Towns BIOS work area");
    work_area = uint32_t(work_segment) * 16;
    put32(&cmos[0x5C8], work_area);
    put32(&cmos[0x5CC], 0x3000);
    // 8, 9. The records and stubs, then the vectors the PC BIOS still serves.
    build_work_area();
    point_vectors();
    // 10. The sound interrupt follows the level of the FM status; the retrace
    //     and sound interrupts replay edges a slow guest missed.
    pic_t::chip_t& slave = machine.pic->chips[pic_t::slave];
    slave.level_mask |= uint8_t(1u << (sound_irq - 8));
    slave.replay_limit[retrace_irq - 8] = 8;
    slave.replay_limit[sound_irq - 8] = 8;
    // 11. The extender expects DOS 3.10.
    machine.dos->version_major = 3;
    machine.dos->version_minor = 10;
}

fmtowns_t::~fmtowns_t() {
    for (timers_t::id_t& id : fm_timer_ids) {
        if (id != timers_t::none) machine.timers.remove(id);
        id = timers_t::none;
    }
    cd_track_path.clear();
    cd_track_file.reset();
    key_fifo.clear();
    cd_parameters.clear();
    // The generators leave the mixer with their owners.
    ym2612.reset();
    rf5c68.reset();
    vram.clear();
    vram.shrink_to_fit();
}

void fmtowns_t::build_work_area() {
    std::vector<uint8_t> area(size_t(work_area_paragraphs) * 16, 0);
    std::memcpy(area.data(), work_area_header, 32);
    // The 32-bit BIOS's far-call entry points: record n calls service 0F00h + n.
    for (uint32_t n = 1; n <= 15; ++n) {
        uint8_t* r = &area[entry_records * n];
        put32(r, entry_records * n + 16);
        put16(r + 4, bios_selector);
        r[16] = opcode_custom[0];
        r[17] = opcode_custom[1];
        put16(r + 18, uint16_t(0x0F00 + n));
        r[20] = opcode_retf;
    }
    // Record 2's second entry point is its own RETF (54h = 40h + 20).
    put32(&area[entry_records * 2 + 8], 0x54);
    put16(&area[entry_records * 2 + 12], bios_selector);
    // The IRQ callback records: a far pointer at a RETF, until a program
    // installs its handler there.
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t offset = irq_records + 16 * i;
        uint8_t* r = &area[offset];
        put16(r, 0);
        put16(r + 2, uint16_t(offset + 8));
        put16(r + 4, work_segment);
        r[8] = opcode_retf;
        irq_callbacks[i] = offset << 16 | work_segment;
    }
    for (uint32_t v = 0; v < 256; ++v) {
        const std::array<uint8_t, 32> stub = interrupt_stub(uint8_t(v));
        std::memcpy(&area[interrupt_stubs + 32 * v], stub.data(), stub.size());
    }
    machine.cpu->write_linear(work_area, area.data(), uint32_t(area.size()));
}

// Only vectors still aimed at the PC BIOS ROM change: those DOS installed
// keep their handlers, and B0h-BFh (0000:0000) stay empty.
void fmtowns_t::point_vectors() {
    i386::i386_t& cpu = *machine.cpu;
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t vector = cpu.read_linear32(v * 4);
        if ((vector >> 16) != 0xF000) continue;
        cpu.write_linear32(v * 4, uint32_t(work_segment) << 16 | (interrupt_stubs + 32 * v));
    }
}

void fmtowns_t::int10(i386::i386_t& cpu) {
    const uint8_t function = uint8_t(cpu.regs[0] >> 8);
    if (function == 0x0E) {
        // DOS echoes its output on the "stdout" channel when that is on (the
        // headless runners); the character is printed once either way.
        const char ch = char(cpu.regs[0]);
        if (ch != 0 && stdout_log->level < 2) machine.printf("%c", ch);
        return;
    }
    if (!other_int10_noted && fmtowns_log->level >= 1) {
        machine.printf("FM Towns: INT 10h function %02Xh has no video BIOS to answer it\n", function);
        other_int10_noted = true;
    }
}

uint16_t fmtowns_t::launch(const qel::string_t& program, const qel::string_t& arguments,
                           const qel::string_t& directory, const dos_environment_t& environment) {
    filesystem_collection_t* files = machine.config.mounts;
    if (!files) throw qel::string_exception_t("The FM Towns launch needs the game's drives");
    qel::vpath_t path(program);
    path.make_absolute(files->current_directory());
    qel::string_t folder = path.directory();
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    qel::string_t candidate = folder + "RUN386.EXE";
    if (!files->exists(candidate)) {
        qel::vpath_t parent(folder + "..");
        parent.make_absolute(folder);
        qel::string_t parent_folder = parent;
        if (parent_folder.empty() || parent_folder.back() != '\\') parent_folder += '\\';
        candidate = parent_folder + "RUN386.EXE";
        const qel::string_t mounted = folder + "__LAUNCH\\RUN386.EXE";
        if (!files->exists(candidate) && files->exists(mounted)) {
            // A launch line before this one mounted it already.
            candidate = mounted;
        } else if (!files->exists(candidate)) {
            // The game's folder may be a host folder whose extender lies one
            // level up, outside the drive: that folder is mounted read-only
            // inside the program's folder.
            std::vector<filesystem_entry_t> listing;
            files->enumerate(path, listing, false);
            filesystem_base_t* holder =
                listing.empty() ? nullptr : files->find_filesystem(listing[0].filesystem_id);
            if (auto* host = dynamic_cast<filesystem_diskpath_t*>(holder)) {
                std::filesystem::path root = host->root;
                if (!root.has_filename()) root = root.parent_path();
                auto above = std::make_unique<filesystem_diskpath_t>(root.parent_path());
                if (above->exists("RUN386.EXE")) {
                    const qel::string_t mount_point = folder + "__LAUNCH";
                    files->mount(mount_point, std::move(above), mount_read_only, true);
                    candidate = mount_point + "\\RUN386.EXE";
                }
            }
        }
    }
    if (!files->exists(candidate))
        throw qel::file_error_t("The game's DOS extender (RUN386.EXE) was not found in the game's folder %s",
                                folder.c_str());
    qel::string_t tail = program;
    tail += ' ';
    tail += arguments;
    if (fmtowns_log->level >= 2) machine.printf("FM Towns: %s %s\n", candidate.c_str(), tail.c_str());
    return machine.dos->load_exe(candidate, tail, directory, environment);
}


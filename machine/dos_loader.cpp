// Program loading and termination: environment blocks, PSPs, MZ and COM
// images, exec of a child program and the return to its parent.
#include <algorithm>

#include "filesystem/collection.h"
#include "machine/dos.h"
#include "machine/system.h"
#include "qel/exception.h"

namespace {

constexpr uint64_t program_size_limit = 0x6400000; // 100 MiB

void set_segment(i386::i386_t& c, unsigned index, uint16_t selector) {
    c.segs[index].selector = selector;
    c.segs[index].base = uint32_t(selector) * 16;
}

} // namespace

// --- Environment blocks ---------------------------------------------------------------------

uint16_t dos_t::build_environment(const dos_environment_t& variables, const qel::string_t& program_path) {
    std::vector<uint8_t> block;
    for (const auto& [name, value] : variables) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back('=');
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(0);
    }
    block.push_back(0);
    block.push_back(1);
    block.push_back(0);
    block.insert(block.end(), program_path.begin(), program_path.end());
    block.push_back(0);
    // Room for the bytes above, rounded up: a block of exactly the
    // variables' size would leave the program path's terminator outside it.
    const uint32_t paragraphs = uint32_t(block.size() + 15) / 16;
    if (paragraphs > 0x1000) throw qel::file_error_t("Out of memory attempting to allocate %Xh bytes", paragraphs * 16);
    const uint16_t segment = allocate_memory(uint16_t(paragraphs), 0);
    if (!segment) throw qel::file_error_t("Out of memory attempting to allocate %Xh bytes", paragraphs * 16);
    cpu().write_linear(segment * 16u, block.data(), uint32_t(block.size()));
    return segment;
}

uint16_t dos_t::copy_environment(uint16_t segment, const qel::string_t& program_path) {
    dos_environment_t variables;
    i386::i386_t& c = cpu();
    const uint32_t base = segment * 16u;
    uint32_t offset = 0;
    // At most 32 KB of variables, the most DOS allows.
    while (offset < 0x8000) {
        qel::string_t text;
        while (offset < 0x8000) {
            const uint8_t ch = c.read_linear8(base + offset++);
            if (!ch) break;
            text += char(ch);
        }
        if (text.empty()) break;
        const size_t equals = text.find('=');
        if (equals == qel::string_t::npos) continue;
        variables[qel::string_t(text.substr(0, int32_t(equals)))] = text.substr(int32_t(equals + 1));
    }
    return build_environment(variables, program_path);
}

// --- Loading ------------------------------------------------------------------------------

uint16_t dos_t::load_exe(const qel::string_t& path, const qel::string_t& tail, const qel::string_t& directory,
                         const dos_environment_t& environment) {
    // A previous program still waiting for the machine to stop lets go.
    drop_task();
    if (!directory.empty()) {
        const qel::string_t dir = resolve_path(directory);
        const char drive = char(std::toupper(static_cast<unsigned char>(dir[0])));
        if (drive < 'A' || drive > 'D' || (files && !files->is_directory(dir)))
            throw qel::file_error_t("Invalid current directory");
        current_directories[drive - 'A'] = dir;
        current_drive = drive;
    }
    const qel::string_t full = resolve_path(path);
    std::vector<uint8_t> file;
    if (files) file = files->load_file(full, program_size_limit);
    if (file.empty()) throw qel::file_error_t("Failed to open EXE file %s", full);
    const uint16_t environment_segment = build_environment(environment, full);
    return load_image(file, tail, environment_segment, 0, 0);
}

uint16_t dos_t::load_image(const std::vector<uint8_t>& file, const qel::string_t& tail, uint16_t environment_segment,
                           uint32_t fcb1, uint32_t fcb2) {
    i386::i386_t& c = cpu();
    const dos_image_t image = parse_dos_image(file);
    const uint16_t psp = allocate_memory(uint16_t(image.minimum), uint16_t(image.maximum));
    if (!psp) throw qel::file_error_t("Out of memory attempting to allocate 0x%X bytes", image.minimum * 16);
    const uint16_t parent = current_psp;
    const uint16_t load_segment = uint16_t(psp + 0x10);
    relocate(file, image, load_segment, load_segment);
    current_psp = psp;
    write_psp(psp, block_size(psp), environment_segment, tail, fcb1, fcb2);
    c.write_linear16(psp * 16u + 0x38, 0);
    c.write_linear16(psp * 16u + 0x3A, parent);
    // The new PSP's memory and environment now belong to it.
    c.write_linear16((psp - 1) * 16u + 1, psp);
    if (environment_segment) c.write_linear16((environment_segment - 1) * 16u + 1, psp);

    if (image.mz) {
        set_segment(c, i386::seg_cs, uint16_t(load_segment + image.header.cs));
        c.eip = image.header.ip;
        set_segment(c, i386::seg_ss, uint16_t(load_segment + image.header.ss));
        c.regs[4] = image.header.sp;
    } else {
        set_segment(c, i386::seg_cs, psp);
        c.eip = 0x100;
        set_segment(c, i386::seg_ss, psp);
        // The zero word a RET at the end of the program returns through: to
        // PSP:0000, the INT 20h there.
        c.regs[4] = 0xFFFE;
        c.write_linear16(psp * 16u + 0xFFFE, 0);
    }
    set_segment(c, i386::seg_ds, psp);
    set_segment(c, i386::seg_es, psp);
    c.regs[0] = (c.regs[0] & 0xFFFF0000u) | 0xFF00;
    // Programs start with interrupts enabled and the other flags clear, as
    // DOS starts them: a program may wait on the BIOS tick without an STI.
    c.split_eflags(0x0202);
    dta = uint32_t(0x80) << 16 | psp;
    // A child starts outside DOS, although its parent's INT 21h (the exec)
    // never left the stub that set the in-DOS flag.
    c.write_linear8(stub_segment * 16u + in_dos_offset, 0);
    c.update_dispatch();
    if (log->level >= 2)
        owner->printf("Loaded %s program at PSP %04Xh (%u paragraphs), start %04X:%04X\n", image.mz ? "MZ" : "COM",
                      psp, block_size(psp), c.segs[i386::seg_cs].selector, c.eip);
    return psp;
}

// A COM image is its own load module, without relocations.
void dos_t::relocate(const std::vector<uint8_t>& file, const dos_image_t& image, uint16_t load_segment,
                     uint16_t relocation_segment) {
    i386::i386_t& c = cpu();
    const uint32_t base = load_segment * 16u;
    if (base + image.module_size > uint32_t(arena_limit) * 16)
        throw qel::file_error_t("Image too big (0x%X) to fit in memory at 0x%04X:0000", image.module_size,
                                load_segment);
    if (image.module_size) c.write_linear(base, file.data() + image.module_offset, image.module_size);
    for (uint32_t target : image.relocations)
        c.write_linear16(base + target, uint16_t(c.read_linear16(base + target) + relocation_segment));
}

void dos_t::write_psp(uint16_t psp, uint16_t block_paragraphs, uint16_t environment_segment, const qel::string_t& tail,
                      uint32_t fcb1, uint32_t fcb2) {
    i386::i386_t& c = cpu();
    const uint32_t p = psp * 16u;
    // The caller's FCBs first: they may lie inside the area about to be cleared.
    uint8_t fcb_bytes[36];
    std::fill(std::begin(fcb_bytes), std::end(fcb_bytes), 0);
    if (fcb1) c.read_linear(fcb_bytes, i386::i386_t::far_to_linear(fcb1), 16);
    if (fcb2) c.read_linear(fcb_bytes + 16, i386::i386_t::far_to_linear(fcb2), 20);
    c.fill_linear(p, 0, 0x100);
    c.write_linear8(p + 0x00, 0xCD);
    c.write_linear8(p + 0x01, 0x20);
    c.write_linear16(p + 0x02, uint16_t(psp + block_paragraphs));
    c.write_linear16(p + 0x0A, uint16_t(c.eip));
    c.write_linear16(p + 0x0C, c.segs[i386::seg_cs].selector);
    c.write_linear16(p + 0x2C, environment_segment);
    c.write_linear8(p + 0x50, 0xCD);
    c.write_linear8(p + 0x51, 0x21);
    c.write_linear8(p + 0x52, 0xCB);
    if (fcb1)
        c.write_linear(p + 0x5C, fcb_bytes, 16);
    else
        c.fill_linear(p + 0x5D, ' ', 11);
    if (fcb2)
        c.write_linear(p + 0x6C, fcb_bytes + 16, 20);
    else
        c.fill_linear(p + 0x6D, ' ', 11);
    const uint32_t n = std::min<uint32_t>(uint32_t(tail.size()), 126);
    c.write_linear8(p + 0x80, uint8_t(n));
    if (n) c.write_linear(p + 0x81, tail.data(), n);
    c.write_linear8(p + 0x81 + n, 0x0D);
}

// --- INT 21h: exec, terminate, keep resident ------------------------------------------------

bool dos_t::exec() {
    i386::i386_t& c = cpu();
    const uint8_t al = uint8_t(c.regs[0]);
    if (al != 0x00 && al != 0x03) {
        c.regs[0] = (c.regs[0] & 0xFFFF0000u) | 1;
        return true;
    }
    const qel::string_t path =
        resolve_path(read_asciiz(c.segs[i386::seg_ds].selector, uint16_t(c.regs[2])));
    std::vector<uint8_t> file;
    if (files) file = files->load_file(path, program_size_limit);
    if (file.empty()) return fail(error_file_not_found);
    const uint32_t block = c.segs[i386::seg_es].base + (c.regs[3] & 0xFFFF);
    if (al == 0x03) {
        // An overlay: the load module only, at the given segment with the
        // given relocation factor; no memory, no PSP, no register changes.
        if (has_mz_signature(file) && file.size() < mz_header_t::parse(file).image_size()) return fail(error_data);
        dos_image_t image;
        try {
            image = parse_dos_image(file);
        } catch (const qel::string_exception_t&) {
            return fail(error_format);
        }
        try {
            relocate(file, image, c.read_linear16(block), c.read_linear16(block + 2));
        } catch (const qel::file_error_t&) {
            return fail(error_memory); // it would pass the end of memory
        }
        return true;
    }
    // A file that is no program, or one too large for the free memory, is
    // the caller's error, not the machine's.
    try {
        (void)parse_dos_image(file);
    } catch (const qel::string_exception_t&) {
        return fail(error_format);
    }
    uint16_t environment = c.read_linear16(block);
    const uint32_t tail_pointer = c.read_linear32(block + 2);
    const uint32_t fcb1 = c.read_linear32(block + 6);
    const uint32_t fcb2 = c.read_linear32(block + 10);
    // Far pointers in memory are offset then segment; packed addresses the
    // other way round.
    auto packed = [](uint32_t pointer) { return pointer ? (pointer >> 16) | (pointer << 16) : 0; };
    qel::string_t tail;
    if (tail_pointer) {
        const uint32_t t = i386::i386_t::far_to_linear(packed(tail_pointer));
        const uint8_t n = c.read_linear8(t);
        for (uint32_t i = 0; i < n; ++i)
            tail += char(c.read_linear8(t + 1 + i));
    }
    if (environment == 0) environment = c.read_linear16(current_psp * 16u + 0x2C);
    uint16_t child_environment = 0;
    try {
        child_environment = environment ? copy_environment(environment, path) : build_environment({}, path);
        load_image(file, tail, child_environment, packed(fcb1), packed(fcb2));
    } catch (const qel::file_error_t&) {
        // The image was checked above: what is left is a lack of memory.
        if (child_environment) free_memory(child_environment);
        return fail(error_memory);
    }
    skip_carry = true;
    return true;
}

bool dos_t::terminate(uint8_t code) {
    i386::i386_t& c = cpu();
    return_code = code;
    termination_type = 0;
    const uint32_t p = current_psp * 16u;
    const uint16_t environment = c.read_linear16(p + 0x2C);
    const uint16_t parent = c.read_linear16(p + 0x3A);
    const uint16_t ending = current_psp;
    if (ending != root_psp) {
        free_owned_memory(ending);
        free_memory(ending);
        if (environment) free_memory(environment);
    }
    return return_to_parent(parent);
}

// Keep resident (AH=31h): the program's block shrinks to DX paragraphs and
// stays allocated; the program returns to its parent as AH=4Ch does.
bool dos_t::keep_resident(uint8_t code, uint16_t paragraphs) {
    i386::i386_t& c = cpu();
    return_code = code;
    const uint16_t parent = c.read_linear16(current_psp * 16u + 0x3A);
    uint16_t size = std::max<uint16_t>(paragraphs, 6);
    resize_memory(current_psp, size);
    termination_type = 3;
    return return_to_parent(parent);
}

bool dos_t::return_to_parent(uint16_t parent) {
    i386::i386_t& c = cpu();
    const uint32_t pp = parent * 16u;
    const bool valid_parent = parent != root_psp && parent != 0 && c.read_linear8(pp) == 0xCD &&
                              c.read_linear8(pp + 1) == 0x20 && c.read_linear8(pp + 0x50) == 0xCD &&
                              c.read_linear8(pp + 0x51) == 0x21;
    if (valid_parent) {
        current_psp = parent;
        dta = uint32_t(0x80) << 16 | parent;
        // The parent's stack at its exec call: the stub's IRET returns to it.
        c.regs[4] = (c.regs[4] & 0xFFFF0000u) | c.read_linear16(pp + 0x2E);
        set_segment(c, i386::seg_ss, c.read_linear16(pp + 0x30));
        c.update_dispatch();
        return true;
    }
    // The machine's program has ended: the guest stays inside this call
    // until the machine stops or the next program is loaded.
    current_psp = root_psp;
    owner->request_exit(system_t::state_program_ended);
    c.instruction_count += program_end_credit;
    c.keep_running = 0;
    skip_carry = true;
    if (log->level >= 2) owner->printf("Program ended with code %u\n", return_code);
    start_wait([this] { return release_waiters.load(std::memory_order_acquire); }, nullptr);
    return false;
}

// The DOS kernel object: the stub block in guest memory, the vectors, the
// blocking-call protocol, and the helpers every service shares.
#include <chrono>
#include <thread>

#include "machine/dos.h"
#include "machine/dos_files.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "video/cga.h"
#include "video/output.h"
#include "video/vga.h"

namespace {

constexpr uint32_t stub_words[][2] = {
    // Vector, offset of its stub in the block.
    {0x20, 0x100}, {0x21, 0x110}, {0x22, 0x130}, {0x23, 0x140}, {0x24, 0x150},
    {0x28, 0x160}, {0x2E, 0x170}, {0x2F, 0x180},
};

// The drive parameter blocks of A: and C: (DOS 3 layout).
constexpr uint8_t dpb_a[32] = {0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 0x01, 0x00, 0x02, 0x70, 0x00,
                               0x0C, 0x00, 0x63, 0x01, 0x02, 0x05, 0x00, 0x34, 0x12, 0x34, 0x12,
                               0xFD, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
constexpr uint8_t dpb_c[32] = {0x02, 0x02, 0x00, 0x02, 0x03, 0x02, 0x01, 0x00, 0x02, 0x00, 0x20,
                               0x73, 0x00, 0x28, 0xA6, 0x29, 0x53, 0x00, 0x34, 0x12, 0x34, 0x12,
                               0xF8, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};

std::vector<uint8_t> stub_image() {
    std::vector<uint8_t> s(dos_t::stub_size, 0);
    auto put = [&s](uint32_t offset, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            s[offset++] = b;
    };
    // INT 20h: MOV AX,4C00h; JMP SHORT to the INT 21h stub.
    put(0x100, {0xB8, 0x00, 0x4C, 0xEB, 0x0B});
    // INT 21h: in-DOS flag set; STI; custom opcode 21h; flag cleared; IRET.
    put(0x110, {0x2E, 0xC6, 0x06, 0x2F, 0x01, 0x01, 0xFB, 0x0F, 0x0B, 0x21, 0x00, 0x2E, 0xC6, 0x06, 0x2F, 0x01,
                0x00, 0xCF});
    put(0x130, {0x0F, 0x0B, 0x22, 0x00});
    // INT 23h, the default Ctrl-Break handler: the program ends with code 1.
    put(0x140, {0xB8, 0x01, 0x4C, 0xCD, 0x21});
    put(0x150, {0x0F, 0x0B, 0x24, 0x00});
    put(0x160, {0xCF});
    put(0x170, {0x0F, 0x0B, 0x2E, 0x00});
    put(0x180, {0x0F, 0x0B, 0x2F, 0x00, 0xCF});
    for (uint32_t i = 0; i < 16; ++i)
        s[0x190 + i] = uint8_t(0xF0 + i);
    // The first memory control block, the word before the list of lists.
    put(0x1AE, {0x00, 0x08});
    put(0x1B0 + 0x10, {0x00, 0x08});
    put(0x1B0 + 0x1E, {0x05, 0x00});
    s[0x1B0 + 0x21] = 0x44;
    s[0x1B0 + 0x43] = 0x03;
    put(0x200, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'});
    put(0x218, {0x0F, 0x0B, 0x67, 0x00, 0xCF});
    for (uint32_t i = 0; i < 32; ++i) {
        s[0x220 + i] = dpb_a[i];
        s[0x240 + i] = dpb_c[i];
    }
    return s;
}

} // namespace

dos_t::dos_t(system_t* owner_, filesystem_collection_t* files_) : component_t(owner_), files(files_) {
    log = owner->get_log_type("dos");
    stdout_log = owner->get_log_type("stdout");
    async_log = owner->get_log_type("dos-async");
    memory_log = owner->get_log_type("dos-memory");
    emms_log = owner->get_log_type("emms");
    saved_registers.reset_registers();

    // The arena: one free last block from 0800h to A000h (or the end of a
    // smaller guest memory).
    const uint32_t ram_paragraphs = cpu().ram_size / 16;
    arena_limit = uint16_t(std::min<uint32_t>(arena_end, ram_paragraphs));
    if (arena_limit <= arena_start + 0x200)
        throw qel::string_exception_t("Out of memory allocating stub block, length %d", int(stub_size));
    i386::i386_t& c = cpu();
    c.write_linear8(arena_start * 16u, 'Z');
    c.write_linear16(arena_start * 16u + 1, 0);
    c.write_linear16(arena_start * 16u + 3, uint16_t(arena_limit - arena_start - 1));

    // A block DOS keeps for itself (never written), then the stub block.
    allocate_memory(0x100, 0);
    stub_segment = allocate_memory(uint16_t((stub_size + 15) / 16), 0);
    if (!stub_segment) throw qel::string_exception_t("Out of memory allocating stub block, length %d", int(stub_size));
    build_stub_block();
    root_psp = current_psp = stub_segment;
    install_vectors();
    install_table();
    file_services = std::make_unique<dos_files_t>(this);
    owner->register_service(0x21, [this] { int21(); });
    owner->register_service(0x00, [this] { divide_error(); });
}

dos_t::~dos_t() {
    owner->unregister_service(0x21);
    owner->unregister_service(0x00);
    drop_task();
}

i386::i386_t& dos_t::cpu() {
    return *owner->cpu;
}

void dos_t::build_stub_block() {
    const std::vector<uint8_t> image = stub_image();
    cpu().write_linear(stub_segment * 16u, image.data(), uint32_t(image.size()));
}

void dos_t::install_vectors() {
    i386::i386_t& c = cpu();
    for (const auto& [vector, offset] : stub_words)
        c.write_linear32(vector * 4, uint32_t(stub_segment) << 16 | offset);
    // INT 67h: the segment puts the device name at offset 0Ah of it.
    c.write_linear32(0x67 * 4, uint32_t(stub_segment + 0x20) << 16 | 0x0018);
}

// --- Registers and frames ------------------------------------------------------------------

void dos_t::set_carry(bool failed) {
    i386::i386_t& c = cpu();
    const uint32_t address = c.segs[i386::seg_ss].base + ((c.regs[4] + 4) & 0xFFFF);
    const uint16_t flags = c.read_linear16(address);
    c.write_linear16(address, failed ? uint16_t(flags | 1) : uint16_t(flags & ~1u));
}

void dos_t::set_stacked_zero(bool set) {
    i386::i386_t& c = cpu();
    const uint32_t address = c.segs[i386::seg_ss].base + ((c.regs[4] + 4) & 0xFFFF);
    const uint16_t flags = c.read_linear16(address);
    c.write_linear16(address, set ? uint16_t(flags | 0x40) : uint16_t(flags & ~0x40u));
}

bool dos_t::fail(uint16_t code) {
    i386::i386_t& c = cpu();
    c.regs[0] = (c.regs[0] & 0xFFFF0000u) | code;
    return false;
}

qel::string_t dos_t::read_asciiz(uint16_t segment, uint16_t offset) {
    qel::string_t text;
    i386::i386_t& c = cpu();
    for (uint32_t i = 0; i < 255; ++i) {
        const uint8_t ch = c.read_linear8(segment * 16u + uint16_t(offset + i));
        if (!ch) break;
        text += char(ch);
    }
    return text;
}

// Drive letter, then the current directory of that drive when the path is
// relative; '/' becomes '\'. "." and ".." are left to the mount table.
qel::string_t dos_t::resolve_path(const qel::string_t& path) {
    qel::string_t p = path;
    for (char& ch : p)
        if (ch == '/') ch = '\\';
    char drive = current_drive;
    if (p.size() >= 2 && p[1] == ':') {
        drive = char(std::toupper(static_cast<unsigned char>(p[0])));
        p.erase(0, 2);
    }
    if (!p.empty() && p[0] == '\\') return qel::string_t(1, drive) + ":" + p;
    qel::string_t base = (drive >= 'A' && drive <= 'D') ? current_directories[drive - 'A']
                                                        : qel::string_t(1, drive) + ":\\";
    if (base.empty() || base.back() != '\\') base += '\\';
    return base + p;
}

// --- Character devices ----------------------------------------------------------------------

void dos_t::output_char(uint8_t ch) {
    if (stdout_log->level >= 2) {
        const char text[2] = {char(ch), 0};
        if (ch)
            stdout_log->output(text);
    }
    // The video BIOS teletype interprets the control characters, as DOS's
    // console driver leaves them to it. Page 0, the caller's AX and BX kept.
    if (!owner->video_output || !owner->video_output->device) return;
    i386::i386_t& c = cpu();
    const uint32_t eax = c.regs[0], ebx = c.regs[3];
    c.regs[0] = (eax & 0xFFFF0000u) | 0x0E00u | ch;
    c.regs[3] = (ebx & 0xFFFF0000u) | 0x0007u;
    owner->video_output->device->int10(c);
    c.regs[0] = eax;
    c.regs[3] = ebx;
}

bool dos_t::key_available() {
    return pending_scan_code != 0 || (owner->bios && owner->bios->key_available());
}

uint8_t dos_t::take_key() {
    if (pending_scan_code) {
        const uint8_t key = pending_scan_code;
        pending_scan_code = 0;
        return key;
    }
    if (!owner->bios) return 0;
    const uint16_t word = owner->bios->read_key(true);
    const uint8_t ch = uint8_t(word);
    if (ch == 0x00 || ch == 0xE0) {
        pending_scan_code = uint8_t(word >> 8);
        return 0;
    }
    return ch;
}

// --- Blocking calls -------------------------------------------------------------------------

void dos_t::stay_on_opcode() {
    i386::i386_t& c = cpu();
    c.eip = (c.eip - 4) & 0xFFFF;
    c.eflags |= i386::eflags_if;
    // A nested call's stub may have cleared the in-DOS flag on its way out;
    // the pending caller is still inside DOS.
    c.write_linear8(stub_segment * 16u + in_dos_offset, 1);
}

bool dos_t::start_async(std::function<void()> body, finish_t finish) {
    // A nested call (an interrupt handler's, while another call pends) is
    // refused: the one request slot belongs to the caller underneath.
    if (pending.active) return fail(error_access_denied);
    i386::i386_t& c = cpu();
    saved_registers = static_cast<const i386::register_file_t&>(c);
    pending.body = std::async(std::launch::async, std::move(body));
    pending.ready = nullptr;
    pending.finish = std::move(finish);
    pending.active = true;
    stay_on_opcode();
    if (async_log->level >= 2) owner->printf("DOS request started, AH=%02Xh\n", (saved_registers.regs[0] >> 8) & 0xFF);
    return false;
}

bool dos_t::start_wait(std::function<bool()> ready, finish_t finish) {
    if (pending.active) return fail(error_access_denied);
    i386::i386_t& c = cpu();
    saved_registers = static_cast<const i386::register_file_t&>(c);
    pending.body = {};
    pending.ready = std::move(ready);
    pending.finish = std::move(finish);
    pending.active = true;
    stay_on_opcode();
    return false;
}

bool dos_t::is_pending_caller() const {
    const i386::i386_t& c = *owner->cpu;
    return c.eip == saved_registers.eip && c.segs[i386::seg_cs].selector == saved_registers.segs[i386::seg_cs].selector &&
           c.segs[i386::seg_ss].selector == saved_registers.segs[i386::seg_ss].selector &&
           (c.regs[4] & 0xFFFF) == (saved_registers.regs[4] & 0xFFFF);
}

void dos_t::poll_task() {
    bool ready;
    if (pending.body.valid())
        ready = pending.body.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    else
        ready = !pending.ready || pending.ready();
    if (!ready) {
        stay_on_opcode();
        return;
    }
    pending_t task = std::move(pending);
    pending = {};
    // A body's exception travels on from here, on the emulation thread.
    if (task.body.valid()) task.body.get();
    const bool ok = task.finish ? task.finish(saved_registers) : true;
    i386::i386_t& c = cpu();
    c.copy_registers(saved_registers);
    c.update_dispatch();
    set_carry(!ok);
}

void dos_t::drop_task() {
    if (!pending.active) return;
    release_waiters.store(true, std::memory_order_release);
    if (pending.body.valid()) pending.body.wait();
    pending = {};
    release_waiters.store(false, std::memory_order_release);
}

// --- INT 21h entry --------------------------------------------------------------------------

void dos_t::int21() {
    i386::i386_t& c = cpu();
    nested_call = false;
    if (pending.active) {
        if (is_pending_caller()) {
            poll_task();
            return;
        }
        // An interrupt handler calls DOS while the main line waits inside
        // it: answered with its own registers; rows that would need the
        // request slot refuse.
        nested_call = true;
    }
    const uint8_t ah = uint8_t(c.regs[0] >> 8);
    if (!nested_call) {
        // The caller's stack, for the return from a child program.
        const uint32_t psp = current_psp * 16u;
        c.write_linear16(psp + 0x2E, uint16_t(c.regs[4]));
        c.write_linear16(psp + 0x30, c.segs[i386::seg_ss].selector);
    }
    if (log->level >= 2)
        owner->printf("INT 21h AX=%04X BX=%04X CX=%04X DX=%04X\n", c.regs[0] & 0xFFFF, c.regs[3] & 0xFFFF,
                      c.regs[1] & 0xFFFF, c.regs[2] & 0xFFFF);
    skip_carry = false;
    const bool ok = table[ah] ? table[ah]() : unknown_function();
    // A child program started by exec owns the registers now and its stack
    // holds no frame; a machine program that ended waits on the opcode.
    if (skip_carry) return;
    set_carry(!ok);
}

// DOS's own divide-error handler: the message, then the program ends as
// through AH=4Ch. The interrupt's frame is on the stack already, so the
// handler goes on in the INT 21h stub as if the program had called it there.
void dos_t::divide_error() {
    i386::i386_t& c = cpu();
    for (const char* p = "\r\nDivide overflow\r\n"; *p; ++p)
        output_char(uint8_t(*p));
    c.regs[0] = (c.regs[0] & 0xFFFF0000u) | 0x4C00u;
    c.segs[i386::seg_cs].selector = stub_segment;
    c.segs[i386::seg_cs].base = stub_segment * 16u;
    c.eip = 0x110;
    c.update_dispatch();
}

void dos_t::set_service(uint8_t ah, service_t service) {
    table[ah] = std::move(service);
}

void dos_t::log_unknown(const char* service, uint16_t number) {
    if (!unknown_logged.insert(number).second || log->level < 1) return;
    owner->printf("%s: function %02Xh is unknown; answered as DOS answers it\n", service, number);
}

// A function number without a row: the functions of DOS 2 and later report
// the error through the carry flag (AX = 1, invalid function); the older ones
// have no error path and DOS gives AL = 00h, the caller's flags untouched,
// except the FCB file functions, whose failure is AL = FFh: a program must
// not take an FCB that was never opened for an open one.
bool dos_t::unknown_function() {
    i386::i386_t& c = cpu();
    const uint8_t ah = uint8_t(c.regs[0] >> 8);
    log_unknown("INT 21h", ah);
    if (ah >= first_carry_function) return fail(error_function);
    const bool fcb = (ah >= 0x0F && ah <= 0x17) || (ah >= 0x21 && ah <= 0x24) || ah == 0x27 || ah == 0x28;
    c.regs[0] = (c.regs[0] & ~0xFFu) | (fcb ? 0xFFu : 0x00u);
    skip_carry = true;
    return true;
}

// An unknown subfunction (AL) of a row that has subfunctions.
bool dos_t::unknown_subfunction(bool reports_by_carry) {
    i386::i386_t& c = cpu();
    log_unknown("INT 21h", uint16_t(c.regs[0] & 0xFFFF));
    if (reports_by_carry) return fail(error_function);
    c.regs[0] |= 0xFFu;
    skip_carry = true;
    return true;
}

bool dos_t::not_supported() {
    i386::i386_t& c = cpu();
    if (log->level >= 1)
        owner->printf("INT 21h AH=%02Xh AL=%02Xh is not supported yet\n", (c.regs[0] >> 8) & 0xFF, c.regs[0] & 0xFF);
    return fail(error_function);
}

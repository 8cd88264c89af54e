// DOS 5.0 at high level. No DOS code lives in guest memory: a small stub
// block (the root PSP, the interrupt stubs, the in-DOS flag, the list of
// lists and two drive parameter blocks) is copied into conventional memory,
// and each stub runs the custom opcode of its interrupt, which the machine's
// router hands to the services here. The memory arena (memory control blocks
// in guest memory, as programs expect to walk them), the PSP chain and the
// program loader (MZ and COM images) are real guest data structures.
//
// Blocking calls. A request that may take host time (a file on a disc image,
// a key that has not been pressed) does not block the emulation thread: its
// register set is saved, the guest re-executes the INT 21h stub's custom
// opcode with interrupts enabled, and every re-execution polls the request.
// There are two kinds:
//   - a wait (start_wait): a readiness test run on the emulation thread at
//     each poll; no thread at all (keys, program end, line input);
//   - a background request (start_async): `body` runs on a thread of its own
//     and touches only host data it owns (its captured values and its own
//     buffers), never the CPU, guest memory or a device.
// Both end in `finish`, run on the emulation thread when the poll collects the
// request: it copies the body's results into guest memory and into the saved
// registers and returns the call's success (the caller's carry flag).
//
// Threads: every member is the emulation thread's, except `release_waiters`
// (atomic) and what a running body owns until its collection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include "i386/i386.h"
#include "i386/log_type.h"
#include "machine/component.h"
#include "machine/dos_image.h"
#include "qel/string.h"

class filesystem_collection_t;
class dos_files_t;

// Environment variables by name, names compared without regard to case.
using dos_environment_t = std::map<qel::string_t, qel::string_t, qel::nocase_less_t>;

// The groups of INT 21h AH=44h subfunctions (AL): about one handle (00h and
// 01h device information, 06h and 07h input and output status), about one
// drive (08h removable, 09h remote, 0Eh logical drive map), the rest.
enum class dos_ioctl_kind_t : uint8_t { handle, drive, other };
constexpr dos_ioctl_kind_t dos_ioctl_kind(uint8_t al) {
    switch (al) {
    case 0x00:
    case 0x01:
    case 0x06:
    case 0x07: return dos_ioctl_kind_t::handle;
    case 0x08:
    case 0x09:
    case 0x0E: return dos_ioctl_kind_t::drive;
    default: return dos_ioctl_kind_t::other;
    }
}

struct line_input_t;

class dos_t : public component_t {
public:
    // Segments and offsets of the layout.
    static constexpr uint16_t arena_start = 0x0800;
    static constexpr uint16_t arena_end = 0xA000;
    static constexpr uint16_t dos_owner = 0x0008;
    static constexpr uint32_t stub_size = 608;
    static constexpr uint16_t in_dos_offset = 0x012F;
    static constexpr uint16_t list_of_lists_offset = 0x01B0;

    // DOS error codes the services here return.
    static constexpr uint16_t error_function = 1;
    static constexpr uint16_t error_file_not_found = 2;
    static constexpr uint16_t error_access_denied = 5;
    static constexpr uint16_t error_handle = 6;
    static constexpr uint16_t error_memory = 8;
    static constexpr uint16_t error_block = 9;
    static constexpr uint16_t error_format = 11;
    static constexpr uint16_t error_data = 13;

    // Builds the stub block, the arena and the vectors. `files` is the mount
    // table (not owned, may be null: then no program loads from a drive).
    dos_t(system_t* owner, filesystem_collection_t* files);
    ~dos_t() override;

    // --- Services (the router's numbers 21h) ---

    void int21();

    // --- Program loading and termination ---

    // Starts a program from the mount table: `path` a guest path, `tail` the
    // command tail, `directory` the working directory (a guest path, may be
    // empty), `environment` its variables. Returns the new PSP segment; throws
    // qel::file_error_t / qel::safe_buffer_error_t on failure.
    uint16_t load_exe(const qel::string_t& path, const qel::string_t& tail, const qel::string_t& directory,
                      const dos_environment_t& environment);
    // Loads an MZ or a COM image (no "MZ" signature) into a new block, writes
    // its PSP and sets the CPU's registers; fcb1/fcb2 packed far addresses of
    // the caller's FCBs, 0 for none. Returns the PSP segment.
    uint16_t load_image(const std::vector<uint8_t>& file, const qel::string_t& tail, uint16_t environment_segment,
                        uint32_t fcb1, uint32_t fcb2);
    // Copies the load module to `load_segment` and applies the relocations.
    void relocate(const std::vector<uint8_t>& file, const dos_image_t& image, uint16_t load_segment,
                  uint16_t relocation_segment);
    uint16_t build_environment(const dos_environment_t& variables, const qel::string_t& program_path);
    uint16_t copy_environment(uint16_t segment, const qel::string_t& program_path);

    // --- Memory arena ---

    // First fit; the data segment, or 0 when no free block holds `minimum`.
    uint16_t allocate_memory(uint16_t minimum, uint16_t maximum, uint16_t* largest = nullptr);
    bool free_memory(uint16_t segment);
    void free_owned_memory(uint16_t psp);
    void merge_free_blocks();
    void check_memory_chain();
    // AH=4Ah on ES and BX; an error code, 0 on success (BX set on error 8).
    uint16_t resize_memory(uint16_t segment, uint16_t& paragraphs);
    // The size of the block whose data starts at `segment`; 0 when its
    // control block is damaged.
    uint16_t block_size(uint16_t segment);

    // --- Blocking calls ---

    using finish_t = std::function<bool(i386::register_file_t& saved)>;
    // Starts a background request (see the header comment) and returns false;
    // the dispatcher's carry write is replaced when the request is collected.
    bool start_async(std::function<void()> body, finish_t finish);
    // Starts a wait that `ready` (emulation thread) ends.
    bool start_wait(std::function<bool()> ready, finish_t finish);
    bool task_pending() const { return pending.active; }
    // The polling step: collect when ready, else stay on the custom opcode.
    void poll_task();
    // Ends a pending request without giving its result to anyone: waits are
    // released, a running body is waited for.
    void drop_task();

    // --- The INT 21h table ---

    // A row's body: reads the CPU's registers, returns the call's success. M5
    // (file handles and paths) plugs its rows in with set_service.
    using service_t = std::function<bool()>;
    void set_service(uint8_t ah, service_t service);
    // The row now in the table (empty when none).
    service_t service(uint8_t ah) const { return table[ah]; }

    // --- Character devices ---

    // A character to the console: the video BIOS teletype and the "stdout" log.
    void output_char(uint8_t ch);
    bool key_available();
    // The next key: extended keys come as 00h, then their scan code.
    uint8_t take_key();

    // --- Helpers for services ---

    // The carry result in the caller's INT 21h frame.
    void set_carry(bool failed);
    // ZF of the caller's frame (AH=06h).
    void set_stacked_zero(bool set);
    // A failed call: AX = code; returns false.
    bool fail(uint16_t code);
    // An ASCIIZ string from a packed far address (at most 255 bytes, the
    // offset wrapping within the segment).
    qel::string_t read_asciiz(uint16_t segment, uint16_t offset);
    // A guest path made absolute against the current drive and directory.
    qel::string_t resolve_path(const qel::string_t& path);

    // --- State ---

    filesystem_collection_t* files;
    // Paths, drives, directories, file handles and directory search.
    std::unique_ptr<dos_files_t> file_services;
    log_type_t* log;
    log_type_t* stdout_log;
    log_type_t* async_log;
    log_type_t* memory_log;
    log_type_t* emms_log;

    uint8_t version_major = 5;
    uint8_t version_minor = 0;
    uint16_t current_psp = dos_owner;
    uint16_t root_psp = 0;
    uint16_t stub_segment = 0;
    // A bare IRET in the stub block (the INT 28h idle stub).
    static constexpr uint16_t iret_stub_offset = 0x160;
    uint8_t return_code = 0;
    // What the end of the machine's program adds to the CPU's instruction
    // count: the rest of the run is the wait for the machine to stop, so the
    // run loop's pacing and an instruction limit see the program's time as
    // spent at once rather than spun out instruction by instruction.
    static constexpr uint64_t program_end_credit = 1'000'000;
    // How the last program ended (AH of AH=4Dh): 0 normally, 3 resident.
    uint8_t termination_type = 0;
    // Packed far address (segment low word, offset high word).
    uint32_t dta = 0;
    bool break_flag = true;
    uint8_t pending_scan_code = 0;
    char current_drive = 'C';
    qel::string_t current_directories[4] = {"A:\\", "B:\\", "C:\\", "D:\\"};
    // The last segment + 1 of the arena (A000h, lower with less memory).
    uint16_t arena_limit = arena_end;
    // Days the guest's date runs ahead of (or behind) the host's date when
    // DOS was built: set by AH=2Bh, one more at each midnight of the BIOS clock.
    int32_t date_offset_days = 0;
    // The host's date when DOS was built, in days since 1970-01-01.
    int32_t start_days = 0;
    // Ends waits (program end, keys) at their next test.
    std::atomic<bool> release_waiters{false};
    // CON in raw mode (IOCTL AX=4401h, bit 5): reads without echo or editing.
    bool console_raw = false;
    // The rest of the last line read from the console in cooked mode.
    std::string console_line;
    // AH=3Fh on the console: from `console_line`, or a new line typed.
    bool read_console(uint32_t address, uint16_t count, bool raw);

private:
    struct pending_t {
        bool active = false;
        std::future<void> body;      // background requests
        std::function<bool()> ready; // waits
        finish_t finish;
    };

    void build_stub_block();
    void install_vectors();
    void install_table();
    // True when the current INT 21h entry is the pending call's own
    // re-execution of the stub's custom opcode (same CS:IP and SS:SP).
    bool is_pending_caller() const;
    void stay_on_opcode();
    // The date and time services.
    bool get_date();
    bool set_date();
    bool get_time();
    bool set_time();
    // Character input services.
    bool read_char(uint8_t ah);
    bool buffered_input();
    bool edit_line(line_input_t& line);
    void call_break_handler();
    // Programs.
    bool exec();
    bool terminate(uint8_t code);
    bool keep_resident(uint8_t code, uint16_t paragraphs);
    // The end of a program: back to a valid parent PSP on its stack, or the
    // end of the machine's program.
    bool return_to_parent(uint16_t parent);
    bool ioctl();
    bool write_handle();
    // A row of the table that a later part of DOS fills: logged, error 1.
    bool not_supported();
    // The first function number that reports errors through the carry flag.
    static constexpr uint8_t first_carry_function = 0x38;
    // Unknown numbers are answered as DOS answers them and logged once each.
    bool unknown_function();
    // AL=FFh (older rows) or error 1 through the carry flag.
    bool unknown_subfunction(bool reports_by_carry);
    void log_unknown(const char* service, uint16_t number);
    // The divide error with no handler of the program's own.
    void divide_error();
    void write_psp(uint16_t psp, uint16_t block_paragraphs, uint16_t environment_segment, const qel::string_t& tail,
                   uint32_t fcb1, uint32_t fcb2);
    i386::i386_t& cpu();

    pending_t pending;
    i386::register_file_t saved_registers{};
    // The current call is a nested one (an interrupt handler's) while another
    // call pends.
    bool nested_call = false;
    // Set by a service after which the caller's frame is not written.
    bool skip_carry = false;
    service_t table[0x100];
    // Unknown function numbers already logged (AH, or AH:AL for subfunctions).
    std::set<uint16_t> unknown_logged;
};

// The FM Towns machine: what turns the PC machine into an FM Towns for games
// that run under its DOS extender. It is the machine's display device and owns
// everything FM Towns specific:
//   - the 512 KB video RAM at 80000000h with its two display layers, composed
//     into a 15-bit frame (fmtowns_display.cpp);
//   - the CMOS RAM, the CRTC register file, the pads, the DMA register file
//     and the constant ports (fmtowns_ports.cpp);
//   - the sound chips (YM2612 generator, RF5C68) and the FM timers "fm-a" and
//     "fm-b";
//   - the BIOS work area in DOS memory with the 32-bit BIOS entry records, the
//     IRQ callback records and 256 interrupt stubs whose custom opcodes
//     0E00h-0FFFh reach bios_call (stubs and records in fmtowns.cpp);
//   - the BIOS services behind them: interrupts, keyboard, graphics, mouse
//     and font (fmtowns_bios.cpp), sound and CD-ROM (fmtowns_bios_sound.cpp);
//   - the program launch through the game's own RUN386.EXE.
//
// Life: built by the machine at assembly step 7 after DOS (guest memory is
// written then); install_io when the host starts the machine; launch for
// every program line; deleted by the machine before DOS. Everything runs on
// the emulation thread, except construction and install_io (UI thread, before
// the emulation thread starts).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "machine/dos.h"
#include "machine/timers.h"
#include "qel/file.h"
#include "qel/string.h"
#include "video/output.h"

class cdda_generator_t;
class fmtowns_generator_t;
class rf5c68_t;
class system_t;

// One of the two display layers.
struct fmtowns_layer_t {
    uint8_t mode = 0;           // screen mode 1-18 (0: never set)
    uint8_t bits_per_pixel = 0; // 4, 8 or 16
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bytes_per_line = 0;
    uint32_t display_values[8] = {}; // kept for the graphics BIOS; the renderer ignores them
    uint32_t palette[256] = {};      // 00RRGGBBh
};

class fmtowns_t final : public video_device_t {
public:
    static constexpr uint32_t vram_size = 0x80000;    // 512 KB
    static constexpr uint32_t vram_base = 0x80000000; // the memory window
    static constexpr uint32_t layer_size = 0x40000;   // each layer's half
    static constexpr uint32_t cmos_size = 0x1000;
    static constexpr uint16_t cmos_first_port = 0x3000; // to 4FFFh: two ports per byte
    static constexpr uint16_t cmos_last_port = 0x4FFF;
    static constexpr uint16_t work_area_paragraphs = 768; // 12 KB
    static constexpr uint32_t entry_records = 0x20;       // 15 records of 32 bytes from here
    static constexpr uint32_t irq_records = 0x200;        // 16 records of 16 bytes
    static constexpr uint32_t interrupt_stubs = 0x1000;   // 256 stubs of 32 bytes
    static constexpr uint16_t bios_selector = 0x0110;
    static constexpr uint8_t retrace_irq = 11;
    static constexpr uint8_t sound_irq = 13;

    // Writes the work area and the interrupt stubs into guest memory, maps
    // A0000h-FFFFFh as RAM and makes DOS report 3.10.
    explicit fmtowns_t(system_t& system);
    ~fmtowns_t() override;

    // --- Launch ---

    // Starts RUN386.EXE (beside the program, in its parent, or from the
    // folder above the program's host folder, mounted read-only as
    // "__LAUNCH") with the program path and its arguments as command tail.
    // Throws what dos_t::load_exe throws ("Failed to open EXE file %s").
    uint16_t launch(const qel::string_t& program, const qel::string_t& arguments,
                    const qel::string_t& directory, const dos_environment_t& environment);

    // --- Ports (fmtowns_ports.cpp) ---

    // The video RAM window, the sound devices, the ports and the FM timers.
    void install_io(i386::i386_t& cpu);

    // --- BIOS ---

    // Custom opcodes 0E00h-0FFFh: 0E00h + v from the stub of vector v,
    // 0F01h-0F0Fh from the 32-bit BIOS entry records (fmtowns_bios.cpp).
    void bios_call(uint16_t service);
    // The keyboard controller's byte as IRQ 1 hands it over: the key FIFO in
    // the keyboard mode's form.
    void keyboard_byte(uint8_t scan);
    // The key FIFO's bound: further keys are dropped until the program reads.
    static constexpr size_t key_fifo_limit = 256;

    // Sound BIOS (service 0F04h) and CD-ROM BIOS (INT 93h),
    // fmtowns_bios_sound.cpp.
    void sound_bios();
    void int93();
    // The FM, PCM and CD audio levels from the enable bits, the mute flag and
    // the volume pairs.
    void apply_levels();
    // The CD-audio generator, made (and given the CD gain) when missing.
    cdda_generator_t& cd_generator();
    // One data track of the disc in drive D:, as user sectors of 2048 bytes.
    struct cd_data_track_t {
        qel::string_t path;       // host image file
        uint32_t first_sector = 0;
        uint32_t length = 0;      // bytes of user data
        uint32_t sector_size = 2048;
        uint32_t header_size = 0;
        uint32_t file_offset = 0; // of the track's first stored sector
    };
    // The data tracks of the disc image now on D:.
    void load_cd_data_tracks();

    // --- Display (fmtowns_display.cpp) ---

    bool render(video_frame_t& frame) override;
    void vsync(bool begin) override { retrace(begin); }
    // The Towns has no PC video BIOS. DOS's character output (the teletype,
    // AH=0Eh) goes to the console, as the program's standard output; any
    // other function is answered with nothing changed, noted once on the
    // "fmtowns" log channel.
    void int10(i386::i386_t& cpu) override;
    // Start of retrace: IRQ 11 pulsed, a frame when something changed, the
    // host mouse sampled into the mouse area. The end does nothing.
    void retrace(bool begin);
    // The screen-mode table: sets width, height, bits and bytes per line of
    // mode 1-18; any other number is only stored.
    void set_layer_mode(int layer, uint8_t mode);

    // --- Sound ports ---

    // A YM2612 register write: the shadow, then the generator.
    void ym2612_write(uint16_t reg, uint8_t value);
    void fm_timer_expired(int timer);

    // --- State ---

    system_t& machine;
    log_type_t* fmtowns_log;
    log_type_t* stdout_log;
    bool other_int10_noted = false;

    std::array<uint8_t, cmos_size> cmos{};
    // Real-mode far pointers: segment in the low half, offset in the high.
    std::array<uint32_t, 16> irq_callbacks{};
    uint32_t work_area = 0; // linear address
    uint16_t work_segment = 0;
    std::vector<uint8_t> vram;
    uint8_t display_dirty = 1;

    timers_t::id_t fm_timer_ids[2] = {timers_t::none, timers_t::none};
    uint64_t fm_timer_periods[2] = {0, 0}; // timer ticks; 0: stopped
    uint8_t fm_status = 0;                 // bit 0 timer A, bit 1 timer B overflowed
    uint8_t sound_enable = 0;
    uint8_t mute = 0;
    std::array<std::array<uint8_t, 2>, 4> volumes{};
    std::vector<uint8_t> fm_voices = std::vector<uint8_t>(128 * 48, 0);
    std::array<uint8_t, 512> ym2612_registers{};
    uint16_t ym2612_latch = 0; // bit 8: the second bank
    std::unique_ptr<rf5c68_t> rf5c68;
    std::unique_ptr<fmtowns_generator_t> ym2612;
    // Sees every YM2612 event as it is posted (traces and tests).
    std::function<void(uint64_t)> ym2612_tap;

    uint16_t colours[4] = {};
    uint8_t layer_priority = 0;
    uint8_t layer_enable = 0;
    uint8_t write_page = 0;
    fmtowns_layer_t layers[2];
    uint8_t crtc_index = 0;
    std::array<uint16_t, 32> crtc{};

    std::deque<uint32_t> key_fifo;
    uint16_t keyboard_mode = 0;
    uint8_t shift_state = 0;
    uint8_t held_prefix = 0;
    std::array<uint8_t, 256> key_state{};

    uint16_t mouse_x = 0, mouse_y = 0;
    uint16_t mouse_last_x = 0, mouse_last_y = 0;
    uint16_t mouse_min_x = 0, mouse_min_y = 0;
    uint16_t mouse_max_x = 0, mouse_max_y = 0;
    uint16_t mouse_area_width = 320, mouse_area_height = 240;
    uint8_t mouse_buttons = 0;
    uint8_t mouse_recentre = 0;

    // The CD drive: the data tracks read through the disc image's own sector
    // reader. (The CD-audio gain is the machine's: the host's volume menu
    // stores it there, and the generator gets it when it is made.)
    std::vector<cd_data_track_t> cd_data_tracks;
    // The CD controller's parameter FIFO. The controller holds eight bytes,
    // as many as its longest command takes; bytes written to a full FIFO are
    // lost, and the next command empties it.
    static constexpr size_t cd_parameter_limit = 8;
    std::deque<uint8_t> cd_parameters;
    uint8_t cd_status = 3;
    uint32_t cd_play_start = 0, cd_play_end = 0;
    std::unique_ptr<qel::file_interface_t> cd_track_file;
    qel::string_t cd_track_path;

    uint8_t dma_bank = 0;
    std::array<std::array<uint8_t, 16>, 4> dma_registers{};

private:
    void build_work_area();
    void point_vectors();
    // fmtowns_bios.cpp
    void hardware_interrupt(uint8_t irq);
    void int8e();
    void int90();
    void int97();
    void intae();
    void intaf();
    void graphics_bios();
    void mouse_bios();
    void font_bios();
    void queue_key(uint32_t event);
    // fmtowns_bios_sound.cpp
    void read_cd_sectors();
    void cd_play_status();
    void cd_contents();
};

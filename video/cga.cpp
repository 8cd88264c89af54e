#include "video/cga.h"

#include "machine/system.h"
#include "video/fonts.h"
#include "video/guest_registers.h"

namespace {

constexpr uint16_t mode_control_port = 0x3D8;
constexpr uint16_t colour_select_port = 0x3D9;
constexpr uint16_t status_port = 0x3DA;
constexpr uint8_t mode_graphics = 0x02;
constexpr uint8_t mode_640_dots = 0x10;

cga_t* owner_of(i386::io_handler_t* record) {
    return static_cast<cga_t*>(record->context);
}

// Wider accesses to the memory window are successive bytes, lowest first,
// each address wrapped on its own.
template <typename T>
T read_vram(i386::io_handler_t* record, uint32_t address) {
    const cga_t& cga = *owner_of(record);
    T value = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i) value |= T(cga.vram[(address + i) & (cga_t::vram_size - 1)]) << (8 * i);
    return value;
}

template <typename T>
void write_vram(i386::io_handler_t* record, uint32_t address, T value) {
    cga_t& cga = *owner_of(record);
    for (uint32_t i = 0; i < sizeof(T); ++i) {
        cga.output.frame.mark_dirty();
        cga.vram[(address + i) & (cga_t::vram_size - 1)] = uint8_t(value >> (8 * i));
    }
}

// 3D8h and 3D9h keep a byte: a wider access to one port acts as successive
// byte writes to it, so the last (highest) byte is what stays.
template <uint8_t cga_t::*field>
i386::io_handler_t register_callbacks() {
    i386::io_handler_t callbacks;
    callbacks.write8 = [](i386::io_handler_t* r, uint32_t, uint8_t v) { owner_of(r)->*field = v; };
    callbacks.write16 = [](i386::io_handler_t* r, uint32_t, uint16_t v) { owner_of(r)->*field = uint8_t(v >> 8); };
    callbacks.write32 = [](i386::io_handler_t* r, uint32_t, uint32_t v) { owner_of(r)->*field = uint8_t(v >> 24); };
    return callbacks;
}

uint8_t status(i386::io_handler_t* record) {
    return owner_of(record)->output.retrace_poll() ? 0x09 : 0x00;
}

} // namespace

cga_t::cga_t(system_t& system, video_output_t& output)
    : video_device_t(system, output), crtc(output.frame, log), vram(vram_size, 0), bios(system, video_kind_cga) {}

cga_t::~cga_t() {
    if (!cpu_) return;
    if (window_record_) {
        cpu_->map_mmio(window_base, window_size, &cpu_->io_handlers[i386::record_unmapped_memory]);
        release(window_record_);
    }
    for (const auto& [record, port] : port_records_) {
        if (cpu_->port_map[port] == uint8_t(record - cpu_->io_handlers))
            cpu_->port_map[port] = uint8_t(i386::record_unmapped_port);
        release(record);
    }
    if (mono_ports_silenced_) {
        cpu_->port_map[0x3B4] = saved_mono_ports_[0];
        cpu_->port_map[0x3B5] = saved_mono_ports_[1];
    }
}

void cga_t::release(i386::io_handler_t* record) {
    i386::io_handler_t fresh;
    fresh.owner = cpu_;
    *record = fresh;
}

void cga_t::install(i386::i386_t& cpu) {
    using i386::io_handler_t;
    cpu_ = &cpu;
    // A claim that fails is reported by the CPU; the ports stay as they were.
    auto claim_port = [&](uint16_t port, const io_handler_t& callbacks) {
        io_handler_t* record = cpu.claim_io_handler(this, callbacks);
        if (!record) return false;
        port_records_.emplace_back(record, port);
        cpu.port_map[port] = uint8_t(record - cpu.io_handlers);
        return true;
    };

    io_handler_t memory;
    memory.read8 = read_vram<uint8_t>;
    memory.read16 = read_vram<uint16_t>;
    memory.read32 = read_vram<uint32_t>;
    memory.write8 = write_vram<uint8_t>;
    memory.write16 = write_vram<uint16_t>;
    memory.write32 = write_vram<uint32_t>;
    window_record_ = cpu.claim_io_handler(this, memory);
    if (!window_record_) return;
    cpu.map_mmio(window_base, window_size, window_record_);

    crtc.install(cpu, 0x3D4, 0x3D5);

    for (auto [port, callbacks] : {std::pair{mode_control_port, register_callbacks<&cga_t::mode_control>()},
                                   std::pair{colour_select_port, register_callbacks<&cga_t::colour_select>()}})
        if (!claim_port(port, callbacks)) return;

    io_handler_t status_callbacks;
    status_callbacks.read8 = [](io_handler_t* r, uint32_t) { return status(r); };
    status_callbacks.read16 = [](io_handler_t* r, uint32_t) {
        const uint8_t first = status(r);
        return uint16_t(first | status(r) << 8);
    };
    status_callbacks.read32 = [](io_handler_t* r, uint32_t) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(status(r)) << (8 * i);
        return value;
    };
    if (!claim_port(status_port, status_callbacks)) return;

    // Nothing answers at the monochrome CRTC, and probing it stays silent.
    saved_mono_ports_[0] = cpu.port_map[0x3B4];
    saved_mono_ports_[1] = cpu.port_map[0x3B5];
    cpu.port_map[0x3B4] = uint8_t(i386::record_null);
    cpu.port_map[0x3B5] = uint8_t(i386::record_null);
    mono_ports_silenced_ = true;

    guest_regs::set16(cpu, guest_regs::ax, 0x0003);
    bios.int10(cpu);
}

void cga_t::vsync(bool begin) {
    if (!begin) output.request_frame(false);
}

bool cga_t::render(video_frame_t& frame) {
    const uint32_t columns = crtc.get(1);
    const uint32_t height = ((crtc.get(9) & 0x1Fu) + 1) * (crtc.get(6) & 0x7Fu);
    const uint32_t start = crtc.start_address();
    // In graphics every character clock fetches two bytes: 8 dots at 2 bits,
    // 16 dots at 1 bit, so the 640-dot mode shows R1 x 16 dots per line.
    const bool graphics = mode_control & mode_graphics;
    const bool dots_640 = graphics && (mode_control & mode_640_dots);
    const uint32_t width = columns * (dots_640 ? 16 : 8);
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return true;
    if (!graphics)
        draw_text(frame, columns, height, start);
    else
        draw_graphics(frame, width, height, start, dots_640 ? 1 : 2);
    return true;
}

void cga_t::draw_text(video_frame_t& frame, uint32_t columns, uint32_t height, uint32_t start) {
    frame.set_format(uint16_t(columns * 8), uint16_t(height), 4);
    for (uint8_t i = 0; i < 16; ++i) frame.set_colour(i, rgbi_palette[i]);
    for (uint32_t r = 0; r < 25 && r * 8 < height; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const uint32_t cell = ((r * columns + start) * 2 + 2 * c) & (vram_size - 1);
            const uint8_t code = vram[cell];
            const uint8_t attribute = vram[(cell + 1) & (vram_size - 1)];
            const uint8_t* glyph = font_8x8 + code * 8;
            for (uint32_t l = 0; l < 8 && r * 8 + l < height; ++l) {
                uint8_t* pixels = frame.row_bytes(int(r * 8 + l)) + c * 8;
                for (int b = 0; b < 8; ++b)
                    pixels[b] = (glyph[l] & (0x80 >> b)) ? (attribute & 0x0F) : uint8_t(attribute >> 4);
            }
        }
    }
}

void cga_t::draw_graphics(video_frame_t& frame, uint32_t width, uint32_t height, uint32_t start, uint32_t bits) {
    frame.set_format(uint16_t(width), uint16_t(height), uint8_t(bits));
    const uint32_t pixels_per_byte = 8 / bits;
    if (bits == 2) {
        const uint8_t p = uint8_t(((colour_select & 0x10) ? 8 : 0) | ((colour_select & 0x20) ? 1 : 0));
        frame.set_colour(0, rgbi_palette[colour_select & 0x0F]);
        for (uint8_t i = 1; i < 4; ++i) frame.set_colour(i, rgbi_palette[p | (2 * i)]);
    } else {
        frame.set_colour(0, 0);
        frame.set_colour(1, rgbi_palette[colour_select & 0x0F]);
    }
    const uint32_t banks = (width * height / pixels_per_byte + 8191) / 8192;
    const uint32_t bytes_per_line = (width + pixels_per_byte - 1) / pixels_per_byte;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t line = (y / banks) * width / pixels_per_byte + start * 2 + (y % banks) * 0x2000;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t b = 0; b < bytes_per_line; ++b) {
            const uint8_t byte = vram[(line + b) & (vram_size - 1)];
            for (uint32_t k = 0; k < pixels_per_byte; ++k) {
                const uint32_t x = b * pixels_per_byte + k;
                if (x >= width) break;
                out[x] = uint8_t((byte >> (8 - bits * (k + 1))) & mask);
            }
        }
    }
}

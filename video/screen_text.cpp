/*
 * Reads the guest's active text page straight from memory: the BIOS data area gives the mode,
 * column count and page offset, and 25 rows become lines of character bytes with the attributes
 * skipped.
 */
#include "video/screen_text.h"

#include "video/video_bios.h"

qel::string_t screen_text(i386::i386_t& cpu) {
    const uint8_t mode = cpu.read_linear8(bda::video_mode);
    if (mode >= 0x20) return {};
    const video_mode_info_t& info = video_modes[mode];
    const uint32_t columns = cpu.read_linear16(bda::columns);
    if (info.address == 0 || info.memory_model != memory_model_text || columns == 0 || columns > 0xFF) return {};
    const uint32_t base = info.address + cpu.read_linear16(bda::page_offset);
    qel::string_t text;
    for (uint32_t row = 0; row < 25; ++row) {
        qel::string_t line;
        for (uint32_t column = 0; column < columns; ++column) {
            // Cells are two bytes, character first: row 1, column 0 of an 80-column page is at
            // base + 160.
            const char c = char(cpu.read_linear8(base + (row * columns + column) * 2));
            line += c ? c : ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line;
        text += '\n';
    }
    return text;
}

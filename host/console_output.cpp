/*
 * Counts console output under one mutex and stops it at a cap. Each write prints the text, adds
 * its length and, on reaching the cap, prints one closing notice. After that, every later write is
 * refused.
 */
#include "host/console_output.h"

namespace host {

console_output_t::console_output_t(std::FILE* stream, uint64_t cap) : stream(stream), cap(cap) {}

bool console_output_t::write(const char* text, size_t length) {
    std::lock_guard lock(mutex);
    if (capped_) return false;
    std::fwrite(text, 1, length, stream);
    total_ += length;
    // The notice is not counted, and the last text is written whole, so total_ can end above cap.
    // For example, with cap 100 and total 90, a 20-byte write leaves total 110.
    if (total_ >= cap) {
        capped_ = true;
        std::fprintf(stream, "\nConsole output has reached %llu bytes; nothing more will be printed.\n",
                     (unsigned long long)cap);
    }
    std::fflush(stream);
    return true;
}

uint64_t console_output_t::total() const {
    std::lock_guard lock(mutex);
    return total_;
}

bool console_output_t::capped() const {
    std::lock_guard lock(mutex);
    return capped_;
}

qel::string_t trim_report(const qel::string_t& text) {
    qel::string_t trimmed = text;
    trimmed.trim(" \r\n\t");
    return trimmed;
}

} // namespace host

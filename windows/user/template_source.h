// Where the readers of resource templates (dialog and menu templates, 16-
// and 32-bit) take their bytes: a resource or a test's bytes in host
// memory, or a template a program built in its own memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace i386 {
class i386_t;
}

namespace windows {

// Offsets count from the template's start; a read past the source's end or
// at an unreadable byte answers false.
class template_source_t {
public:
    virtual ~template_source_t() = default;
    virtual bool read8(uint32_t offset, uint8_t& out) = 0;
};

// A template in host memory (a loaded resource, tests and the fuzz targets).
class template_bytes_t final : public template_source_t {
public:
    explicit template_bytes_t(std::basic_string_view<uint8_t> bytes) : bytes(bytes) {}
    bool read8(uint32_t offset, uint8_t& out) override {
        if (offset >= bytes.size()) return false;
        out = bytes[offset];
        return true;
    }
    std::basic_string_view<uint8_t> bytes;
};

// A template in guest memory: `size` bytes from `base` (less where the
// address space ends), each byte only where a page is present.
class guest_template_t final : public template_source_t {
public:
    guest_template_t(i386::i386_t& cpu, uint32_t base, uint32_t size) : cpu(cpu), base(base), size(size) {}
    bool read8(uint32_t offset, uint8_t& out) override;

private:
    i386::i386_t& cpu;
    uint32_t base;
    uint32_t size;
    uint32_t page = 0;
    uint8_t* host = nullptr;
};

} // namespace windows

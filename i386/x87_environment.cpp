// The x87 environment and state images (FNSTENV, FNSAVE, FLDENV, FRSTOR),
// FNINIT, and the host rounding mode around runs and services.
#include <cstring>

#include "i386/i386.h"
#include "i386/x87_formats.h"
#include "i386/x87_kernels.h"

namespace i386 {

namespace {

// The host's MXCSR of the innermost run on this thread.
thread_local uint32_t run_host_mxcsr = 0;
thread_local bool run_host_mxcsr_valid = false;

// The images: three words (control, status with TOP, tag) and four pointer
// fields, each a word (16-bit layout) or a dword (32-bit layout), then the
// eight registers ST(0)-ST(7), 10 bytes each. The pointers are never kept:
// written as zeros, ignored on load.
struct image_layout_t {
    uint32_t field;    // 2 or 4
    uint32_t env_size; // 14 or 28
};

constexpr image_layout_t layout16{2, 14};
constexpr image_layout_t layout32{4, 28};

uint8_t valid_from_tag_word(uint16_t tags) {
    uint8_t valid = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (((tags >> (2 * i)) & 3) != 3) valid |= uint8_t(1u << i);
    return valid;
}

// The image in host memory: built completely before a save writes it, read
// completely before a restore changes anything.
struct image_t {
    uint8_t bytes[108];
};

void put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
uint16_t get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Guest memory accesses in the image's own units: the environment's fields
// (words or dwords), then each register image as its significand (two dwords,
// low first) and its sign and exponent word. unit(offset, size) is called for
// each in order, size 2 or 4, until one returns false.
template <typename Unit>
bool for_each_unit(const image_layout_t& layout, bool full, Unit&& unit) {
    for (uint32_t at = 0; at < layout.env_size; at += layout.field)
        if (!unit(at, layout.field)) return false;
    if (!full) return true;
    for (uint32_t at = layout.env_size; at < layout.env_size + 80; at += 10)
        if (!unit(at, 4) || !unit(at + 4, 4) || !unit(at + 8, 2)) return false;
    return true;
}

// A fault is recorded in pending_vector and stops the transfer.
bool write_image(i386_t* cpu, uint32_t linear, const image_t& image, const image_layout_t& layout, bool full) {
    return for_each_unit(layout, full, [&](uint32_t at, uint32_t size) {
        if (size == 4) {
            uint32_t v;
            std::memcpy(&v, image.bytes + at, 4);
            cpu->write_linear32(linear + at, v);
        } else {
            cpu->write_linear16(linear + at, get16(image.bytes + at));
        }
        return !cpu->pending_vector;
    });
}

bool read_image(i386_t* cpu, uint32_t linear, image_t& image, const image_layout_t& layout, bool full) {
    return for_each_unit(layout, full, [&](uint32_t at, uint32_t size) {
        if (size == 4) {
            const uint32_t v = cpu->read_linear32(linear + at);
            std::memcpy(image.bytes + at, &v, 4);
        } else {
            put16(image.bytes + at, cpu->read_linear16(linear + at));
        }
        return !cpu->pending_vector;
    });
}

int32_t save(i386_t* cpu, uint32_t linear, bool full, const image_layout_t& layout) {
    return cpu->guarded(int32_t(-1), [&] {
        image_t image{};
        const uint32_t f = layout.field;
        put16(image.bytes, cpu->fpu_control);
        put16(image.bytes + f, uint16_t(cpu->fpu_status | (uint32_t(cpu->fpu_top) << 11)));
        put16(image.bytes + 2 * f, cpu->fpu_tag_word());
        if (full) {
            for (uint32_t i = 0; i < 8; ++i) {
                const x87::extended_t e = x87::extended_from_double(cpu->fpu_regs[(cpu->fpu_top + i) & 7],
                                                                    x87::nan_store_t::keep_bits);
                std::memcpy(image.bytes + layout.env_size + 10 * i, &e.significand, 8);
                put16(image.bytes + layout.env_size + 10 * i + 8, e.sign_exponent);
            }
        }
        if (!write_image(cpu, linear, image, layout, full)) return int32_t(-1);
        if (full) fpu_initialise(cpu);
        return int32_t(0);
    });
}

int32_t restore(i386_t* cpu, uint32_t linear, bool full, const image_layout_t& layout) {
    return cpu->guarded(int32_t(-1), [&] {
        image_t image{};
        if (!read_image(cpu, linear, image, layout, full)) return int32_t(-1);
        const uint32_t f = layout.field;
        const uint16_t status = get16(image.bytes + f);
        cpu->fpu_control = get16(image.bytes);
        cpu->fpu_status = status & 0xC7FF;
        cpu->fpu_top = (status >> 11) & 7;
        cpu->fpu_valid = valid_from_tag_word(get16(image.bytes + 2 * f));
        if (full) {
            // Every register loaded counts as holding a value afterwards.
            for (uint32_t i = 0; i < 8; ++i) {
                x87::extended_t e;
                std::memcpy(&e.significand, image.bytes + layout.env_size + 10 * i, 8);
                e.sign_exponent = get16(image.bytes + layout.env_size + 10 * i + 8);
                const unsigned p = (cpu->fpu_top + i) & 7;
                cpu->fpu_regs[p] = x87::double_from_extended(e, x87::nan_store_t::keep_bits);
                cpu->fpu_valid |= uint8_t(1u << p);
            }
        }
        sync_host_rounding(cpu);
        return int32_t(0);
    });
}

} // namespace

run_host_rounding_t::run_host_rounding_t(uint32_t host_mxcsr)
    : outer_(run_host_mxcsr), outer_valid_(run_host_mxcsr_valid) {
    run_host_mxcsr = host_mxcsr;
    run_host_mxcsr_valid = true;
}

run_host_rounding_t::~run_host_rounding_t() {
    run_host_mxcsr = outer_;
    run_host_mxcsr_valid = outer_valid_;
}

host_rounding_for_service_t::host_rounding_for_service_t(const cpu_state_t* cpu)
    : cpu_(cpu), active_(run_host_mxcsr_valid) {
    if (active_) _mm_setcsr(run_host_mxcsr);
}

host_rounding_for_service_t::~host_rounding_for_service_t() {
    if (active_) sync_host_rounding(cpu_);
}

void fpu_initialise(cpu_state_t* cpu) {
    cpu->fpu_control = 0x037F;
    cpu->fpu_status = 0;
    cpu->fpu_top = 0;
    cpu->fpu_valid = 0;
    sync_host_rounding(cpu);
}

int32_t i386_fpu_save32_paged(cpu_state_t* cpu, uint32_t linear, bool full) {
    return save(object_of(cpu), linear, full, layout32);
}
int32_t i386_fpu_save16_paged(cpu_state_t* cpu, uint32_t linear, bool full) {
    return save(object_of(cpu), linear, full, layout16);
}
int32_t i386_fpu_save32_flat(cpu_state_t* cpu, uint32_t linear, bool full) {
    return save(object_of(cpu), linear, full, layout32);
}
int32_t i386_fpu_save16_flat(cpu_state_t* cpu, uint32_t linear, bool full) {
    return save(object_of(cpu), linear, full, layout16);
}
int32_t i386_fpu_restore32_paged(cpu_state_t* cpu, uint32_t linear, bool full) {
    return restore(object_of(cpu), linear, full, layout32);
}
int32_t i386_fpu_restore16_paged(cpu_state_t* cpu, uint32_t linear, bool full) {
    return restore(object_of(cpu), linear, full, layout16);
}
int32_t i386_fpu_restore32_flat(cpu_state_t* cpu, uint32_t linear, bool full) {
    return restore(object_of(cpu), linear, full, layout32);
}
int32_t i386_fpu_restore16_flat(cpu_state_t* cpu, uint32_t linear, bool full) {
    return restore(object_of(cpu), linear, full, layout16);
}

} // namespace i386

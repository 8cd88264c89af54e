// Expanded memory (INT 67h).
#include "machine/ems.h"

#include "machine/system.h"

uint32_t ems_t::pool_pages(uint32_t ram_size) {
    // Below one megabyte and a page there is no pool at all (the subtraction
    // would wrap into an enormous page count).
    return ram_size > pool_base ? (ram_size - pool_base) / page_size : 0;
}

ems_t::ems_t(system_t* owner_) : component_t(owner_) {
    log = owner->get_log_type("emms");
    page_count = pool_pages(owner->cpu->ram_size);
    owner->register_service(0x67, [this] { int67(); });
}

ems_t::~ems_t() {
    owner->unregister_service(0x67);
}

void ems_t::map(uint32_t physical_page, uint16_t pool_page) {
    // Physical page p appears at linear D0000h + p * 4000h, backed by the pool page's RAM above 1
    // MB; for example, physical page 2 with pool page 5 puts 114000h at D8000h.
    owner->cpu->map_ram(uint32_t(frame_segment) * 16 + physical_page * page_size, page_size,
                        pool_base + uint32_t(pool_page) * page_size);
}

uint16_t ems_t::free_pages() const {
    uint32_t n = 0;
    for (uint16_t o : owners)
        n += o == 0;
    return uint16_t(n);
}

void ems_t::int67() {
    i386::i386_t& c = *owner->cpu;
    // The table of page owners is sized lazily, on the first INT 67h call.
    if (owners.empty()) owners.assign(page_count, 0);
    const uint8_t ah = uint8_t(c.regs[0] >> 8);
    const uint8_t al = uint8_t(c.regs[0]);
    const uint16_t bx = uint16_t(c.regs[3]);
    const uint16_t dx = uint16_t(c.regs[2]);
    auto set16 = [&c](int reg, uint16_t value) { c.regs[reg] = (c.regs[reg] & 0xFFFF0000u) | value; };
    // The status goes into AH alone; AL and the upper half of EAX are kept.
    auto status = [&c](uint8_t code) { c.regs[0] = (c.regs[0] & 0xFFFF00FFu) | uint32_t(code) << 8; };
    if (log->level >= 2) owner->printf("INT 67h AX=%04Xh BX=%04Xh DX=%04Xh\n", uint16_t(c.regs[0]), bx, dx);

    switch (ah) {
    case 0x40: status(0); break;
    case 0x41:
        set16(3, frame_segment);
        status(0);
        break;
    case 0x42:
        set16(3, free_pages());
        set16(2, uint16_t(page_count));
        status(0);
        break;
    case 0x43: {
        if (free_pages() < bx) {
            status(0x88);
            break;
        }
        // Handles count up from 0070h and are never reused. Pages are taken as the first free ones
        // in pool order, and a request for 0 pages still gets a handle.
        const uint16_t handle = next_handle++;
        uint32_t given = 0;
        for (uint32_t e = 0; e < page_count && given < bx; ++e) {
            if (owners[e] == 0) {
                owners[e] = handle;
                ++given;
            }
        }
        set16(2, handle);
        status(0);
        break;
    }
    case 0x44: {
        if (al > 3) {
            status(0x8B);
            break;
        }
        // The (BX+1)-th page owned by the handle, in pool order; handle 0
        // names free pages and owns nothing.
        uint32_t seen = 0, found = page_count;
        if (dx != 0 && bx != 0xFFFF) {
            for (uint32_t e = 0; e < page_count; ++e) {
                // The comparison happens before the increment, so BX 0 selects the handle's first
                // page.
                if (owners[e] == dx && seen++ == bx) {
                    found = e;
                    break;
                }
            }
        }
        if (found == page_count) {
            status(0x8A);
            break;
        }
        // The pool index is remembered so that function 48h can restore this mapping.
        mapping[al] = uint16_t(found);
        map(al, uint16_t(found));
        status(0);
        break;
    }
    case 0x45:
        // Every page owned by DX becomes free, and the answer is 0 even for a handle that owns no
        // pages.
        if (dx != 0) {
            for (uint16_t& o : owners)
                if (o == dx) o = 0;
        }
        status(0);
        break;
    // Setting all of AX gives status 0 in AH and 40h in AL.
    case 0x46: set16(0, 0x0040); break;
    case 0x47:
        for (int p = 0; p < 4; ++p)
            saved_mapping[p] = mapping[p];
        status(0);
        break;
    case 0x48:
        for (uint32_t p = 0; p < 4; ++p) {
            mapping[p] = saved_mapping[p];
            // Only slots that hold an index inside the pool are remapped.
            if (mapping[p] < page_count) map(p, mapping[p]);
        }
        status(0);
        break;
    case 0x4C: {
        uint32_t n = 0;
        if (dx != 0)
            for (uint16_t o : owners)
                n += o == dx;
        set16(3, uint16_t(n));
        // The handle's page count goes into BX; a handle that owns no pages is answered with 83h.
        status(n ? 0 : 0x83);
        break;
    }
    case 0xDE: break; // no VCPI server: AH stays DEh
    default:
        // Function not supported by this memory manager; logged once per number.
        if (!unknown_logged[ah] && log->level >= 1)
            owner->printf("INT 67h: function %02Xh is unknown; answered 84h\n", ah);
        unknown_logged[ah] = true;
        status(0x84);
        break;
    }
}

// Expanded memory behind INT 67h: the RAM above the first megabyte, in 16 KB
// pages, shown four at a time through the 64 KB page frame at segment D000h.
// Mapping remaps the CPU's memory pages, so nothing is copied and a page's
// contents survive any number of remaps.
//
// The machine builds it with DOS when guest memory reaches past the first
// megabyte by at least one page; otherwise INT 67h leads nowhere and the
// device name is not shown, so games find no expanded memory.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "i386/log_type.h"
#include "machine/component.h"

class ems_t : public component_t {
public:
    static constexpr uint32_t pool_base = 0x100000;
    static constexpr uint32_t page_size = 0x4000;
    static constexpr uint16_t frame_segment = 0xD000;
    static constexpr uint16_t first_handle = 0x0070;

    // Pages a machine with that much RAM offers (0: no expanded memory).
    static uint32_t pool_pages(uint32_t ram_size);

    // Registers service 67h; the INT 67h vector the DOS stub block set up
    // stays as it is.
    explicit ems_t(system_t* owner);
    ~ems_t() override;

    // Service 67h: function in AH, status returned in AH.
    void int67();

    uint32_t page_count = 0;
    // The handle owning each pool page (0: free); sized by the first call.
    std::vector<uint16_t> owners;
    uint16_t next_handle = first_handle;
    uint16_t mapping[4] = {};
    uint16_t saved_mapping[4] = {};
    log_type_t* log = nullptr; // "emms"
    // Unknown function numbers already logged.
    std::bitset<256> unknown_logged;

private:
    void map(uint32_t physical_page, uint16_t pool_page);
    uint16_t free_pages() const;
};

// Repeated string instructions against a plain element-by-element model of
// the architecture written here: the same instruction, registers and memory
// run through the CPU (which may move many elements per dispatch) and through
// the model, and the registers, flags, memory, the instruction pointer, the
// exception and the number of device callbacks must agree. The worlds: real
// mode with a device page inside a segment, protected mode with paging onto
// scattered frames, a device frame and an absent page, and the flat window
// with an uncommitted page; each case runs in the handler sets of its world
// and with budgets that end it in the middle, at one element and not at all.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/flags_reference.h"
#include "tests/i386/scripted_device.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

using bytes_t = std::vector<uint8_t>;

enum class world_kind_t { real, paging, flat };

// How a case prepares memory on top of the background pattern.
enum class prepare_t {
    none,
    equal_run, // the destination range is a copy of the source range, with one byte changed
    acc_run,   // the destination range holds the accumulator's low byte, with one byte changed
};

struct case_t {
    const char* name;
    uint8_t opcode;   // A4h-AFh
    uint8_t repeat;   // F3h or F2h
    bool down;        // DF = 1
    uint32_t ecx, esi, edi, eax;
    uint32_t ds_base, es_base; // segmented worlds
    uint8_t override = 0;      // a segment prefix before the repeat prefix (segmented worlds)
    prepare_t prepare = prepare_t::none;
    uint32_t plant = 0; // byte index of the changed byte (equal_run, acc_run)
};

// The byte every data address holds before a case prepares its memory.
uint8_t background(uint32_t linear) {
    return uint8_t((linear * 37u) ^ (linear >> 8) ^ (linear >> 13));
}

// The background of a whole RAM, made once.
const std::vector<uint8_t>& background_image(uint32_t size) {
    static std::vector<uint8_t> image;
    if (image.size() != size) {
        image.resize(size);
        for (uint32_t a = 0; a < size; ++a)
            image[a] = background(a);
    }
    return image;
}

// Memory a world's CPU sees and the model's copy of it, region by region.
struct region_t {
    uint8_t* machine;
    std::vector<uint8_t> copy;
    uint32_t size;
};

class strings_block_test : public all_sets_test {
protected:
    static constexpr uint32_t device_physical = 0x50000;
    static constexpr uint32_t jump_self = 0xFEEB; // EB FE: JMP to itself, spins out the budget

    scripted_device_t device;
    std::vector<region_t> regions;
    world_kind_t world = world_kind_t::real;
    // Paging: linear page -> physical page; pages not in the map are absent.
    std::map<uint32_t, uint32_t> pages;

    i386::i386_t& machine() { return world == world_kind_t::flat ? *flat_cpu : *cpu; }

    // Region index and offset of a linear address; false when absent.
    bool locate(uint32_t linear, size_t& region, uint32_t& offset) const {
        uint32_t physical = linear;
        if (world == world_kind_t::paging) {
            auto it = pages.find(linear >> 12);
            if (it == pages.end()) return false;
            physical = (it->second << 12) | (linear & 0xFFF);
        }
        if (world == world_kind_t::flat) {
            // Region 0 at 00500000h-00507FFFh, region 1 at 00509000h-0050FFFFh.
            if (physical >= 0x500000 && physical < 0x508000) {
                region = 0;
                offset = physical - 0x500000;
                return true;
            }
            if (physical >= 0x509000 && physical < 0x510000) {
                region = 1;
                offset = physical - 0x509000;
                return true;
            }
            return false;
        }
        if (physical >= device_physical && physical < device_physical + 0x2000) {
            region = 1;
            offset = physical - device_physical;
            return true;
        }
        if (physical < regions[0].size) {
            region = 0;
            offset = physical;
            return true;
        }
        return false;
    }
    uint8_t* machine_byte(uint32_t linear) {
        size_t r;
        uint32_t o;
        return locate(linear, r, o) ? regions[r].machine + o : nullptr;
    }
    uint8_t* model_byte(uint32_t linear) {
        size_t r;
        uint32_t o;
        return locate(linear, r, o) ? regions[r].copy.data() + o : nullptr;
    }
    bool is_device(uint32_t linear) const {
        size_t r;
        uint32_t o;
        return world != world_kind_t::flat && locate(linear, r, o) && r == 1;
    }

    // Builds the world; false when the host refused the flat window.
    bool make_world(world_kind_t kind) {
        world = kind;
        regions.clear();
        pages.clear();
        if (kind == world_kind_t::flat) {
            if (!make_flat()) return false;
            i386::i386_t& c = *flat_cpu;
            if (!c.allocate_linear_memory(0x500000, 0x8000) || !c.allocate_linear_memory(0x509000, 0x7000))
                return false;
            regions.push_back({c.flat_window + 0x500000, {}, 0x8000});
            regions.push_back({c.flat_window + 0x509000, {}, 0x7000});
            return true;
        }
        device.attach(*cpu, device_physical);
        regions.push_back({cpu->ram, {}, default_ram});
        regions.push_back({device.bytes, {}, 0x2000});
        if (kind == world_kind_t::paging) {
            // Code and tables identity-mapped; data at linear 00400000h on
            // frames in descending order, so neighbouring linear pages are
            // far apart in host memory; linear 00404000h is the device's first
            // frame and 00408000h is absent.
            for (uint32_t p = 0; p < 0x20; ++p) {
                map_page(p << 12, p << 12);
                pages[p] = p;
            }
            for (uint32_t i = 0; i < 12; ++i) {
                const uint32_t linear = 0x400000 + (i << 12);
                if (i == 8) {
                    map_page(linear, 0, false);
                    continue;
                }
                const uint32_t frame = i == 4 ? device_physical : 0x300000 - (i << 13);
                map_page(linear, frame);
                pages[linear >> 12] = frame >> 12;
            }
            load_flat_segments32(*cpu);
            enable_paging();
            cpu->update_dispatch();
        }
        return true;
    }

    // The background in every data byte, and no translation remembered.
    void reset_world() {
        device.accesses.clear();
        if (world == world_kind_t::flat) {
            for (uint32_t a = 0x500000; a < 0x510000; ++a)
                if (uint8_t* p = machine_byte(a)) *p = background(a);
            return;
        }
        std::memcpy(cpu->ram + 0x20000, background_image(default_ram).data() + 0x20000, default_ram - 0x20000);
        for (uint32_t a = 0; a < 0x2000; ++a)
            device.bytes[a] = background(device_physical + a);
        cpu->flush_tlb();
    }

    struct outcome_t {
        uint32_t regs[8];
        uint8_t lahf, of;
        bool finished, faulted;
        uint32_t device_accesses;
    };

    // The architecture, one element at a time, on the model's copy.
    outcome_t model(const case_t& k, const set_t& set, const uint32_t* regs, int32_t budget) {
        outcome_t o{};
        std::memcpy(o.regs, regs, sizeof o.regs);
        o.lahf = 0x02;
        const bool word_form = k.opcode & 1;
        const unsigned bytes = word_form ? set.op_bits / 8 : 1;
        const uint32_t index_mask = set.addr_bits == 16 ? 0xFFFF : 0xFFFFFFFF;
        const uint32_t value_mask = reference::mask_of_bits(bytes * 8);
        uint32_t source_base = 0, destination_base = 0;
        if (!set.flat) {
            source_base = k.override == 0x26 ? k.es_base : k.ds_base;
            destination_base = k.es_base;
        }
        const auto index = [&](unsigned r) { return o.regs[r] & index_mask; };
        const auto advance = [&](unsigned r) {
            const uint32_t moved = (o.regs[r] + (k.down ? -bytes : bytes)) & index_mask;
            o.regs[r] = (o.regs[r] & ~index_mask) | moved;
        };
        const auto present = [&](uint32_t linear) {
            for (unsigned i = 0; i < bytes; ++i)
                if (!model_byte(linear + i)) return false;
            return true;
        };
        const auto load = [&](uint32_t linear) {
            uint32_t v = 0;
            for (unsigned i = 0; i < bytes; ++i)
                v |= uint32_t(*model_byte(linear + i)) << (8 * i);
            o.device_accesses += is_device(linear);
            return v;
        };
        const auto store = [&](uint32_t linear, uint32_t v) {
            for (unsigned i = 0; i < bytes; ++i)
                *model_byte(linear + i) = uint8_t(v >> (8 * i));
            o.device_accesses += is_device(linear);
        };
        const uint8_t kind = k.opcode & 0xFE;
        const bool reads_source = kind == 0xA4 || kind == 0xA6 || kind == 0xAC;
        const bool uses_destination = kind != 0xAC;
        uint32_t count = o.regs[1] & index_mask;
        int32_t elements = 0;
        o.finished = count == 0;
        while (!o.finished && elements < budget) {
            const uint32_t source = source_base + index(6), destination = destination_base + index(7);
            if ((reads_source && !present(source)) || (uses_destination && !present(destination))) {
                o.faulted = true;
                break;
            }
            const uint32_t accumulator = o.regs[0] & value_mask;
            const uint32_t left = reads_source ? load(source) : accumulator;
            if (kind == 0xA4) store(destination, left);
            if (kind == 0xAA) store(destination, accumulator);
            if (kind == 0xAC) o.regs[0] = (o.regs[0] & ~value_mask) | left;
            bool equal = true;
            if (kind == 0xA6 || kind == 0xAE) {
                const uint32_t right = load(destination);
                const auto r = reference::sub(bytes * 8, left, right);
                o.lahf = r.lahf;
                o.of = r.of;
                equal = left == right;
            }
            if (reads_source) advance(6);
            if (uses_destination) advance(7);
            --count;
            o.regs[1] = (o.regs[1] & ~index_mask) | count;
            ++elements;
            const bool conditional = kind == 0xA6 || kind == 0xAE;
            o.finished = count == 0 || (conditional && equal != (k.repeat == 0xF3));
        }
        return o;
    }

    void prepare(const case_t& k, const set_t& set) {
        if (k.prepare == prepare_t::none) return;
        const unsigned bytes = (k.opcode & 1) ? set.op_bits / 8 : 1;
        const uint32_t length = (k.ecx & (set.addr_bits == 16 ? 0xFFFF : 0xFFFFFFFF)) * bytes;
        const uint32_t source_base = set.flat ? 0 : k.ds_base, destination_base = set.flat ? 0 : k.es_base;
        // The ranges the elements cover, lowest byte first.
        const uint32_t back = k.down ? length - bytes : 0;
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t* d = machine_byte(destination_base + k.edi - back + i);
            if (!d) continue;
            if (k.prepare == prepare_t::equal_run) {
                const uint8_t* s = machine_byte(source_base + k.esi - back + i);
                if (s) *d = *s;
            } else {
                *d = uint8_t(k.eax >> (8 * (i % bytes)));
            }
            // The plant counts from the first element in the direction of the step.
            if ((k.down ? length - 1 - i : i) == k.plant) *d ^= 0x5A;
        }
    }

    void run_case(const case_t& k, const set_t& set, int32_t budget) {
        SCOPED_TRACE(std::string(k.name) + " in " + set.name + ", budget " + std::to_string(budget));
        reset_world();
        i386::i386_t& c = machine();
        prepare(k, set);
        // Code: the set's prefixes, the case's override, the repeat prefix,
        // the opcode, then a jump to itself that spends the rest of the budget.
        bytes_t code = set.prefixes;
        if (k.override && !set.flat) code.push_back(k.override);
        code.push_back(k.repeat);
        code.push_back(k.opcode);
        const uint32_t length = uint32_t(code.size());
        code.push_back(uint8_t(jump_self));
        code.push_back(uint8_t(jump_self >> 8));
        uint32_t eip;
        if (world == world_kind_t::flat) {
            eip = flat_code;
            std::memcpy(c.flat_window + flat_code, code.data(), code.size());
        } else if (world == world_kind_t::real) {
            prepare_real();
            c.segs[i386::seg_ss].base = 0;
            c.segs[i386::seg_ds].base = k.ds_base;
            c.segs[i386::seg_ds].selector = uint16_t(k.ds_base >> 4);
            c.segs[i386::seg_es].base = k.es_base;
            c.segs[i386::seg_es].selector = uint16_t(k.es_base >> 4);
            eip = 0;
            std::memcpy(c.ram + real_code, code.data(), code.size());
        } else {
            c.segs[i386::seg_ds].base = k.ds_base;
            c.segs[i386::seg_es].base = k.es_base;
            eip = 0x10000;
            std::memcpy(c.ram + eip, code.data(), code.size());
        }
        for (auto& r : regions)
            r.copy.assign(r.machine, r.machine + r.size);
        // With 16-bit addresses the upper halves carry a mark that must stay.
        const bool a16 = set.addr_bits == 16;
        uint32_t regs[8] = {k.eax, a16 ? 0x56780000 | (k.ecx & 0xFFFF) : k.ecx, 0x3333, 0x4444, 0, 0x5555,
                            a16 ? 0x12340000 | (k.esi & 0xFFFF) : k.esi,
                            a16 ? 0x9ABC0000 | (k.edi & 0xFFFF) : k.edi};
        regs[4] = world == world_kind_t::flat ? 0x401F00 : 0xFF00;
        for (unsigned r = 0; r < 8; ++r)
            c.regs[r] = regs[r];
        c.split_eflags(0x202 | (k.down ? 0x400 : 0));
        c.eip = eip;
        c.pending_vector = c.pending_error_code = 0;
        c.update_dispatch();
        const outcome_t want = model(k, set, regs, budget);
        const uint32_t result = i386::i386_execute(&c, budget);

        EXPECT_EQ(result, want.faulted ? 1u : 0u);
        EXPECT_EQ(c.pending_vector, want.faulted ? 14u : 0u);
        EXPECT_EQ(c.eip, want.finished ? eip + length : eip);
        for (unsigned r = 0; r < 8; ++r)
            EXPECT_EQ(c.regs[r], want.regs[r]) << "register " << r;
        const uint8_t kind = k.opcode & 0xFE;
        if (kind == 0xA6 || kind == 0xAE) {
            EXPECT_EQ(c.flags_lahf, want.lahf);
            EXPECT_EQ(c.flags_of, want.of);
        } else {
            EXPECT_EQ(c.flags_lahf, 0x02);
        }
        if (world != world_kind_t::flat) EXPECT_EQ(device.accesses.size(), want.device_accesses);
        for (size_t i = 0; i < regions.size(); ++i) {
            const region_t& r = regions[i];
            if (std::memcmp(r.machine, r.copy.data(), r.size) == 0) continue;
            uint32_t at = 0;
            while (r.machine[at] == r.copy[at])
                ++at;
            ADD_FAILURE() << "memory differs in region " << i << " at offset " << std::hex << at << ": "
                          << unsigned(r.machine[at]) << " where " << unsigned(r.copy[at]) << " was expected";
        }
    }

    // Each case in each set, with budgets that stop it at the first element,
    // after a few, in the middle of a page, and that let it finish.
    void run_cases(world_kind_t kind, const std::vector<case_t>& cases, const std::vector<set_t>& sets) {
        ASSERT_TRUE(make_world(kind));
        for (const case_t& k : cases)
            for (const set_t& set : sets) {
                // Paging: 16-bit offsets reach the data only through the bases.
                if (kind == world_kind_t::paging && set.addr_bits == 16 && k.ds_base == 0) continue;
                for (int32_t budget : {1, 5, 700, 40000})
                    run_case(k, set, budget);
            }
    }
};

// Real mode: DS at 2000h, ES at 4F00h, so ES:1000h is the device's first page.
const std::vector<case_t> real_cases = {
    {"REP MOVSB across pages", 0xA4, 0xF3, false, 0x2345, 0x0123, 0x3456, 0, 0x20000, 0x60000},
    {"REP MOVS across pages", 0xA5, 0xF3, false, 0x1801, 0x0F00, 0x2002, 0, 0x20000, 0x60000},
    {"REP MOVS with DF down", 0xA5, 0xF3, false, 0x1234, 0x8F02, 0x9E00, 0, 0x20000, 0x60000},
    {"REP MOVSB down", 0xA4, 0xF2, true, 0x2345, 0x7000, 0x9ABC, 0, 0x20000, 0x60000},
    {"REP MOVS down", 0xA5, 0xF3, true, 0x1801, 0x7000, 0x9ABE, 0, 0x20000, 0x60000},
    // Overlap: a forward copy one byte ahead replicates; one element behind
    // or ahead on the other side is a plain move.
    {"REP MOVSB onto the next byte", 0xA4, 0xF3, false, 0x1500, 0x0800, 0x0801, 0, 0x20000, 0x20000},
    {"REP MOVS onto the next byte", 0xA5, 0xF3, false, 0x0900, 0x0800, 0x0801, 0, 0x20000, 0x20000},
    {"REP MOVS onto the next element", 0xA5, 0xF3, false, 0x0900, 0x0800, 0x0804, 0, 0x20000, 0x20000},
    {"REP MOVS onto the previous byte", 0xA5, 0xF3, false, 0x0900, 0x0801, 0x0800, 0, 0x20000, 0x20000},
    {"REP MOVSB down onto the previous byte", 0xA4, 0xF3, true, 0x1500, 0x2000, 0x1FFF, 0, 0x20000, 0x20000},
    {"REP MOVS down onto the previous element", 0xA5, 0xF3, true, 0x0900, 0x2000, 0x1FFC, 0, 0x20000, 0x20000},
    {"REP MOVS down onto the next byte", 0xA5, 0xF3, true, 0x0900, 0x2000, 0x2001, 0, 0x20000, 0x20000},
    // SI and DI wrap at 64 KB (with 16-bit addresses) in both directions;
    // the bases put the 64 KB end in the middle of a page.
    {"REP MOVSB through the 64 KB end", 0xA4, 0xF3, false, 0x0300, 0xFF00, 0xFE80, 0, 0x20080, 0x60040},
    {"REP MOVS through the 64 KB end", 0xA5, 0xF3, false, 0x0300, 0xFF01, 0xFE80, 0, 0x20080, 0x60040},
    {"REP STOS down through 0", 0xAB, 0xF3, true, 0x0300, 0, 0x0100, 0x89ABCDEF, 0x20000, 0x60040},
    {"REP STOSB through the 64 KB end", 0xAA, 0xF3, false, 0x0300, 0, 0xFF80, 0x77, 0x20000, 0x60040},
    {"REP LODS down through 0", 0xAD, 0xF3, true, 0x0300, 0x0010, 0, 0x11223344, 0x20080, 0x60000},
    {"REP MOVSB with CX = 0", 0xA4, 0xF3, false, 0, 0x0100, 0x0200, 0, 0x20000, 0x60000},
    {"REP STOS with CX = 0", 0xAB, 0xF3, false, 0, 0x0100, 0x0200, 0, 0x20000, 0x60000},
    // ES:DI runs from RAM into the device page and out again.
    {"REP STOS into a device page", 0xAB, 0xF3, false, 0x0A00, 0, 0x0C00, 0xA5A55A5A, 0x20000, 0x4F000},
    {"REP MOVSB through a device page", 0xA4, 0xF3, false, 0x2400, 0x0100, 0x0E00, 0, 0x20000, 0x4F000},
    {"REP MOVS from a device page down", 0xA5, 0xF3, true, 0x0900, 0x1800, 0x9000, 0, 0x4F000, 0x60000},
    {"REP SCAS in a device page", 0xAF, 0xF3, false, 0x0900, 0, 0x1000, 0x6B6B6B6B, 0x20000, 0x4F000,
     0, prepare_t::acc_run, 0x1100},
    {"ES: REP MOVS", 0xA5, 0xF3, false, 0x0800, 0x0100, 0x3000, 0, 0x20000, 0x60000, 0x26},
    {"REP STOSB", 0xAA, 0xF3, false, 0x3001, 0, 0x0FFF, 0xEE, 0x20000, 0x60000},
    {"REP STOS", 0xAB, 0xF2, false, 0x1801, 0, 0x0FFF, 0x01020304, 0x20000, 0x60000},
    {"REP LODSB", 0xAC, 0xF3, false, 0x2345, 0x0123, 0, 0xCAFEBABE, 0x20000, 0x60000},
    {"REP LODS", 0xAD, 0xF3, false, 0x1234, 0x0FFF, 0, 0xCAFEBABE, 0x20000, 0x60000},
    {"REPE CMPSB to a difference", 0xA6, 0xF3, false, 0x3000, 0x0100, 0x4000, 0, 0x20000, 0x60000, 0,
     prepare_t::equal_run, 0x1F00},
    {"REPE CMPS to a difference down", 0xA7, 0xF3, true, 0x1800, 0x7000, 0x9000, 0, 0x20000, 0x60000, 0,
     prepare_t::equal_run, 0x0F01},
    {"REPE CMPS to the end", 0xA7, 0xF3, false, 0x1000, 0x0100, 0x4000, 0, 0x20000, 0x60000, 0,
     prepare_t::equal_run, 0xFFFFFF},
    {"REPNE CMPSB", 0xA6, 0xF2, false, 0x3000, 0x0100, 0x4000, 0, 0x20000, 0x60000},
    {"REPE SCASB to a difference", 0xAE, 0xF3, false, 0x3000, 0, 0x0FF0, 0x42, 0x20000, 0x60000, 0,
     prepare_t::acc_run, 0x2345},
    {"REPE SCAS down to a difference", 0xAF, 0xF3, true, 0x1800, 0, 0x9000, 0x42424242, 0x20000, 0x60000, 0,
     prepare_t::acc_run, 0x1001},
    {"REPNE SCASB to a match", 0xAE, 0xF2, false, 0x3000, 0, 0x0100, 0x5D, 0x20000, 0x60000},
    {"REPNE SCAS down", 0xAF, 0xF2, true, 0x3000, 0, 0x9000, 0x0000005D, 0x20000, 0x60000},
    {"REPE SCASB through 0 down", 0xAE, 0xF3, true, 0x0400, 0, 0x0100, 0x33, 0x20000, 0x60040, 0,
     prepare_t::acc_run, 0x0300},
    {"REPE CMPS through the 64 KB end", 0xA7, 0xF3, false, 0x0400, 0xFF00, 0xFE00, 0, 0x20080, 0x60040, 0,
     prepare_t::equal_run, 0x0700},
};

TEST_F(strings_block_test, real_mode_against_the_model) {
    run_cases(world_kind_t::real, real_cases, {all_sets[0], all_sets[1], all_sets[2], all_sets[3]});
}

// Paging: linear data at 00400000h on scattered frames; 00404000h is the
// device, 00408000h is absent (#PF in the middle of a repeat).
// Elements that straddle a page end stay clear of the absent page: the
// split access writes its first part before the second faults.
const std::vector<case_t> paging_cases = {
    {"REP MOVS over scattered frames", 0xA5, 0xF3, false, 0x0801, 0x400100, 0x405002, 0, 0, 0},
    {"REP MOVSB down over scattered frames", 0xA4, 0xF3, true, 0x2801, 0x403F00, 0x407FFF, 0, 0, 0},
    {"REP MOVSB into the absent page", 0xA4, 0xF3, false, 0x1801, 0x400100, 0x407800, 0, 0, 0},
    {"REP MOVS from the absent page down", 0xA5, 0xF3, true, 0x0801, 0x409010, 0x406000, 0, 0, 0},
    {"REP STOS through the device frame", 0xAB, 0xF3, false, 0x0A01, 0, 0x403800, 0x13579BDF, 0, 0},
    {"REPE CMPS over scattered frames", 0xA7, 0xF3, false, 0x1801, 0x400002, 0x405000, 0, 0, 0, 0,
     prepare_t::equal_run, 0x1234},
    {"REPNE SCASB into the absent page", 0xAE, 0xF2, false, 0x1801, 0, 0x407800, 0x100, 0, 0},
    // With 16-bit addresses (67h) DS and ES bases put the data at 00400000h.
    {"REP MOVS with bases", 0xA5, 0xF3, false, 0x0801, 0x0100, 0x5002, 0, 0x400000, 0x400000},
};

TEST_F(strings_block_test, paging_against_the_model) {
    // The code segment is 32-bit here: 66h and 67h select the 16-bit sizes.
    const std::vector<set_t> sets = {{"seg_o32_a32", false, 32, 32, {}, true},
                                     {"seg_o16_a32", false, 16, 32, {0x66}, true},
                                     {"seg_o32_a16", false, 32, 16, {0x67}, true}};
    run_cases(world_kind_t::paging, paging_cases, sets);
}

// Flat: committed 00500000h-00507FFFh and 00509000h-0050FFFFh.
const std::vector<case_t> flat_cases = {
    {"REP MOVS", 0xA5, 0xF3, false, 0x1801, 0x500100, 0x504002, 0, 0, 0},
    {"REP MOVSB down", 0xA4, 0xF3, true, 0x2801, 0x503F00, 0x507FFF, 0, 0, 0},
    {"REP MOVSB onto the next byte", 0xA4, 0xF3, false, 0x1500, 0x500800, 0x500801, 0, 0, 0},
    {"REP MOVS onto the next byte down", 0xA5, 0xF3, true, 0x0900, 0x503000, 0x503001, 0, 0, 0},
    {"REP MOVS into the uncommitted page", 0xA5, 0xF3, false, 0x0801, 0x500100, 0x507802, 0, 0, 0},
    {"REP STOSB", 0xAA, 0xF3, false, 0x3001, 0, 0x500FFF, 0xEE, 0, 0},
    {"REP STOS down into the uncommitted page", 0xAB, 0xF3, true, 0x1001, 0, 0x509800, 0x01020304, 0, 0},
    {"REP LODS", 0xAD, 0xF3, false, 0x1234, 0x500FFF, 0, 0xCAFEBABE, 0, 0},
    {"REPE CMPSB", 0xA6, 0xF3, false, 0x3000, 0x500100, 0x504000, 0, 0, 0, 0, prepare_t::equal_run, 0x2345},
    {"REPE SCAS down", 0xAF, 0xF3, true, 0x1800, 0, 0x507000, 0x42424242, 0, 0, 0, prepare_t::acc_run,
     0x1001},
    {"REPNE SCASB", 0xAE, 0xF2, false, 0x3000, 0, 0x500100, 0x5D, 0, 0},
    {"REP MOVSB with ECX = 0", 0xA4, 0xF3, false, 0, 0x500100, 0x500200, 0, 0, 0},
};

TEST_F(strings_block_test, flat_against_the_model) {
    if (!make_flat()) BRANOX_NO_FLAT_WINDOW();
    run_cases(world_kind_t::flat, flat_cases, {all_sets[4], all_sets[5]});
}

} // namespace
} // namespace i386_test

// The DOS memory arena: memory control blocks in guest memory, a paragraph
// before each block's data: signature 'M' (more follow) or 'Z' (the last),
// the owner's PSP (0 free), the size in paragraphs.
#include "machine/dos.h"
#include "machine/system.h"

namespace {

constexpr uint8_t sig_more = 'M';
constexpr uint8_t sig_last = 'Z';

struct mcb_t {
    uint8_t signature;
    uint16_t owner;
    uint16_t size;
};

// The segment times 16 is the control block's linear address, for example segment 1234h at 12340h;
// the owner word is at offset 1 and the size word at offset 3.
mcb_t read_mcb(i386::i386_t& c, uint16_t segment) {
    const uint32_t a = segment * 16u;
    return {c.read_linear8(a), c.read_linear16(a + 1), c.read_linear16(a + 3)};
}

void write_mcb(i386::i386_t& c, uint16_t segment, const mcb_t& m) {
    const uint32_t a = segment * 16u;
    c.write_linear8(a, m.signature);
    c.write_linear16(a + 1, m.owner);
    c.write_linear16(a + 3, m.size);
}

bool valid(uint8_t signature) {
    return signature == sig_more || signature == sig_last;
}

} // namespace

// Visits each block from the start of the chain until `visit` returns false
// or the last block; a damaged chain stops the machine. The visitor may
// change the block it is given but not the chain after it.
template <typename F>
static void walk_chain(system_t& machine, F&& visit) {
    i386::i386_t& c = *machine.cpu;
    uint32_t segment = dos_t::arena_start;
    // Each step moves at least one paragraph forward, and passing 10000h stops the machine, so a
    // chain that loops back cannot keep this running.
    for (uint32_t steps = 0; steps < 0x10000; ++steps) {
        const mcb_t m = read_mcb(c, uint16_t(segment));
        if (!valid(m.signature)) machine.fatal_error("Corrupt memory block list");
        if (!visit(uint16_t(segment), m)) return;
        if (m.signature == sig_last) return;
        // The next control block follows this block's data: its size plus one paragraph for its
        // own header, so a block at 1000h of size 20h is followed by one at 1021h.
        segment += uint32_t(m.size) + 1;
        if (segment >= 0x10000) machine.fatal_error("Corrupt memory block list");
    }
    machine.fatal_error("Corrupt memory block list");
}

// First fit: the walk stops at the first free block of at least `minimum` paragraphs, so `largest`
// covers only the free blocks up to that one, or the whole chain when none fits.
uint16_t dos_t::allocate_memory(uint16_t minimum, uint16_t maximum, uint16_t* largest) {
    if (largest) *largest = 0;
    uint16_t found = 0;
    walk_chain(*owner, [&](uint16_t segment, const mcb_t& m) {
        if (m.owner != 0) return true;
        if (largest && m.size > *largest) *largest = m.size;
        if (m.size >= minimum) {
            found = segment;
            return false;
        }
        return true;
    });
    if (!found) return 0;
    i386::i386_t& c = cpu();
    mcb_t m = read_mcb(c, found);
    // A `maximum` of 0 asks for `minimum`, and the grant is clipped to the block. For example, a
    // free block of 100h with minimum 10h and maximum 20h grants 20h and leaves a free block of
    // DFh at found + 21h.
    uint16_t granted = maximum ? maximum : minimum;
    if (granted > m.size) granted = m.size;
    if (m.size > granted) {
        // The remainder takes over the old signature, so splitting the last block keeps the 'Z' at
        // the end; a remainder of one paragraph becomes a control block of size 0.
        write_mcb(c, uint16_t(found + granted + 1), {m.signature, 0, uint16_t(m.size - granted - 1)});
        m.signature = sig_more;
    }
    m.owner = current_psp;
    m.size = granted;
    write_mcb(c, found, m);
    check_memory_chain();
    // The caller gets the data segment, one paragraph past the control block.
    return uint16_t(found + 1);
}

bool dos_t::free_memory(uint16_t segment) {
    i386::i386_t& c = cpu();
    const uint16_t mcb = uint16_t(segment - 1);
    mcb_t m = read_mcb(c, mcb);
    // The first control block is at arena_start, so no block's data can start at or below it.
    if (!valid(m.signature) || segment <= arena_start) return false;
    m.owner = 0;
    write_mcb(c, mcb, m);
    merge_free_blocks();
    return true;
}

void dos_t::free_owned_memory(uint16_t psp) {
    i386::i386_t& c = cpu();
    walk_chain(*owner, [&](uint16_t segment, const mcb_t& m) {
        // Only the visited block is rewritten, with its signature and size kept, as walk_chain
        // allows; the merge afterwards joins the freed blocks with their free neighbours.
        if (m.owner == psp) write_mcb(c, segment, {m.signature, 0, m.size});
        return true;
    });
    merge_free_blocks();
}

void dos_t::merge_free_blocks() {
    i386::i386_t& c = cpu();
    uint16_t run = 0; // the first block of the current run of free blocks; 0 none
    uint32_t segment = arena_start;
    for (uint32_t steps = 0; steps < 0x10000; ++steps) {
        const mcb_t m = read_mcb(c, uint16_t(segment));
        if (!valid(m.signature)) owner->fatal_error("Corrupt memory block list");
        if (m.owner != 0) {
            run = 0;
        } else if (run) {
            // The block and its control block join the run's first block.
            mcb_t first = read_mcb(c, run);
            // Taking the absorbed block's signature makes a run that ends at the last block become
            // the last block.
            first.signature = m.signature;
            // The run now reaches from its own data to the end of this block. For example, a run
            // at 1000h of size 10h and a free block at 1011h of size 5 give 1011h + 5 - 1000h =
            // 16h.
            first.size = uint16_t(segment + m.size - run);
            write_mcb(c, run, first);
        } else {
            run = uint16_t(segment);
        }
        if (m.signature == sig_last) break;
        segment += uint32_t(m.size) + 1;
        if (segment >= 0x10000) owner->fatal_error("Corrupt memory block list");
    }
    check_memory_chain();
}

void dos_t::check_memory_chain() {
    // A full walk costs time and stops the machine on a damaged chain, so it runs only when the
    // memory log is above level 1.
    if (memory_log->level <= 1) return;
    walk_chain(*owner, [](uint16_t, const mcb_t&) { return true; });
}

uint16_t dos_t::block_size(uint16_t segment) {
    const mcb_t m = read_mcb(cpu(), uint16_t(segment - 1));
    return valid(m.signature) ? m.size : 0;
}

uint16_t dos_t::resize_memory(uint16_t segment, uint16_t& paragraphs) {
    i386::i386_t& c = cpu();
    const uint16_t mcb = uint16_t(segment - 1);
    mcb_t m = read_mcb(c, mcb);
    if (!valid(m.signature)) return error_block;
    // A request of 0 is taken as FFFFh, so it goes down the growing path and, when that fails,
    // reports how large the block could become.
    const uint16_t wanted = paragraphs ? paragraphs : 0xFFFF;
    if (wanted == m.size) return 0;
    if (wanted > m.size) {
        uint32_t available = m.size;
        mcb_t next{};
        if (m.signature == sig_more) {
            // The segment is the data segment, so the next control block is at mcb + 1 + size,
            // which is segment + size.
            next = read_mcb(c, uint16_t(segment + m.size));
            if (!valid(next.signature)) owner->fatal_error("Corrupt memory list");
            if (next.owner == 0) available = uint32_t(m.size) + next.size + 1;
        }
        // A block grows only into a free block that directly follows it; a last block cannot grow.
        if (m.signature == sig_more && available >= wanted) {
            if (available == wanted) {
                m.signature = next.signature;
            } else {
                // For example, with size 10h and a free neighbour of 20h, available is 31h;
                // wanting 18h puts a free block of 31h - 18h - 1 = 18h at segment + 18h.
                write_mcb(c, uint16_t(segment + wanted), {next.signature, 0, uint16_t(available - wanted - 1)});
            }
            m.size = wanted;
            write_mcb(c, mcb, m);
            check_memory_chain();
            return 0;
        }
        paragraphs = uint16_t(available);
        return error_memory;
    }
    const uint8_t old_signature = m.signature;
    const uint16_t old_size = m.size;
    m.signature = sig_more;
    m.size = wanted;
    write_mcb(c, mcb, m);
    // The freed tail becomes its own block with the old signature, and the merge then joins it
    // with any free block after it.
    write_mcb(c, uint16_t(segment + wanted), {old_signature, 0, uint16_t(old_size - wanted - 1)});
    merge_free_blocks();
    return 0;
}

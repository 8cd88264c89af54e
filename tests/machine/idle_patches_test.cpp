// Idle-loop patches: the compiled tables of match texts, the search where an
// interrupt caught the guest, the decision at a trap, and a DOS program that
// spins on the tick count until it is patched and the machine sleeps instead.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "dos_rig.h"
#include "qel/exception.h"

namespace {

using machine_test::dos_rig_t;

struct compile_case_t {
    const char* match;
    int32_t patchoffs;
    std::vector<uint32_t> bytes;
    std::vector<uint32_t> masks;
    std::vector<uint32_t> offsets;
    uint32_t length;
    int32_t patch_offset;
};

constexpr int32_t none = idle_match_t::patchoffs_not_given;

TEST(IdlePattern, CompiledTables) {
    const compile_case_t cases[] = {
        // EC A8 08 74 FB; 74&FE matches 74h and 75h; patched at the last "|".
        {"ec|a808|74&fe.fb", none, {0x7408A8EC, 0x000000FB, 0}, {0xFEFFFFFF, 0x000000FF, 0}, {1, 3}, 5, 3},
        // Four wildcard positions, then EB FE; the given offset wins.
        {"(4)ebfe", 4, {0, 0x0000FEEB, 0}, {0, 0x0000FFFF, 0}, {}, 6, 4},
        {"A1|B2", 0, {0x0000B2A1, 0}, {0x0000FFFF, 0}, {1}, 2, 0},
        // One digit is a byte; a skip may step back over a byte.
        {"f|(+2)(-1)7", none, {0x0007000F, 0}, {0x00FF00FF, 0}, {1}, 3, 1},
        // Skips at the end still count as positions.
        {"90|(5)", none, {0x00000090, 0, 0}, {0x000000FF, 0, 0}, {1}, 6, 1},
        // A step back at the end: the pattern still reaches its furthest
        // byte and its mark.
        {"eb(4)|ebeb(-4)", none, {0x000000EB, 0x00EBEB00, 0}, {0x000000FF, 0x00FFFF00, 0}, {5}, 7, 5},
    };
    for (const compile_case_t& t : cases) {
        SCOPED_TRACE(t.match);
        const idle_pattern_t p({t.match, t.patchoffs, true});
        EXPECT_EQ(p.bytes, t.bytes);
        EXPECT_EQ(p.masks, t.masks);
        EXPECT_EQ(p.offsets, t.offsets);
        EXPECT_EQ(p.length, t.length);
        EXPECT_EQ(p.patch_offset, t.patch_offset);
        EXPECT_TRUE(p.minimal);
    }
}

TEST(IdlePattern, BadTextsAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"(x)74", "Invalid skip count in idle match string: ((x)74)"},
        {"74|()", "Invalid skip count in idle match string: (74|())"},
        {"74|(3", "Unmatched parenthesis in idle match string: (74|(3)"},
        {"74|eg", "Invalid character in idle match string: (74|eg)"},
        {"74 |fe", "Invalid character in idle match string: (74 |fe)"},
        {"74|fe&", "Invalid mask in idle match string: (74|fe&)"},
        {"74|fe&x", "Invalid mask in idle match string: (74|fe&x)"},
        {"(-1)|74", "Invalid skip count in idle match string: ((-1)|74)"},
        {"|(99999999)74", "Invalid skip count in idle match string: (|(99999999)74)"},
        {"ebfe", "Missing 'patchoffs' field in idle"},
    };
    for (const auto& [match, message] : cases) {
        SCOPED_TRACE(match);
        try {
            idle_pattern_t p({match, none, false});
            ADD_FAILURE() << "compiled";
        } catch (const qel::string_exception_t& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// A DOS machine with idle patterns; guest code placed at 1000:0000.
class IdlePatches : public ::testing::Test {
protected:
    std::unique_ptr<dos_rig_t> rig;

    void build(std::vector<idle_match_t> idle) {
        rig = std::make_unique<dos_rig_t>(1, 640, [&](machine_config_t& c) { c.idle = idle; });
    }
    system_t& machine() { return *rig->machine; }
    i386::i386_t& cpu() { return rig->cpu(); }
    // The code at 1000:at, CS:IP at 1000:ip.
    void place(const std::vector<uint8_t>& code, uint16_t ip, uint16_t at = 0) {
        cpu().write_linear(0x10000 + at, code.data(), uint32_t(code.size()));
        cpu().segs[i386::seg_cs].selector = 0x1000;
        cpu().segs[i386::seg_cs].base = 0x10000;
        cpu().eip = ip;
    }
};

// IN AL,DX / TEST AL,08h / JZ back: the retrace wait of the pattern example.
const std::vector<uint8_t> retrace_wait = {0x90, 0xEC, 0xA8, 0x08, 0x74, 0xFB, 0x90};

TEST_F(IdlePatches, FoundWhereverTheInterruptCaughtTheLoop) {
    // Interrupted at the loop's start, at each marked position, and (without
    // marks) at any position of the loop.
    const std::vector<std::pair<idle_match_t, uint16_t>> cases = {
        {{"ec|a808|74&fe.fb", none, false}, 1},
        {{"ec|a808|74&fe.fb", none, false}, 2},
        {{"ec|a808|74&fe.fb", none, false}, 4},
        {{"eca80874fb", 3, false}, 3},
        {{"eca80874fb", 3, true}, 5},
    };
    for (const auto& [entry, ip] : cases) {
        SCOPED_TRACE(entry.match.c_str() + std::string(" at ") + std::to_string(ip));
        build({entry});
        place(retrace_wait, ip);
        machine().check_idle();
        ASSERT_EQ(machine().idle_points.size(), 1u);
        const idle_point_t& point = machine().idle_points[0];
        EXPECT_EQ(point.address, 0x10004u);
        EXPECT_EQ(point.saved_word, 0xFB74);
        EXPECT_EQ(point.type, 4); // JZ
        EXPECT_EQ(point.minimal, entry.minimal);
        EXPECT_EQ(cpu().read_linear16(0x10004), 0xF1F1);
        // Patched code does not match again.
        machine().check_idle();
        EXPECT_EQ(machine().idle_points.size(), 1u);
    }
}

TEST_F(IdlePatches, NoPointsOutsideLoopsOrWithPatchesOff) {
    build({{"ec|a808|74&fe.fb", none, false}});
    place(retrace_wait, 0); // NOP before the loop: no position of it lines up
    machine().check_idle();
    EXPECT_TRUE(machine().idle_points.empty());
    machine().apply_idle_patches(2);
    place(retrace_wait, 1);
    machine().check_idle();
    EXPECT_TRUE(machine().idle_points.empty());
}

TEST_F(IdlePatches, TrapFollowsTheBranchCondition) {
    build({{"ec|a808|74&fe.fb", none, false}, {"ebfe", 0, true}});
    place(retrace_wait, 1);
    machine().check_idle();
    cpu().eip = 4;
    // ZF clear: JZ falls through, no idle request; the branch comes back.
    cpu().flags_lahf = 0x02;
    EXPECT_EQ(machine().idle_trap(0xF1F1), 0xFB74);
    EXPECT_EQ(machine().idle_request.load(), system_t::idle_none);
    // ZF set: the loop repeats, sleep until the next timer.
    cpu().flags_lahf = 0x42;
    EXPECT_EQ(machine().idle_trap(0xF1F1), 0xFB74);
    EXPECT_EQ(machine().idle_request.exchange(0), system_t::idle_until_timer);
    // JMP short is always taken; a minimal point sleeps briefly.
    place({0xEB, 0xFE}, 0x20, 0x20);
    machine().check_idle();
    ASSERT_EQ(machine().idle_points.size(), 2u);
    EXPECT_EQ(machine().idle_points[1].type, 16);
    cpu().flags_lahf = 0x02;
    EXPECT_EQ(machine().idle_trap(0xF1F1), 0xFEEB);
    EXPECT_EQ(machine().idle_request.exchange(0), system_t::idle_sleep_briefly);
    // An F1h F1h that is no idle point is left to the processor (ICEBP).
    cpu().eip = 0x30;
    EXPECT_EQ(machine().idle_trap(0xF1F1), 0xF1F1);
    // With an exit requested, reaching a point stops the machine at once.
    cpu().eip = 0x20;
    machine().run_state.store(system_t::state_exit_requested);
    EXPECT_EQ(machine().idle_trap(0xF1F1), 0xFEEB);
    EXPECT_EQ(machine().run_state.load(), system_t::state_stop_now);
}

TEST_F(IdlePatches, ReappliedOnlyOverTheSameCode) {
    build({{"ec|a808|74&fe.fb", none, false}});
    place(retrace_wait, 1);
    machine().check_idle();
    ASSERT_EQ(machine().idle_points.size(), 1u);
    machine().apply_idle_patches(2);
    EXPECT_EQ(cpu().read_linear16(0x10004), 0xFB74);
    machine().apply_idle_patches(0);
    EXPECT_EQ(cpu().read_linear16(0x10004), 0xF1F1);
    // An overlay loads other code over the loop: neither removing nor
    // applying the patches touches it.
    const std::vector<uint8_t> overlay = {0xB8, 0x34, 0x12, 0x74, 0xFB, 0xC3, 0x90};
    cpu().write_linear(0x10000, overlay.data(), uint32_t(overlay.size()));
    machine().apply_idle_patches(2);
    machine().apply_idle_patches(0);
    std::vector<uint8_t> now(overlay.size());
    cpu().read_linear(now.data(), 0x10000, uint32_t(now.size()));
    EXPECT_EQ(now, overlay);
    // The same bytes as the saved branch but a different loop around them.
    const std::vector<uint8_t> other = {0x90, 0xEC, 0xA8, 0x04, 0x74, 0xFB, 0x90};
    cpu().write_linear(0x10000, other.data(), uint32_t(other.size()));
    machine().apply_idle_patches(0);
    EXPECT_EQ(cpu().read_linear16(0x10004), 0xFB74);
}

TEST_F(IdlePatches, AnotherThreadOnlyAsksTheEmulationThread) {
    build({{"ec|a808|74&fe.fb", none, false}});
    place(retrace_wait, 1);
    machine().check_idle();
    ASSERT_EQ(cpu().read_linear16(0x10004), 0xF1F1);
    // The UI thread's request leaves guest memory and the mode alone...
    std::thread ui([&] { machine().apply_idle_patches(2); });
    ui.join();
    EXPECT_EQ(cpu().read_linear16(0x10004), 0xF1F1);
    EXPECT_EQ(machine().idle_mode, 0);
    // ...until the run loop takes it (a HLT program that runs a few slices).
    rig->load(machine_test::assemble_text("bits 16\norg 0x100\nsti\nhlt\nmov ax, 0x4C00\nint 0x21\n", "idle_hlt"));
    ASSERT_TRUE(rig->run());
    EXPECT_EQ(machine().idle_mode, 2);
    EXPECT_EQ(cpu().read_linear16(0x10004), 0xFB74);
}

// Under the guest's paging the loop is looked for through its translation:
// identity-mapped low memory, except that linear page 20h is not present and
// linear page 30h shows physical page 50h. Looking never raises a page fault
// in the guest and never reads or writes another page than the guest sees.
class IdlePatchesPaged : public IdlePatches {
protected:
    static constexpr uint32_t directory = 0x80000, table = 0x81000;

    void SetUp() override {
        // The retrace wait, and HLT / JMP back to it.
        build({{"ec|a808|74&fe.fb", none, false}, {"f4|eb.fd", none, false}});
        uint8_t* ram = cpu().ram;
        const uint32_t pde = table | 3;
        std::memcpy(ram + directory, &pde, 4);
        for (uint32_t page = 0; page < 256; ++page) set_page(page, page);
        set_page(0x20, 0x20, false);
        set_page(0x30, 0x50);
        cpu().write_control_register(3, directory);
        cpu().write_control_register(0, cpu().cr[0] | i386::cr0_pe | i386::cr0_pg);
    }
    void set_page(uint32_t linear, uint32_t physical, bool present = true) {
        const uint32_t pte = physical << 12 | (present ? 3 : 2);
        std::memcpy(cpu().ram + table + 4 * linear, &pte, 4);
        cpu().write_control_register(3, directory); // forgets the translations
    }
    // Physical RAM, whatever the guest sees.
    void put(uint32_t physical, const std::vector<uint8_t>& bytes) {
        std::memcpy(cpu().ram + physical, bytes.data(), bytes.size());
    }
    uint16_t word_at(uint32_t physical) { return uint16_t(cpu().ram[physical] | cpu().ram[physical + 1] << 8); }
    // An interrupt caught the guest at linear `linear` (real-mode CS:IP).
    void caught_at(uint32_t linear) {
        cpu().segs[i386::seg_cs].selector = uint16_t((linear >> 4) & 0xF000);
        cpu().segs[i386::seg_cs].base = linear & 0xF0000;
        cpu().eip = linear & 0xFFFF;
        machine().check_idle();
    }
    void expect_no_fault() {
        EXPECT_EQ(cpu().pending_vector, 0u);
        EXPECT_EQ(cpu().cr[2], 0u);
    }
};

TEST_F(IdlePatchesPaged, LoopOnAPageThatIsNotPresent) {
    put(0x20000, retrace_wait);
    caught_at(0x20001);
    expect_no_fault();
    EXPECT_TRUE(machine().idle_points.empty());
    EXPECT_EQ(word_at(0x20004), 0xFB74);
}

TEST_F(IdlePatchesPaged, LoopRunningIntoAPageThatIsNotPresent) {
    // EC A8 08 in the last bytes of page 1Fh, the rest would be on page 20h.
    put(0x1FFFD, {0xEC, 0xA8, 0x08});
    put(0x20000, {0x74, 0xFB});
    for (uint32_t at : {0x1FFFDu, 0x1FFFEu}) {
        caught_at(at);
        expect_no_fault();
    }
    EXPECT_TRUE(machine().idle_points.empty());
}

TEST_F(IdlePatchesPaged, LoopInTheLastBytesBeforeAPageThatIsNotPresent) {
    // HLT / JMP back in the last three bytes of page 1Fh: every byte the
    // pattern needs is on the present page. Caught at the HLT or at the JMP.
    for (uint32_t at : {0x1FFFDu, 0x1FFFEu}) {
        SCOPED_TRACE(at);
        machine().idle_points.clear();
        put(0x1FFFD, {0xF4, 0xEB, 0xFD});
        caught_at(at);
        expect_no_fault();
        ASSERT_EQ(machine().idle_points.size(), 1u);
        EXPECT_EQ(machine().idle_points[0].address, 0x1FFFEu);
        EXPECT_EQ(machine().idle_points[0].saved_word, 0xFDEB);
        EXPECT_EQ(machine().idle_points[0].pattern, 1u);
        EXPECT_EQ(word_at(0x1FFFE), 0xF1F1);
    }
}

TEST_F(IdlePatchesPaged, LoopFoundAndPatchedThroughTheTranslation) {
    // The loop at physical 30000h is not what the guest sees at linear 30000h.
    put(0x30000, retrace_wait);
    put(0x50000, std::vector<uint8_t>(7, 0x90));
    caught_at(0x30001);
    EXPECT_TRUE(machine().idle_points.empty());
    // The loop at physical 50000h is: patched there, not at 30000h.
    put(0x50000, retrace_wait);
    caught_at(0x30001);
    expect_no_fault();
    ASSERT_EQ(machine().idle_points.size(), 1u);
    EXPECT_EQ(machine().idle_points[0].address, 0x30004u);
    EXPECT_EQ(word_at(0x50004), 0xF1F1);
    EXPECT_EQ(word_at(0x30004), 0xFB74);
    // The page leaves the translation: removing the patch leaves it be...
    set_page(0x30, 0x50, false);
    machine().apply_idle_patches(2);
    expect_no_fault();
    EXPECT_EQ(word_at(0x50004), 0xF1F1);
    // ...until the page is back.
    set_page(0x30, 0x50);
    machine().apply_idle_patches(2);
    EXPECT_EQ(word_at(0x50004), 0xFB74);
    EXPECT_EQ(word_at(0x30004), 0xFB74);
}

// The tick wait spins through 40 ticks of the BIOS clock (about 2.2 seconds).
// Unpatched the machine executes all the while; patched at the first timer
// interrupt it sleeps until each next tick, and the statistics show it.
TEST_F(IdlePatches, SpinningProgramSleepsOncePatched) {
    const std::vector<uint8_t> program = machine_test::assemble("tick_wait");
    ASSERT_FALSE(program.empty());
    struct outcome_t {
        size_t points;
        uint32_t idle;
    };
    auto run = [&](std::vector<idle_match_t> idle) {
        build(idle);
        const uint16_t psp = rig->load(program);
        EXPECT_TRUE(rig->run(10'000'000));
        outcome_t o{machine().idle_points.size(), machine().stats[1].load()};
        if (o.points == 1) {
            // The JE of the loop: PSP:0100h + 18 bytes in.
            EXPECT_EQ(machine().idle_points[0].address, uint32_t(psp) * 16 + 0x100 + 18);
            EXPECT_EQ(machine().idle_points[0].saved_word, 0xF974);
        }
        return o;
    };
    const outcome_t spinning = run({});
    EXPECT_EQ(spinning.points, 0u);
    EXPECT_EQ(spinning.idle, 0u);

    const outcome_t patched = run({{"263b066c00|74f9", none, false}});
    EXPECT_EQ(patched.points, 1u);
    // Most of each second asleep.
    EXPECT_GT(patched.idle, 900'000u);
}

} // namespace

// The BIOS: ROM and vector table, the data area after start, the timer tick
// with the user hook, the time of day and the system services.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "chipset_rig.h"

namespace {

using machine_test::assemble;
using machine_test::chipset_rig_t;

constexpr uint32_t frame_sp = 0x7000;
constexpr uint32_t frame_flags = frame_sp + 4;

// A BIOS service called as if from its stub: SS:SP at an interrupt frame whose
// FLAGS word starts as `flags`.
struct bios_rig_t : chipset_rig_t {
    explicit bios_rig_t(uint32_t ramkb = 640) : chipset_rig_t() {
        if (ramkb != 640) {
            machine.reset();
            machine_config_t config;
            config.host = host.get();
            config.osenv = osenv_t::bios;
            config.mips = 1;
            config.ramkb = ramkb;
            machine = std::make_unique<system_t>(config);
        }
        load({0xF4});
        cpu().regs[4] = frame_sp;
        cpu().write_linear16(frame_flags, 0x0202);
    }
    bios_t& bios() { return *machine->bios; }
    uint16_t stacked_flags() { return cpu().read_linear16(frame_flags); }
    void set_ax(uint16_t ax) { cpu().regs[0] = ax; }
    uint16_t ax() { return uint16_t(cpu().regs[0]); }
};

TEST(BiosRom, StubsVectorsAndReadOnlyPages) {
    bios_rig_t rig;
    i386::i386_t& c = rig.cpu();
    // Vector: offset word, then segment word.
    struct vector_case_t {
        uint32_t vector, pointer;
    } vectors[] = {{0x00, 0xF0000000}, {0x08, 0xF0000080}, {0x16, 0xF0000160}, {0x80, 0xF0000800},
                   {0x90, 0xF0000800}, {0xFF, 0xF0000800}, {0xB5, 0},          {0xB0, 0},
                   {0x8E, 0xF00008E0}, {0xAF, 0xF0000AF0}};
    for (const auto& v : vectors)
        EXPECT_EQ(c.read_linear32(v.vector * 4), v.pointer) << std::hex << v.vector;
    // Stubs: custom opcode with the vector, then IRET; RETF for 25h and 26h;
    // the user tick's stub is a bare IRET.
    const uint8_t stub15[] = {0x0F, 0x0B, 0x15, 0x00, 0xCF};
    const uint8_t stub25[] = {0x0F, 0x0B, 0x25, 0x00, 0xCB};
    const uint8_t stub08[] = {0x0F, 0x0B, 0x08, 0x00, 0xCF, 0x00, 0x00};
    const uint8_t stub8e[] = {0x0F, 0x0B, 0x8E, 0x00, 0xCF};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c.read_linear8(0xF0150 + i), stub15[i]);
        EXPECT_EQ(c.read_linear8(0xF0250 + i), stub25[i]);
        EXPECT_EQ(c.read_linear8(0xF08E0 + i), stub8e[i]);
    }
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(c.read_linear8(0xF0080 + i), stub08[i]);
    EXPECT_EQ(c.read_linear8(0xF01C0), 0xCF);
    // Identification bytes and the configuration table.
    EXPECT_EQ(c.read_linear8(0xFFFFE), 0xFF);
    EXPECT_EQ(c.read_linear8(0xFC000), 0x00);
    const uint8_t table[] = {0x08, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(c.read_linear8(0xFF000 + i), table[i]);
    EXPECT_EQ(c.read_linear16(0xFF000), 0x0008);
    EXPECT_EQ(c.read_linear32(0xFF000), 0xFFFF0008u);
    // Writes above the first page are ignored; the stubs' page is RAM.
    c.write_linear8(0xFF000, 0x55);
    EXPECT_EQ(c.read_linear8(0xFF000), 0x08);
    c.write_linear8(0xF0080, 0x90);
    EXPECT_EQ(c.read_linear8(0xF0080), 0x90);
}

TEST(BiosRom, TandyIdentificationByte) {
    auto host = std::make_unique<headless_host_t>(1'000'000);
    machine_config_t config;
    config.host = host.get();
    config.osenv = osenv_t::bios;
    config.tandy = true;
    system_t tandy(config);
    EXPECT_EQ(tandy.cpu->read_linear8(0xFC000), 0x21);
}

TEST(BiosDataArea, FieldsAfterStart) {
    const std::time_t before = std::time(nullptr);
    bios_rig_t rig;
    const std::time_t after = std::time(nullptr);
    i386::i386_t& c = rig.cpu();
    struct field_t {
        uint32_t offset, width, value;
    } fields[] = {{0x10, 2, 0x1029}, {0x13, 2, 640}, {0x17, 2, 0},    {0x19, 1, 0},    {0x1A, 2, 0x1E},
                  {0x1C, 2, 0x1E},   {0x70, 1, 0},   {0x80, 2, 0x1E}, {0x82, 2, 0x3E}, {0x96, 2, 0x0010}};
    for (const auto& f : fields) {
        const uint32_t v = f.width == 1 ? c.read_linear8(0x400 + f.offset) : c.read_linear16(0x400 + f.offset);
        EXPECT_EQ(v, f.value) << std::hex << f.offset;
    }
    // The tick count is the host's local time of day.
    auto ticks_at = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        return uint32_t((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 18206 / 1000);
    };
    const uint32_t ticks = c.read_linear32(0x46C);
    const uint32_t low = ticks_at(before), high = ticks_at(after);
    if (low <= high) { // not across midnight
        EXPECT_GE(ticks, low);
        EXPECT_LE(ticks, high);
    }
    // Hand-computed: seconds x 18.206, truncated.
    EXPECT_EQ(bios_t::ticks_of_day(0, 0, 0), 0u);
    EXPECT_EQ(bios_t::ticks_of_day(0, 0, 1), 18u);
    EXPECT_EQ(bios_t::ticks_of_day(12, 0, 0), 786499u);
    EXPECT_EQ(bios_t::ticks_of_day(23, 59, 59), 1572980u);
}

TEST(BiosTimer, GuestHookOfUserTickCountsEveryTickAndTimeOfDayAdvances) {
    chipset_rig_t rig(osenv_t::bios, 1'000'000);
    i386::i386_t& c = rig.cpu();
    c.write_linear32(0x46C, 1000);
    rig.load(assemble("bios_user_tick"));
    rig.m().instruction_limit = 1'000'000;
    rig.m().run_loop();
    EXPECT_TRUE(rig.fatal().empty());
    // IRQ 0 every 65,536 / 1,193,181 s: 18 in the first second.
    const uint16_t hooked = c.read_linear16(0x600);
    EXPECT_GE(hooked, 18);
    EXPECT_LE(hooked, 19);
    EXPECT_EQ(c.read_linear16(0x604), 1000);
    EXPECT_EQ(c.read_linear16(0x606), 0);
    EXPECT_EQ(c.read_linear16(0x608), 1000 + hooked);
    EXPECT_EQ(c.read_linear16(0x60A), 0);
    EXPECT_EQ(c.read_linear32(0x46C), 1000u + hooked);
}

TEST(BiosTimer, TickCountStartsAgainAtMidnightAndTheFlagIsReportedOnce) {
    bios_rig_t rig;
    i386::i386_t& c = rig.cpu();
    c.write_linear32(0x46C, 0x1800AE);
    rig.bios().int08();
    EXPECT_EQ(c.read_linear32(0x46C), 0x1800AFu);
    EXPECT_EQ(c.read_linear8(0x470), 0);
    rig.bios().int08();
    EXPECT_EQ(c.read_linear32(0x46C), 0u);
    EXPECT_EQ(c.read_linear8(0x470), 1);
    rig.set_ax(0x0000);
    rig.bios().int1a();
    EXPECT_EQ(rig.ax() & 0xFF, 1);
    EXPECT_EQ(uint16_t(c.regs[1]), 0);
    EXPECT_EQ(uint16_t(c.regs[2]), 0);
    rig.bios().int08();
    rig.bios().int1a();
    EXPECT_EQ(rig.ax() & 0xFF, 0);
    EXPECT_EQ(uint16_t(c.regs[2]), 1);
}

TEST(BiosServices, Int15Functions) {
    bios_rig_t rig(16384);
    i386::i386_t& c = rig.cpu();
    // 86h: not provided.
    rig.set_ax(0x8600);
    rig.bios().int15();
    EXPECT_EQ(rig.ax() >> 8, 0x80);
    EXPECT_EQ(rig.stacked_flags() & 1, 1);
    // 88h: extended memory above the first megabyte.
    rig.set_ax(0x8800);
    rig.bios().int15();
    EXPECT_EQ(rig.ax(), 15360);
    EXPECT_EQ(rig.stacked_flags() & 1, 0);
    // BFh: CF only.
    rig.set_ax(0xBF12);
    rig.bios().int15();
    EXPECT_EQ(rig.ax(), 0xBF12);
    EXPECT_EQ(rig.stacked_flags() & 1, 1);
    // C0h: the configuration table.
    rig.set_ax(0xC000);
    rig.bios().int15();
    EXPECT_EQ(c.segs[i386::seg_es].selector, 0xF000);
    EXPECT_EQ(c.segs[i386::seg_es].base, 0xF0000u);
    EXPECT_EQ(uint16_t(c.regs[3]), 0xF000);
    EXPECT_EQ(rig.stacked_flags() & 1, 0);
    // 87h: CX words from the table's source base to its destination base.
    c.segs[i386::seg_es].selector = 0x0100;
    c.segs[i386::seg_es].base = 0x1000;
    c.regs[6] = 0x20; // the table at 1020h
    c.write_linear32(0x1020 + 0x12, 0xAB200000); // source 200000h (high byte masked off)
    c.write_linear32(0x1020 + 0x1A, 0x00300000);
    for (uint32_t i = 0; i < 0x202; ++i)
        c.write_linear8(0x200000 + i, uint8_t(i * 7 + 1));
    c.regs[1] = 0x100;
    rig.set_ax(0x8700);
    rig.bios().int15();
    EXPECT_EQ(rig.ax() >> 8, 0);
    for (uint32_t i = 0; i < 0x200; ++i)
        ASSERT_EQ(c.read_linear8(0x300000 + i), uint8_t(i * 7 + 1)) << i;
    EXPECT_EQ(c.read_linear8(0x300200), 0) << "512 bytes, no more";
    // 84h: buttons inverted in bits 4-7; axes scaled to 0-255; other DX fails.
    rig.host->joystick.buttons = 0b0101;
    rig.host->joystick.axes[0] = -1.0f;
    rig.host->joystick.axes[1] = 1.0f;
    rig.host->joystick.axes[2] = 0.0f;
    rig.host->joystick.axes[3] = 0.5f;
    rig.set_ax(0x8400);
    c.regs[2] = 0;
    rig.bios().int15();
    EXPECT_EQ(rig.ax() & 0xFF, 0xA0);
    rig.set_ax(0x8400);
    c.regs[2] = 1;
    rig.bios().int15();
    EXPECT_EQ(rig.ax(), 0);
    EXPECT_EQ(uint16_t(c.regs[3]), 255);
    EXPECT_EQ(uint16_t(c.regs[1]), 128);
    EXPECT_EQ(uint16_t(c.regs[2]), 191); // floor(0.5 x 127.5 + 128)
    EXPECT_EQ(rig.stacked_flags() & 1, 0);
    rig.set_ax(0x8400);
    c.regs[2] = 2;
    rig.bios().int15();
    EXPECT_EQ(rig.ax() >> 8, 0x80);
    EXPECT_EQ(rig.stacked_flags() & 1, 1);
}

// A function the BIOS lacks answers AH = 86h with CF set and is logged; the
// machine goes on.
TEST(BiosServices, UnknownFunctionsReturnNotSupported) {
    struct case_t {
        uint8_t service;
        uint16_t ax;
        const char* log;
    } cases[] = {{0x15, 0x4F1E, "INT 15h function AH=4Fh"},
                 {0x15, 0xE820, "INT 15h function AH=E8h"},
                 {0x1A, 0x0200, "INT 1Ah function AH=02h"}};
    for (const auto& k : cases) {
        bios_rig_t rig;
        rig.host->clear_output();
        rig.set_ax(k.ax);
        if (k.service == 0x15)
            rig.bios().int15();
        else
            rig.bios().int1a();
        EXPECT_EQ(rig.ax(), 0x8600 | (k.ax & 0xFF)) << k.log;
        EXPECT_EQ(rig.stacked_flags(), 0x0203) << k.log;
        EXPECT_NE(std::string(rig.host->output().c_str()).find(k.log), std::string::npos) << k.log;
        EXPECT_TRUE(rig.fatal().empty());
    }
}

TEST(BiosServices, Int1aReadsTheTickCountAndPciQueryChangesNothing) {
    bios_rig_t rig;
    i386::i386_t& c = rig.cpu();
    c.write_linear32(0x46C, 0x00123456);
    c.eflags &= ~i386::eflags_if;
    rig.set_ax(0x0000);
    rig.bios().int1a();
    EXPECT_EQ(uint16_t(c.regs[1]), 0x0012);
    EXPECT_EQ(uint16_t(c.regs[2]), 0x3456);
    EXPECT_TRUE(c.eflags & i386::eflags_if);
    c.regs[1] = 0x1111;
    rig.set_ax(0xB101);
    rig.bios().int1a();
    EXPECT_EQ(rig.ax(), 0xB101);
    EXPECT_EQ(uint16_t(c.regs[1]), 0x1111);
    EXPECT_EQ(rig.stacked_flags(), 0x0202);
}

} // namespace

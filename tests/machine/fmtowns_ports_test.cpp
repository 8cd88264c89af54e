// The FM Towns ports and the video RAM window: byte lanes of wide accesses,
// the CRTC, DMA and CMOS register files, the YM2612's power-on programming and
// data writes, and the FM timers' status and interrupt.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/fmtowns.h"
#include "tests/machine/fmtowns_rig.h"

namespace {

using machine_test::fmtowns_rig_t;

// One port access as the rig performs it. Width 8 or 16 picks that size, and any other width makes
// a 32-bit access. The value is what is written, or for a read what must come back.
struct access_t {
    uint32_t port;
    int width;
    uint32_t value;
};

// A table case: the writes run in order on a fresh machine, then the single read is compared with
// its value. After that, check, when not null, inspects the machine's state.
struct port_case_t {
    const char* name;
    std::vector<access_t> writes;
    access_t read; // value: the expected answer
    std::function<void(const fmtowns_t&)> check;
};

const port_case_t port_cases[] = {
    {"OUT 440h,AX selects the high byte",
     {{0x440, 16, 0x1234}},
     {0x440, 8, 0x12},
     [](const fmtowns_t& t) { EXPECT_EQ(t.crtc_index, 0x12); }},
    {"32-bit index write keeps the top byte", {{0x440, 32, 0x11223344}}, {0x440, 16, 0x1111}, nullptr},
    {"OUT 442h,AX writes both bytes",
     {{0x440, 8, 5}, {0x442, 16, 0xABCD}},
     {0x442, 16, 0xABCD},
     [](const fmtowns_t& t) { EXPECT_EQ(t.crtc[5], 0xABCD); }},
    {"OUT 443h,AL writes the high byte only",
     {{0x440, 8, 5}, {0x442, 16, 0xABCD}, {0x443, 8, 0x12}},
     {0x443, 8, 0x12},
     [](const fmtowns_t& t) { EXPECT_EQ(t.crtc[5], 0x12CD); }},
    {"IN AX,443h alternates lanes from the high byte",
     {{0x440, 8, 0x25}, {0x442, 16, 0xABCD}},
     {0x443, 16, 0xCDAB},
     [](const fmtowns_t& t) { EXPECT_EQ(t.crtc[5], 0xABCD); }},
    {"A1h=2 selects bank 2 before storing",
     {{0xA1, 8, 2}},
     {0xA1, 8, 0xFF},
     [](const fmtowns_t& t) {
         // Bank selection takes effect before the store, so the 2 written to A1h lands in bank 2's
         // register 1 and bank 0's register 1 stays 0. Reading A1h back answers FFh.
         EXPECT_EQ(t.dma_bank, 2);
         EXPECT_EQ(t.dma_registers[2][1], 2);
         EXPECT_EQ(t.dma_registers[0][1], 0);
     }},
    {"32-bit DMA write spreads over A0h-A3h",
     {{0xA0, 32, 0x04030201}},
     {0xA0, 16, 0xFFFF},
     [](const fmtowns_t& t) {
         // Lanes go out low port first, so the bank changes inside the access. 01h reaches A0h
         // while bank 0 is still selected. 02h at A1h selects bank 2 and is stored there, as the
         // previous case shows. Then 03h and 04h land in bank 2's registers 2 and 3.
         EXPECT_EQ(t.dma_registers[0][0], 1);
         EXPECT_EQ(t.dma_registers[2][1], 2);
         EXPECT_EQ(t.dma_registers[2][2], 3);
         EXPECT_EQ(t.dma_registers[2][3], 4);
     }},
    {"CMOS 16 bits at 3001h",
     {{0x3000, 8, 0x55}, {0x3002, 8, 0xAA}},
     {0x3001, 16, 0xAA55},
     [](const fmtowns_t& t) {
         // CMOS byte n sits at port 3000h + 2n, and the odd port beside it reads the same byte.
         // Here 3001h gives cmos[0] = 55h and 3002h gives cmos[1] = AAh, so the word is AA55h. The
         // next case reads at 3000h and gets cmos[0] twice, as 5555h.
         EXPECT_EQ(t.cmos[0], 0x55);
         // In the 4FFEh case, (4FFEh - 3000h) / 2 = FFFh is the last cell. Both 11h and then 22h
         // go to it, and the 32-bit read gives 22h twice under FFFFh.
         EXPECT_EQ(t.cmos[1], 0xAA);
     }},
    {"CMOS 16 bits at 3000h", {{0x3000, 8, 0x55}, {0x3002, 8, 0xAA}}, {0x3000, 16, 0x5555}, nullptr},
    {"CMOS 32-bit write at 4FFEh stores nothing past the CMOS",
     {{0x4FFE, 32, 0x44332211}},
     {0x4FFE, 32, 0xFFFF2222},
     [](const fmtowns_t& t) { EXPECT_EQ(t.cmos[0xFFF], 0x22); }},
    {"31h answers 01h in every lane", {}, {0x31, 32, 0x01010101}, nullptr},
    {"404h answers 80h in every lane", {}, {0x404, 16, 0x8080}, nullptr},
    {"20h answers 0", {{0x20, 8, 0x11}}, {0x20, 16, 0}, nullptr},
    {"480h answers 0", {}, {0x480, 8, 0}, nullptr},
    {"pads without buttons", {}, {0x4D0, 32, 0x7F7F7F7F}, nullptr},
    {"pad 2", {}, {0x4D2, 8, 0x7F}, nullptr},
    {"4E9h without an overflow", {}, {0x4E9, 16, 0}, nullptr},
    {"4D8h is the FM status", {}, {0x4D8, 8, 0}, nullptr},
    {"YM2612 bank-0 address: the last byte",
     {{0x4D8, 16, 0x2B27}},
     {0x4D8, 8, 0},
     [](const fmtowns_t& t) { EXPECT_EQ(t.ym2612_latch, 0x2B); }},
    {"YM2612 bank-1 address",
     {{0x4DC, 8, 0x30}},
     {0x4DC, 8, 0xFF},
     [](const fmtowns_t& t) { EXPECT_EQ(t.ym2612_latch, 0x130); }},
    {"CD read command sets status bit 4 and empties the parameters",
     {{0x4C4, 8, 1}, {0x4C4, 16, 0x0302}, {0x4C2, 8, 0x22}},
     {0x4C0, 8, 0x13},
     [](const fmtowns_t& t) { EXPECT_TRUE(t.cd_parameters.empty()); }},
    {"CD parameters queue byte by byte",
     {{0x4C4, 8, 1}, {0x4C4, 16, 0x0302}},
     {0x4C0, 8, 0x03},
     [](const fmtowns_t& t) {
         // The two writes queue their bytes low lane first, giving 1, 2, 3, and the status reads
         // 03h. The previous case shows that command 22h at 4C2h then sets bit 4, giving 13h, and
         // empties this queue.
         EXPECT_EQ(t.cd_parameters, (std::deque<uint8_t>{1, 2, 3}));
     }},
    {"the CD parameter FIFO holds eight bytes and drops the rest",
     {{0x4C4, 32, 0x04030201}, {0x4C4, 32, 0x08070605}, {0x4C4, 32, 0x0C0B0A09}},
     {0x4C0, 8, 0x03},
     [](const fmtowns_t& t) {
         // Three dword writes offer twelve bytes; bytes 9 to 0Ch are dropped once eight are held.
         EXPECT_EQ(t.cd_parameters, (std::deque<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
     }},
    {"another CD command leaves the status", {{0x4C2, 8, 0x03}}, {0x4C0, 8, 0x03}, nullptr},
    {"5CAh answers all ones", {{0x5CA, 8, 0}}, {0x5CA, 16, 0xFFFF}, nullptr},
    {"E70h answers all ones", {}, {0xE70, 32, 0xFFFFFFFF}, nullptr},
};

TEST(FmTownsPorts, PortTable) {
    for (const port_case_t& c : port_cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a new rig, so no write of one case reaches another and the table's
        // order does not matter.
        fmtowns_rig_t rig;
        for (const access_t& w : c.writes)
            rig.out(w.port, w.width, w.value);
        EXPECT_EQ(rig.in(c.read.port, c.read.width), c.read.value);
        // A null check skips the state inspection, so such cases are decided by the read alone.
        if (c.check) c.check(rig.t());
    }
}

TEST(FmTownsPorts, PadAndSoundReasonFollowTheirState) {
    fmtowns_rig_t rig;
    rig.t().mouse_buttons = 1;
    // With mouse_buttons = 1, the low lane at 4D0h drops bit 4, going from 7Fh to 6Fh, while the
    // high lane keeps 7Fh.
    EXPECT_EQ(rig.in(0x4D0, 16), 0x7F6Fu);
    rig.t().fm_status = 2;
    // A nonzero fm_status makes 4E9h answer 01h, repeated in each lane of the 32-bit read.
    EXPECT_EQ(rig.in(0x4E9, 32), 0x01010101u);
}

TEST(FmTownsPorts, VideoRamWindow) {
    fmtowns_rig_t rig;
    fmtowns_t& t = rig.t();
    // Cleared first so that the window write is seen to set it.
    t.display_dirty = 0;
    // Linear 80000000h is video RAM offset 0, and the dword is stored little-endian at offsets 4
    // to 7.
    rig.cpu().write_linear32(0x80000004, 0x11223344);
    EXPECT_EQ(std::vector<uint8_t>(t.vram.begin() + 4, t.vram.begin() + 8),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(t.display_dirty, 1);
    // An unaligned word at offset 5 takes 33h from offset 5 and 22h from offset 6.
    EXPECT_EQ(rig.cpu().read_linear16(0x80000005), 0x2233);
    // The window repeats nothing and reaches every byte of the 512 KB.
    rig.cpu().write_linear8(0x8007FFFF, 0x5A);
    EXPECT_EQ(t.vram[0x7FFFF], 0x5A);

    // A dword at the very end: the processor's page split keeps the upper
    // half off the window; the window itself, given the whole access, wraps
    // to its start instead of writing past the video RAM.
    rig.cpu().write_linear32(0x8007FFFE, 0xAABBCCDD);
    EXPECT_EQ(t.vram[0x7FFFE], 0xDD);
    EXPECT_EQ(t.vram[0x7FFFF], 0xCC);
    // The window is this machine's handler whose byte read at 80000004h returns the 44h stored
    // above. Called directly, it receives a whole dword at once.
    i386::io_handler_t* window = nullptr;
    for (i386::io_handler_t& r : rig.cpu().io_handlers)
        if (r.context == &t && r.read8(&r, 0x80000004) == 0x44) window = &r;
    ASSERT_NE(window, nullptr);
    // Offsets 7FFFEh and 7FFFFh take 04h and 03h, and the upper two bytes wrap to offsets 0 and 1.
    window->write32(window, 0x8007FFFE, 0x01020304);
    EXPECT_EQ(t.vram[0x7FFFE], 0x04);
    EXPECT_EQ(t.vram[0x7FFFF], 0x03);
    EXPECT_EQ(t.vram[0], 0x02);
    EXPECT_EQ(t.vram[1], 0x01);
    // From 7FFFFh the read takes 03h, then 02h, 01h and the untouched 00h at offsets 0 to 2.
    EXPECT_EQ(window->read32(window, 0x8007FFFF), 0x00010203u);
    EXPECT_EQ(t.vram.size(), 0x80000u);
}

// The power-on programming, from the register list: four global writes, then
// per channel (bank 0 channels 0-2, bank 1 channels 0-2) the key-off and the
// voice registers.
std::vector<uint64_t> expected_power_on_writes() {
    // Each event packs the register above the value, (register << 8) | value, which is the form
    // the tap reports.
    std::vector<uint64_t> events;
    auto write = [&](uint32_t reg, uint32_t value) { events.push_back(uint64_t(reg) << 8 | value); };
    write(0x021, 0x00);
    write(0x02C, 0x80);
    write(0x02B, 0x00);
    write(0x027, 0x30);
    // Key-off codes for channels 0-2 of bank 0 and, from index 3, of bank 1.
    const uint32_t key_codes[6] = {0x00, 0x01, 0x02, 0x04, 0x05, 0x06};
    // Registers 48h and 4Ch appear twice, so their second values, 05h and 00h, are what the
    // registers keep.
    const uint32_t voice[][2] = {
        {0x30, 0x01}, {0x34, 0x0A}, {0x38, 0x02}, {0x3C, 0x01}, {0x40, 0x1E}, {0x44, 0x32}, {0x48, 0x7F},
        {0x4C, 0x7F}, {0x50, 0x9C}, {0x54, 0xDC}, {0x58, 0x9C}, {0x5C, 0xDC}, {0x60, 0x07}, {0x64, 0x03},
        {0x68, 0x14}, {0x6C, 0x08}, {0x70, 0x00}, {0x74, 0x03}, {0x78, 0x05}, {0x7C, 0x05}, {0x80, 0x55},
        {0x84, 0x45}, {0x88, 0x27}, {0x8C, 0xA7}, {0xB0, 0x04}, {0xB4, 0xC0}, {0x48, 0x05}, {0x4C, 0x00},
    };
    // Four global writes, plus six channels of one key-off and 28 voice writes each, make 4 + 6 x
    // 29 = 178 events.
    for (uint32_t bank : {0x000u, 0x100u}) {
        for (uint32_t c = 0; c < 3; ++c) {
            write(0x028, key_codes[(bank ? 3 : 0) + c]);
            for (const auto& v : voice)
                write(bank + v[0] + c, v[1]);
        }
    }
    return events;
}

TEST(FmTownsPorts, Ym2612PowerOnWritesInOrder) {
    // Not started here, so the tap is in place before the power-on writes are made.
    fmtowns_rig_t rig(false);
    std::vector<uint64_t> events;
    rig.machine->fmtowns->ym2612_tap = [&](uint64_t e) { events.push_back(e); };
    rig.start();
    const std::vector<uint64_t> expected = expected_power_on_writes();
    ASSERT_EQ(expected.size(), 178u);
    EXPECT_EQ(events, expected);
    // Spot checks against the list as written: the first key-off, the last write.
    EXPECT_EQ(events[4], 0x2800u);
    EXPECT_EQ(events[177], 0x14E00u);
    const fmtowns_t& t = rig.t();
    EXPECT_EQ(t.ym2612_registers[0x048], 0x05);
    EXPECT_EQ(t.ym2612_registers[0x14E], 0x00);
    // 1B6h is 100h + B4h + channel 2, and its last write is C0h.
    EXPECT_EQ(t.ym2612_registers[0x1B6], 0xC0);
    // Register 28h keeps the last key-off, code 06h.
    EXPECT_EQ(t.ym2612_registers[0x028], 0x06);
}

TEST(FmTownsPorts, Ym2612DataWritesReachTheLatchedRegister) {
    fmtowns_rig_t rig;
    std::vector<uint64_t> events;
    rig.t().ym2612_tap = [&](uint64_t e) { events.push_back(e); };
    rig.out(0x4D8, 8, 0x40);
    // Every byte of the dword goes to the latched register 40h in lane order, and the latch does
    // not move between them.
    rig.out(0x4DA, 32, 0x04030201);
    EXPECT_EQ(events, (std::vector<uint64_t>{0x4001, 0x4002, 0x4003, 0x4004}));
    events.clear();
    // The bank-1 address port sets the latch to 100h + B4h = 1B4h.
    rig.out(0x4DC, 8, 0xB4);
    rig.out(0x4DE, 16, 0x8040);
    EXPECT_EQ(events, (std::vector<uint64_t>{0x1B440, 0x1B480}));
    EXPECT_EQ(rig.t().ym2612_registers[0x1B4], 0x80);
}

TEST(FmTownsPorts, TimerAExpirySetsTheStatusAndHoldsIrq13) {
    fmtowns_rig_t rig;
    fmtowns_t& t = rig.t();
    timers_t& timers = rig.machine->timers;
    // The two FM timers are registered when the machine starts.
    ASSERT_NE(t.fm_timer_ids[0], timers_t::none);
    EXPECT_STREQ(timers.entry(t.fm_timer_ids[0]).name, "fm-a");
    EXPECT_STREQ(timers.entry(t.fm_timer_ids[1]).name, "fm-b");
    EXPECT_EQ(timers.entry(t.fm_timer_ids[0]).expiry, timers_t::disarmed);
    // Unmask the slave's line 5 and the cascade so the request shows.
    rig.machine->pic->chips[pic_t::slave].imr = 0;
    rig.machine->pic->chips[pic_t::master].imr = 0;

    // Armed at the current time, the timer is due at once, so run_due_timers fires it.
    timers.arm(t.fm_timer_ids[0], rig.host->now(), 0);
    rig.machine->run_due_timers();
    EXPECT_EQ(rig.in(0x4E9, 8), 1u);
    // Status bit 0 is timer A.
    EXPECT_EQ(rig.in(0x4D8, 8), 0x01u);
    const pic_t::chip_t& slave = rig.machine->pic->chips[pic_t::slave];
    EXPECT_EQ(slave.irr & 0x20, 0x20);
    // One-shot: idle again.
    EXPECT_EQ(timers.entry(t.fm_timer_ids[0]).expiry, timers_t::disarmed);
    // Level-triggered: ending the service leaves the request while the
    // status holds it.
    rig.machine->pic->clear_irq(13);
    EXPECT_EQ(slave.irr & 0x20, 0x20);

    timers.arm(t.fm_timer_ids[1], rig.host->now(), 0);
    rig.machine->run_due_timers();
    // Timer B adds bit 1 while timer A's bit 0 is still held, giving 03h.
    EXPECT_EQ(rig.in(0x4D8, 8), 0x03u);
}

} // namespace

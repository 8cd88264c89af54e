// A headless machine with a chosen video adapter for the tests of the video
// BIOS and the adapters, INT 10h called through the machine's service router,
// and guest programs assembled from tests/video/guest at test time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "machine/system.h"
#include "tests/machine/machine_rig.h"
#include "video/cga.h"
#include "video/guest_registers.h"
#include "video/output.h"
#include "video/vga.h"

namespace video_test {

// Assembles tests/video/guest/<name>.asm with nasm and `defines` (-D...);
// its %include files come from the same folder.
inline std::vector<uint8_t> assemble(const std::string& name, const std::string& defines,
                                     const std::string& output_name) {
    const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/tests/video/guest/";
    return machine_test::assemble_source(folder + name + ".asm", output_name, "-I'" + folder + "' " + defines);
}

class video_machine_test : public ::testing::Test {
protected:
    // One host tick per instruction at 1 MIPS.
    headless_host_t host{1'000'000};
    std::unique_ptr<system_t> machine;

    // A "bios" machine with these video flags; its handlers installed (the
    // adapter's install sets mode 03h). `adjust` may change the rest of the
    // configuration first.
    void build(uint32_t video_flags = video_cga, bool install = true,
               const std::function<void(machine_config_t&)>& adjust = {}) {
        machine_config_t config;
        config.host = &host;
        config.osenv = osenv_t::bios;
        config.mips = 1;
        config.video_flags = video_flags;
        if (adjust) adjust(config);
        machine = std::make_unique<system_t>(config);
        if (install) machine->install_io_handlers();
    }
    void SetUp() override { build(); }

    i386::i386_t& cpu() { return *machine->cpu; }
    cga_t& cga() { return *machine->cga; }
    video_frame_t& frame() { return machine->video_output->frame; }

    // INT 10h through the custom opcode the guest's entry executes.
    void int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        using namespace guest_regs;
        set16(cpu(), guest_regs::ax, ax);
        set16(cpu(), guest_regs::bx, bx);
        set16(cpu(), guest_regs::cx, cx);
        set16(cpu(), guest_regs::dx, dx);
        cpu().eip = 0x1004;
        machine->custom_opcode(0x10);
    }
    uint16_t ax() { return guest_regs::get16(cpu(), guest_regs::ax); }
    uint16_t bx() { return guest_regs::get16(cpu(), guest_regs::bx); }
    uint16_t cx() { return guest_regs::get16(cpu(), guest_regs::cx); }
    uint16_t dx() { return guest_regs::get16(cpu(), guest_regs::dx); }

    uint8_t bda8(uint32_t offset) { return cpu().read_linear8(0x400 + offset); }
    uint16_t bda16(uint32_t offset) { return cpu().read_linear16(0x400 + offset); }
    uint8_t in8(uint16_t port) { return cpu().port_in8_paged(port); }
    uint16_t in16(uint16_t port) { return cpu().port_in16_paged(port); }
    void out8(uint16_t port, uint8_t v) { cpu().port_out8_paged(port, v); }
    void out16(uint16_t port, uint16_t v) { cpu().port_out16_paged(port, v); }
    uint8_t crtc(uint8_t index) {
        out8(0x3D4, index);
        return in8(0x3D5);
    }

    // Renders now, whatever the dirty flag says.
    void render() { machine->video_output->request_frame(true); }
    uint8_t pixel(int x, int y) { return frame().row_bytes(y)[x]; }

    // The text of the fatal report that `call` ends in (empty: none).
    template <typename F>
    std::string fatal_of(F call) {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace video_test

// Expanded memory from small COM programs: each prints what INT 67h returned
// (registers as four hex digits and a blank); the expected text is worked out
// by hand from the function table.
#include <gtest/gtest.h>

#include "dos_rig.h"

namespace {

using machine_test::dos_rig_t;

// A COM program around `body`; "show" prints AX, "ems" calls INT 67h and
// prints AX.
std::string com_program(const std::string& body) {
    return std::string("bits 16\norg 0x100\n    jmp main\n") + machine_test::show_ax_routine +
           "%macro ems 0\n    int 0x67\n    call show\n%endmacro\n"
           "main:\n    xor ax, ax\n    xor bx, bx\n    xor cx, cx\n    xor dx, dx\n" +
           body + "\n    mov ax, 0x4C00\n    int 0x21\n";
}

struct ems_case_t {
    const char* name;
    uint32_t ramkb;
    const char* body;
    const char* output;
};

class EmsCalls : public ::testing::TestWithParam<ems_case_t> {};

TEST_P(EmsCalls, ReturnWhatTheTableSays) {
    const ems_case_t& k = GetParam();
    const std::vector<uint8_t> image =
        machine_test::assemble_text(com_program(k.body), std::string("ems_") + k.name);
    ASSERT_FALSE(image.empty());
    dos_rig_t rig(1, k.ramkb);
    rig.load(image);
    EXPECT_TRUE(rig.run()) << rig.result.error;
    EXPECT_EQ(rig.output, k.output);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EmsCalls,
    ::testing::Values(
        // 4 MB: (4096 - 1024) KB / 16 KB = 192 = C0h pages, all free.
        ems_case_t{"counts", 4096,
                   "mov ah, 0x40\nems\nmov ah, 0x41\nems\nmov ax, bx\ncall show\n"
                   "mov ah, 0x42\nems\nmov ax, bx\ncall show\nmov ax, dx\ncall show\nmov ah, 0x46\nems",
                   "0000 0000 D000 0000 00C0 00C0 0040 "},
        // Handles count up from 70h and are never reused; pages leave and
        // return to the free count; a handle without pages reports 83h.
        ems_case_t{"allocate", 4096,
                   "mov ax, 0x4300\nmov bx, 4\nems\nmov ax, dx\ncall show\n"
                   "mov ax, 0x4200\nint 0x67\nmov ax, bx\ncall show\n"
                   "mov ax, 0x4C00\nmov dx, 0x70\nems\nmov ax, bx\ncall show\n"
                   "mov ax, 0x4300\nmov bx, 0\nems\nmov ax, dx\ncall show\n"
                   "mov ax, 0x4C00\nmov dx, 0x71\nems\nmov ax, bx\ncall show\n"
                   "mov ax, 0x4500\nmov dx, 0x70\nems\n"
                   "mov ax, 0x4200\nint 0x67\nmov ax, bx\ncall show\n"
                   "mov ax, 0x4300\nmov bx, 1\nint 0x67\nmov ax, dx\ncall show\n"
                   "mov ax, 0x4300\nmov bx, 200\nmov dx, 0x1111\nems\nmov ax, dx\ncall show",
                   "0000 0070 00BC 0000 0004 0000 0071 8300 0000 0000 00C0 0072 8800 1111 "},
        // Two logical pages in turn through physical page 0: each keeps its
        // bytes; logical page 1 then shows through physical page 3 (DC00h).
        ems_case_t{
            "frame_contents", 2048,
            "mov ah, 0x43\nmov bx, 2\nint 0x67\nmov si, dx\n"
            "mov ax, 0xD000\nmov es, ax\n"
            "mov ax, 0x4400\nmov bx, 0\nmov dx, si\nems\nmov word [es:0], 0xBEEF\n"
            "mov ax, 0x4400\nmov bx, 1\nmov dx, si\nems\nmov ax, [es:0]\ncall show\nmov word [es:0], 0x1234\n"
            "mov ax, 0x4400\nmov bx, 0\nmov dx, si\nint 0x67\nmov ax, [es:0]\ncall show\n"
            "mov ax, 0x4403\nmov bx, 1\nmov dx, si\nint 0x67\nmov ax, 0xDC00\nmov es, ax\nmov ax, "
            "[es:0]\ncall show",
            "0000 0000 0000 BEEF 1234 "},
        // Errors: physical page 4, logical page past the handle's, FFFFh, an
        // unknown handle.
        ems_case_t{"map_errors", 2048,
                   "mov ah, 0x43\nmov bx, 2\nint 0x67\nmov si, dx\n"
                   "mov ax, 0x4404\nmov bx, 0\nmov dx, si\nems\n"
                   "mov ax, 0x4400\nmov bx, 2\nmov dx, si\nems\n"
                   "mov ax, 0x4400\nmov bx, 0xFFFF\nmov dx, si\nems\n"
                   "mov ax, 0x4400\nmov bx, 0\nmov dx, 0x99\nems",
                   "8B04 8A00 8A00 8A00 "},
        // Restore without a save maps pool page 0 everywhere; a saved map
        // comes back after another mapping.
        ems_case_t{"save_restore", 2048,
                   "mov ah, 0x43\nmov bx, 2\nint 0x67\nmov si, dx\n"
                   "mov ax, 0x4400\nmov bx, 0\nmov dx, si\nint 0x67\n"
                   "mov ax, 0xD000\nmov es, ax\nmov word [es:0], 0x5A5A\n"
                   "mov ax, 0x4801\nems\nmov ax, 0xD800\nmov es, ax\nmov ax, [es:0]\ncall show\n"
                   "mov ax, 0x4402\nmov bx, 1\nmov dx, si\nint 0x67\nmov word [es:0], 0x7777\n"
                   "mov ah, 0x47\nems\n"
                   "mov ax, 0x4402\nmov bx, 0\nmov dx, si\nint 0x67\nmov ax, [es:0]\ncall show\n"
                   "mov ah, 0x48\nint 0x67\nmov ax, [es:0]\ncall show",
                   "0001 5A5A 0002 5A5A 7777 "},
        // VCPI is not offered: AH stays DEh and nothing else changes.
        ems_case_t{"vcpi", 2048,
                   "mov ax, 0xDE00\nmov bx, 0x1234\nmov cx, 0x5678\nmov dx, 0x9ABC\nems\n"
                   "mov ax, bx\ncall show\nmov ax, cx\ncall show\nmov ax, dx\ncall show",
                   "DE00 1234 5678 9ABC "},
        // No memory past the first megabyte, no manager: INT 67h returns
        // at once, and the vector's segment shows no device name at 0Ah.
        ems_case_t{"absent_640k", 640,
                   "mov ax, 0x4000\nems\nxor ax, ax\nmov es, ax\nmov es, [es:0x67*4+2]\n"
                   "mov ax, [es:0x0A]\ncmp ax, 'EM'\nmov ax, 0\njne .done\ninc ax\n.done:\ncall show",
                   "4000 0000 "},
        ems_case_t{"absent_1024k", 1024, "mov ax, 0x4200\nmov bx, 0x5555\nems\nmov ax, bx\ncall show",
                   "4200 5555 "},
        // Opening the manager's device name finds it (handle 5) only when
        // there is expanded memory; otherwise it is a missing file.
        ems_case_t{"device_open", 2048,
                   "jmp over\nemm_name: db 'EMMXXXX0', 0\nover:\nmov ax, 0x3D00\nmov dx, emm_name\nint 0x21\n"
                   "sbb bx, bx\ncall show\nmov ax, bx\ncall show",
                   "0005 0000 "},
        ems_case_t{"device_open_without_ems", 1024,
                   "jmp over\nemm_name: db 'EMMXXXX0', 0\nover:\nmov ax, 0x3D00\nmov dx, emm_name\nint 0x21\n"
                   "sbb bx, bx\ncall show\nmov ax, bx\ncall show",
                   "0002 FFFF "},
        // One page past the megabyte is one page of expanded memory; the
        // vector's segment names the device.
        ems_case_t{
            "one_page", 1040,
            "mov ah, 0x42\nint 0x67\nmov ax, dx\ncall show\nxor ax, ax\nmov es, ax\nmov es, [es:0x67*4+2]\n"
            "mov ax, [es:0x0A]\ncall show\nmov ax, [es:0x10]\ncall show",
            "0001 4D45 3058 "}),
    [](const ::testing::TestParamInfo<ems_case_t>& info) { return std::string(info.param.name); });

TEST(Ems, PoolSizeFollowsMemoryAboveTheFirstMegabyte) {
    struct row_t {
        uint32_t ram;
        uint32_t pages;
    };
    for (const row_t& r : {row_t{640u << 10, 0}, row_t{1u << 20, 0}, row_t{(1u << 20) + 0x3FFF, 0},
                           row_t{(1u << 20) + 0x4000, 1}, row_t{4u << 20, 192}, row_t{16u << 20, 960}})
        EXPECT_EQ(ems_t::pool_pages(r.ram), r.pages) << r.ram;
}

// A function this manager lacks answers 84h (function not supported) and the
// program goes on.
TEST(Ems, UnknownFunctionAnswers84h) {
    const std::vector<uint8_t> image =
        machine_test::assemble_text(com_program("mov ah, 0x4D\nems\nmov ax, 0x5B00\nems\nmov ax, 0x4D01\nems"), "ems_unknown");
    ASSERT_FALSE(image.empty());
    dos_rig_t rig(1, 2048);
    rig.load(image);
    EXPECT_TRUE(rig.run()) << rig.result.error;
    EXPECT_EQ(rig.output, "8400 8400 8401 ");
    EXPECT_TRUE(rig.host->fatal_errors().empty());
}

} // namespace

// The guest C runtime's handlers through their bound msvcrt.dll rows, called
// as the dispatcher calls them (arguments on the running guest thread's
// stack). Expected values are worked out by hand from C's definitions;
// the mathematics is checked against the host's C library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/windows/thread_rig.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/handler_registry.h"
#include "windows/kernel/environment.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/crt/c_runtime.h"

namespace {

class CrtRuntime : public thread_test::kernel_rig_t {
protected:
    // Binding gives the export rows the handlers that crt looks up; block is 4000h bytes of the
    // process's guest memory used as scratch by every test.
    void SetUp() override {
        kernel_rig_t::SetUp();
        windows::bind_all_export_handlers();
        block = process->alloc_virtual(0x4000, 0).start;
    }

    // Calls a msvcrt.dll row as the dispatcher would: arguments pushed last first so the first
    // lies lowest, then a return address, then the handler invoked as a member function of the
    // process with its row.
    uint32_t crt(const char* name, std::initializer_list<uint32_t> args) {
        const windows::api_export_t* row =
            windows::find_export(windows::export_table_id_t::win32, "msvcrt.dll", name);
        EXPECT_NE(row, nullptr) << name;
        EXPECT_NE(row ? row->handler : nullptr, nullptr) << name;
        if (!row || !row->handler) return 0xBAD;
        // regs[4] is ESP in the x86 register order; it is saved to check and restore it.
        const uint32_t esp = cpu().regs[4];
        std::vector<uint32_t> values(args);
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            push32(*it);
        push32(0x401234);
        const uint32_t result = (process->*row->handler)(*row);
        // Caller-pops: the handler leaves ESP at the return address.
        EXPECT_EQ(cpu().regs[4], esp - 4 * uint32_t(values.size() + 1)) << name;
        // Three arguments leave ESP 16 bytes lower after the call; restoring it plays the caller's
        // cleanup, so each call starts from the same stack.
        cpu().regs[4] = esp;
        return result;
    }
    // A double as the two dwords a caller pushes, low first.
    static std::vector<uint32_t> dwords(double x) {
        // For example 1.5 is 3FF8000000000000h, pushed as {0, 3FF80000h}.
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return {uint32_t(bits), uint32_t(bits >> 32)};
    }
    double st0() const { return process->cpu->fpu_regs[process->cpu->fpu_top]; }

    void put(uint32_t address, const std::string& bytes) {
        cpu().write_linear(address, bytes.data(), uint32_t(bytes.size()));
    }
    void put_text(uint32_t address, const std::string& text) { put(address, text + '\0'); }
    std::string at(uint32_t address, uint32_t count) {
        std::string out(count, '\0');
        cpu().read_linear(out.data(), address, count);
        return out;
    }

    uint32_t block = 0;
};

TEST_F(CrtRuntime, StringTable) {
    const uint32_t a = block, b = block + 0x100;
    struct case_t {
        const char* name;
        const char* a;
        const char* b;
        uint32_t third; // n or c where the function takes one
        uint32_t expected;
    };
    // Worked examples: results are -1, 0 or 1, and bytes compare unsigned, so E9h beats 'a' and
    // 80h beats 01h; _stricmp leaves C9h below E9h; a count of 0 compares nothing; atoi skips
    // leading whitespace, stops at the first non-digit, answers 0 for a lone sign and wraps
    // 4294967297 to 1.
    const case_t cases[] = {
        {"strlen", "hello", nullptr, 0, 5},
        {"strlen", "", nullptr, 0, 0},
        {"strcmp", "abc", "abd", 0, uint32_t(-1)},
        {"strcmp", "abd", "abc", 0, 1},
        {"strcmp", "same", "same", 0, 0},
        {"strcmp", "\xE9", "a", 0, 1},
        {"_stricmp", "ABC", "abd", 0, uint32_t(-1)},
        {"_strcmpi", "a", "A", 0, 0},
        {"_stricmp", "\xC9", "\xE9", 0, uint32_t(-1)},
        {"_strnicmp", "abc", "abd", 2, 0},
        {"_strnicmp", "x", "y", 0, 0},
        {"_strnicmp", "x", "Y", 1, uint32_t(-1)},
        {"memcmp", "ab", "ac", 2, uint32_t(-1)},
        {"memcmp", "b\x80", "b\x01", 2, 1},
        {"memcmp", "xy", "xz", 1, 0},
        {"atoi", "  -12x", nullptr, 0, uint32_t(-12)},
        {"atoi", "+", nullptr, 0, 0},
        {"atoi", "4294967297", nullptr, 0, 1},
        {"atol", "\t\n+77", nullptr, 0, 77},
    };
    for (const case_t& c : cases) {
        put_text(a, c.a);
        if (c.b) put_text(b, c.b);
        std::vector<uint32_t> args = {a};
        if (c.b) args.push_back(b);
        if (std::string(c.name).find('n') != std::string::npos || std::string(c.name) == "memcmp")
            args.push_back(c.third);
        const uint32_t got = args.size() == 1   ? crt(c.name, {args[0]})
                             : args.size() == 2 ? crt(c.name, {args[0], args[1]})
                                                : crt(c.name, {args[0], args[1], args[2]});
        EXPECT_EQ(got, c.expected) << c.name << " " << c.a;
    }
}

TEST_F(CrtRuntime, SearchesAndCase) {
    const uint32_t s = block;
    // Six characters: the terminator sits at s + 6, which strchr and strrchr return when searching
    // for 0.
    put_text(s, "a/b/c\xE9");
    EXPECT_EQ(crt("strchr", {s, '/'}), s + 1);
    EXPECT_EQ(crt("strchr", {s, 0}), s + 6);
    // Only the low byte of the character argument counts: FFFFFFE9h finds E9h at s + 5, and below
    // 141h finds 'A'.
    EXPECT_EQ(crt("strchr", {s, 0xFFFFFFE9}), s + 5);
    EXPECT_EQ(crt("strchr", {s, 'x'}), 0u);
    EXPECT_EQ(crt("strrchr", {s, '/'}), s + 3);
    EXPECT_EQ(crt("strrchr", {s, 0}), s + 6);
    put_text(s, "aAb");
    EXPECT_EQ(crt("strchr", {s, 0x141}), s + 1);
    put_text(s + 0x100, "");
    put_text(s + 0x200, "ab");
    put_text(s + 0x300, "aab");
    // An empty needle matches at the start; "ab" in "aab" is found at offset 1 after the false
    // start at offset 0; a needle longer than the haystack finds nothing.
    EXPECT_EQ(crt("strstr", {s, s + 0x100}), s);
    EXPECT_EQ(crt("strstr", {s + 0x300, s + 0x200}), s + 0x301);
    EXPECT_EQ(crt("strstr", {s + 0x200, s + 0x300}), 0u);
    EXPECT_EQ(crt("memchr", {s + 0x300, 'b', 3}), s + 0x302);
    EXPECT_EQ(crt("memchr", {s + 0x300, 'b', 2}), 0u);
    EXPECT_EQ(crt("toupper", {'q'}), uint32_t('Q'));
    // Values outside unsigned char, 1E9h and -1, come back unchanged.
    EXPECT_EQ(crt("toupper", {0x1E9}), 0x1E9u);
    EXPECT_EQ(crt("toupper", {uint32_t(-1)}), uint32_t(-1));
}

TEST_F(CrtRuntime, CopiesAndAppends) {
    const uint32_t d = block, s = block + 0x100;
    put(d, std::string(16, '#'));
    put_text(s, "abc");
    // n of 5 past a 3-character source pads with NULs to exactly 5 bytes; the sixth byte keeps its
    // '#'.
    EXPECT_EQ(crt("strncpy", {d, s, 5}), d);
    EXPECT_EQ(at(d, 6), std::string("abc\0\0#", 6));
    put(d, std::string(16, '#'));
    put_text(s, "abcdef");
    crt("strncpy", {d, s, 3});
    EXPECT_EQ(at(d, 4), "abc#");
    // strncat writes one NUL after what it appends, never up to n.
    put(d, std::string(16, '#'));
    put_text(d, "xy");
    crt("strncat", {d, s, 3});
    EXPECT_EQ(at(d, 7), std::string("xyabc\0#", 7));
    put(d, std::string(16, '#'));
    put_text(d, "xy");
    put_text(s, "ab");
    crt("strncat", {d, s, 5});
    EXPECT_EQ(at(d, 7), std::string("xyab\0##", 7));
    // The same with 16-bit characters.
    put(d, std::string(16, '#'));
    put(d, std::string("x\0y\0\0\0", 6));
    put(s, std::string("a\0b\0\0\0", 6));
    crt("wcsncat", {d, s, 5});
    EXPECT_EQ(at(d, 12), std::string("x\0y\0a\0b\0\0\0##", 12));
    put_text(d, "ab");
    put_text(s, "cd");
    // strcat gives "abcd" at d and returns d; strcpy then copies it with its NUL to d + 40h.
    EXPECT_EQ(crt("strcat", {d, s}), d);
    EXPECT_EQ(crt("strcpy", {d + 0x40, d}), d + 0x40);
    EXPECT_EQ(at(d + 0x40, 5), std::string("abcd\0", 5));
    // memmove both ways over overlapping ranges, and memset's low byte.
    put(d, "0123456789");
    crt("memmove", {d + 2, d, 6});
    // Destination above source: the result is as if the source were read out first, "01" +
    // "012345" + "89".
    EXPECT_EQ(at(d, 10), "0101234589");
    put(d, "0123456789");
    // Destination below source: the result is "345678" followed by the untouched "6789".
    crt("memcpy", {d, d + 3, 6});
    EXPECT_EQ(at(d, 10), "3456786789");
    crt("memset", {d, 0x141, 3});
    EXPECT_EQ(at(d, 4), "AAA6");
}

TEST_F(CrtRuntime, HeapRows) {
    const uint32_t p = crt("malloc", {16});
    ASSERT_NE(p, 0u);
    put(p, "0123456789abcdef");
    const uint32_t q = crt("realloc", {p, 4000});
    ASSERT_NE(q, 0u);
    EXPECT_EQ(at(q, 16), "0123456789abcdef");
    // A size of 0 answers null; a null block makes realloc allocate.
    EXPECT_EQ(crt("realloc", {q, 0}), 0u);
    const uint32_t fresh = crt("realloc", {0, 16});
    EXPECT_NE(fresh, 0u);
    const uint32_t zeros = crt("calloc", {4, 8});
    ASSERT_NE(zeros, 0u);
    EXPECT_EQ(at(zeros, 32), std::string(32, '\0'));
    // A product beyond 32 bits gives no block rather than a small one.
    EXPECT_EQ(crt("calloc", {0x10000, 0x10001}), 0u);
    EXPECT_EQ(crt("calloc", {0xFFFFFFFF, 2}), 0u);
    put_text(block, "copy me");
    const uint32_t copy = crt("_strdup", {block});
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, block);
    EXPECT_EQ(at(copy, 8), std::string("copy me\0", 8));
}

TEST_F(CrtRuntime, GetenvKeepsOneBlockPerName) {
    windows::string_map_subscript(process->environment, u"PATH") = u"C:\\GAME";
    put_text(block, "path");
    put_text(block + 0x100, "UNSET");
    // A name absent from the environment gives null.
    EXPECT_EQ(crt("getenv", {block + 0x100}), 0u);
    // Lower-case "path" finds PATH, so names match without regard to case.
    const uint32_t first = crt("getenv", {block});
    ASSERT_NE(first, 0u);
    EXPECT_EQ(at(first, 8), std::string("C:\\GAME\0", 8));
    EXPECT_EQ(crt("getenv", {block}), first);
    windows::string_map_subscript(process->environment, u"PATH") = u"D:\\";
    // After the value changes the new text is returned; the address is not compared.
    const uint32_t changed = crt("getenv", {block});
    ASSERT_NE(changed, 0u);
    EXPECT_EQ(at(changed, 4), std::string("D:\\\0", 4));
}

TEST_F(CrtRuntime, TokensPerThread) {
    put_text(block, ",one,,two;");
    put_text(block + 0x100, ",;");
    // Delimiters ",;": the leading comma is skipped, "one" starts at block + 1 and the comma after
    // it becomes NUL at block + 4.
    EXPECT_EQ(crt("strtok", {block, block + 0x100}), block + 1);
    EXPECT_EQ(at(block, 5), std::string(",one\0", 5));
    // Another guest thread has its own position.
    const uint32_t other = CreateThread(*process, 0, 0, 0x401000, 0, 0, 0);
    ASSERT_NE(other, 0u);
    machine->switch_thread(other);
    // Its strtok has no saved position, so a null string gives null.
    EXPECT_EQ(crt("strtok", {0, block + 0x100}), 0u);
    machine->switch_thread(main_thread);
    // Main's position resumes after "one": the empty field between two commas is skipped, giving
    // "two" at block + 6.
    EXPECT_EQ(crt("strtok", {0, block + 0x100}), block + 6);
    EXPECT_EQ(crt("strtok", {0, block + 0x100}), 0u);
    EXPECT_EQ(crt("strtok", {0, block + 0x100}), 0u);
    put_text(block, ";;,");
    EXPECT_EQ(crt("strtok", {block, block + 0x100}), 0u);
}

TEST_F(CrtRuntime, ErrnoAndOnexit) {
    const uint32_t mine = crt("_errno", {});
    // errno lives 16 bytes into the current thread's TEB, so each thread gets its own.
    EXPECT_EQ(mine, process->current_thread->teb_address + 16);
    const uint32_t other = CreateThread(*process, 0, 0, 0x401000, 0, 0, 0);
    machine->switch_thread(other);
    EXPECT_NE(crt("_errno", {}), mine);
    machine->switch_thread(main_thread);
    EXPECT_EQ(crt("__dllonexit", {0x401500, 1, 2}), 0x401500u);
}

TEST_F(CrtRuntime, FilesWithoutAFile) {
    // A FILE block whose handle names no file.
    cpu().write_linear32(block, 0x1234);
    cpu().write_linear32(block + 4, 0);
    // Both calls fail with -1; 6 is the Win32 invalid-handle error.
    EXPECT_EQ(crt("fseek", {block, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(crt("ftell", {block}), 0xFFFFFFFFu);
    EXPECT_EQ(last_error(), 6u);
    // Size 0 moves nothing and divides nothing.
    EXPECT_EQ(crt("fread", {block + 0x100, 0, 10, block}), 0u);
    EXPECT_EQ(crt("fwrite", {block + 0x100, 0, 10, block}), 0u);
    EXPECT_EQ(crt("fread", {block + 0x100, 1, 10, block}), 0u);
    put_text(block + 0x200, "no such file");
    put_text(block + 0x300, "q");
    EXPECT_EQ(crt("fopen", {block + 0x200, block + 0x300}), 0u);
}

TEST_F(CrtRuntime, MathsPushOntoTheGuestStack) {
    struct case_t {
        const char* name;
        double x;
        double y;
        double expected;
    };
    const case_t cases[] = {
        {"sin", 0.5, 0, std::sin(0.5)},     {"cos", 2.0, 0, std::cos(2.0)},    {"exp", 1.5, 0, std::exp(1.5)},
        {"log", 10.0, 0, std::log(10.0)},   {"acos", 0.25, 0, std::acos(0.25)}, {"atan", -3.0, 0, std::atan(-3.0)},
        {"sqrt", 2.0, 0, 1.4142135623730951}, {"sqrt", 144.0, 0, 12.0},       {"pow", 1.5, 3.0, 3.375},
        {"pow", 2.0, 0.5, std::pow(2.0, 0.5)},
    };
    for (const case_t& c : cases) {
        // Results are pushed onto the x87 stack: top steps down by one modulo 8, for example from
        // 0 to 7, and that slot is marked valid.
        const uint8_t top = process->cpu->fpu_top;
        // Bit 200h of the status word is preset so the check below shows the handler clears it.
        process->cpu->fpu_status = 0x0200;
        std::vector<uint32_t> args = dwords(c.x);
        // pow's arguments follow as two doubles, x then y: four dwords.
        if (std::string(c.name) == "pow") {
            const std::vector<uint32_t> y = dwords(c.y);
            args.insert(args.end(), y.begin(), y.end());
        }
        const uint32_t eax = args.size() == 2 ? crt(c.name, {args[0], args[1]})
                                              : crt(c.name, {args[0], args[1], args[2], args[3]});
        EXPECT_EQ(eax, 0u);
        EXPECT_EQ(process->cpu->fpu_top, uint8_t((top - 1) & 7)) << c.name;
        EXPECT_TRUE(process->cpu->fpu_valid & (1u << process->cpu->fpu_top)) << c.name;
        EXPECT_EQ(process->cpu->fpu_status & 0x0200, 0) << c.name;
        // Exact equality: the result must match the host's library bit for bit.
        EXPECT_EQ(st0(), c.expected) << c.name;
    }
    std::vector<uint32_t> x = dwords(3.0);
    // ldexp(3.0, -1) = 3 × 2^-1 = 1.5.
    crt("ldexp", {x[0], x[1], uint32_t(-1)});
    EXPECT_EQ(st0(), 1.5);
    x = dwords(48.0);
    // frexp(48.0): 48 = 0.75 × 2^6, so 0.75 lands on the stack and 6 is stored at block.
    crt("frexp", {x[0], x[1], block});
    EXPECT_EQ(st0(), 0.75);
    EXPECT_EQ(cpu().read_linear32(block), 6u);
}

TEST(CrtNumbers, CeilAndFloorByHand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct case_t {
        double x, ceil, floor;
    };
    const case_t cases[] = {
        {-0.5, 0.0, -1.0}, {2.0, 2.0, 2.0},   {2.5, 3.0, 2.0},     {-2.5, -2.0, -3.0},
        {1e300, 1e300, 1e300}, {0.25, 1.0, 0.0}, {-1e-300, 0.0, -1.0},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(windows::crt_ceil(c.x), c.ceil) << c.x;
        EXPECT_EQ(windows::crt_floor(c.x), c.floor) << c.x;
    }
    // ceil(-0.5) is +0.0, and floor(-0.0) keeps the minus sign.
    EXPECT_FALSE(std::signbit(windows::crt_ceil(-0.5)));
    EXPECT_TRUE(std::signbit(windows::crt_floor(-0.0)));
    EXPECT_TRUE(std::isnan(windows::crt_floor(nan)));
    EXPECT_TRUE(std::isinf(windows::crt_ceil(-INFINITY)));
}

TEST_F(CrtRuntime, FtolLeavesTheStackAndSetsEdx) {
    struct case_t {
        double x;
        uint32_t eax, edx;
    };
    const case_t cases[] = {
        {3.9, 3, 0},
        {-1.5, 0xFFFFFFFF, 0xFFFFFFFF},
        {4294967296.0 * 3 + 7, 7, 3},
        {1e30, 0, 0x80000000},
        {-9.3e18, 0, 0x80000000},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0x80000000},
    };
    // The value sits alone in slot 5 as ST(0), the only valid register.
    for (const case_t& c : cases) {
        process->cpu->fpu_top = 5;
        process->cpu->fpu_regs[5] = c.x;
        process->cpu->fpu_valid = 1u << 5;
        // _ftol truncates toward zero into EDX:EAX: 3.9 gives 3; -1.5 gives -1, all ones in both;
        // 3 × 2^32 + 7 gives EDX 3, EAX 7; 1e30, -9.3e18 (beyond -2^63) and NaN give 80000000h:0.
        EXPECT_EQ(crt("_ftol", {}), c.eax) << c.x;
        EXPECT_EQ(cpu().regs[2], c.edx) << c.x;
        // The stack is left as it was: top stays 5 and ST(0) keeps x.
        EXPECT_EQ(process->cpu->fpu_top, 5);
        EXPECT_TRUE(std::isnan(c.x) ? std::isnan(st0()) : st0() == c.x);
    }
}

} // namespace

/* Structured exceptions as a Win32 program meets them. The first argument
   names the case; the program checks what its handler (registered by hand on
   FS:[0]) or its filter saw against the addresses of its own fault sites and
   prints "<case>: ok" or what differed, then ends with 0 (1 after a
   difference). Cases that end unhandled print nothing more: the machine
   reports the exception and ends the process.

   Fault sites are inline assembly: the address of the faulting instruction
   (label 1) and of the instruction after it (label 2) are stored before it
   runs; the handler sends the thread on to label 2. */
#include "k1_guest.h"

static volatile u32 fault_at, resume_at;
static volatile u32 calls, seen_code, seen_address, seen_count, seen_p0, seen_p1;
static volatile u32 frame_problems;
static volatile u32 handler_result;
static registration_t* volatile expected_frame;

/* The exception handler: (record, establisher frame, context, dispatcher
   context), C calling convention. Entered with ESP = G, the block's start,
   so its first argument lies at G + 4. */
static int __cdecl handler(exception_record_t* record, registration_t* frame, u32* context, void* dispatcher) {
    u32* g = (u32*)&record - 1;
    const u32 base = (u32)g;
    ++calls;
    seen_code = record->code;
    seen_address = record->address;
    seen_count = record->count;
    seen_p0 = record->parameters[0];
    seen_p1 = record->parameters[1];
    u32 problems = 0;
    if (g[1] != base + 0x20 || (u32)record != base + 0x20) problems |= 1;
    if (g[2] != (u32)expected_frame || frame != expected_frame) problems |= 2;
    if (g[3] != base + 0x70 || (u32)context != base + 0x70) problems |= 4;
    if (g[4] != 0 || dispatcher != 0) problems |= 8;
    if (g[5] != (u32)expected_frame) problems |= 16;
    if (context[0] != 0x10007) problems |= 32;
    if (context[0xB8 / 4] != record->address) problems |= 64;
    if (context[0xC4 / 4] != base + 316) problems |= 128;
    if (g[0] == 0) problems |= 256;
    frame_problems = problems;
    /* On at label 2, with EAX changed: the thread resumes from the context. */
    context[0xB8 / 4] = resume_at;
    context[0xB0 / 4] = 0x5EC0DE;
    return (int)handler_result;
}

/* A filter of the program's own: stdcall, one argument. */
static int __stdcall filter(u32* pointers) {
    u32* context = (u32*)pointers[1];
    const exception_record_t* record = (const exception_record_t*)pointers[0];
    ++calls;
    seen_code = record->code;
    seen_address = record->address;
    context[0xB8 / 4] = resume_at;
    return -1; /* EXCEPTION_CONTINUE_EXECUTION */
}

/* An opcode no processor of the machine knows (D6h), and three bytes the
   report shows after it. */
__asm__(".text\n_illegal_instruction:\n\t.byte 0xD6, 0x12, 0x34, 0x56\n");
void illegal_instruction(void);

static u32 failures;

static void expect(const char* what, u32 seen, u32 wanted) {
    if (seen == wanted) return;
    ++failures;
    put(what);
    put(" ");
    put_hex(seen);
    put(" wanted ");
    put_hex(wanted);
    put("\n");
}

#define SITE(fault) \
    "movl $1f, %[f]\n\tmovl $2f, %[r]\n\t" fault

static u32 divide(void) {
    u32 eax;
    __asm__ volatile(SITE("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\txorl %%edx, %%edx\n1:\tdivl %%ecx\n2:\n")
                     : [f] "=m"(fault_at), [r] "=m"(resume_at), "=a"(eax)
                     :
                     : "ecx", "edx", "memory");
    return eax;
}

static void run_case(const char* name) {
    registration_t registration;
    expected_frame = &registration;
    if (same_word(name, "div") || same_word(name, "declined")) {
        handler_result = same_word(name, "declined") ? 1 : 0;
        push_registration(&registration, (void*)handler);
        const u32 eax = divide();
        pop_registration(&registration);
        expect("code", seen_code, 0xC0000094);
        expect("address", seen_address, fault_at);
        expect("count", seen_count, 0);
        expect("eax", eax, 0x5EC0DE);
    } else if (same_word(name, "write") || same_word(name, "read") || same_word(name, "highwrite") ||
               same_word(name, "highread")) {
        /* Low memory nobody maps, and the system's half of the address space
           (a probe for the system's own memory, as some programs make). */
        const int high = same_word(name, "highwrite") || same_word(name, "highread");
        const int writes = same_word(name, "write") || same_word(name, "highwrite");
        push_registration(&registration, (void*)handler);
        if (writes && !high)
            __asm__ volatile(SITE("1:\tmovl $5, 0x1234\n2:\n") : [f] "=m"(fault_at), [r] "=m"(resume_at) : : "memory");
        else if (!high)
            __asm__ volatile(SITE("1:\tmovl 0x1234, %%eax\n2:\n")
                             : [f] "=m"(fault_at), [r] "=m"(resume_at)
                             :
                             : "eax", "memory");
        else if (writes)
            __asm__ volatile(SITE("1:\tmovl $5, 0xBFF71234\n2:\n") : [f] "=m"(fault_at), [r] "=m"(resume_at) : : "memory");
        else
            __asm__ volatile(SITE("1:\tmovl 0xBFF71234, %%eax\n2:\n")
                             : [f] "=m"(fault_at), [r] "=m"(resume_at)
                             :
                             : "eax", "memory");
        pop_registration(&registration);
        expect("code", seen_code, 0xC0000005);
        expect("address", seen_address, fault_at);
        expect("count", seen_count, 2);
        expect("kind", seen_p0, writes ? 1 : 0);
        expect("target", seen_p1, high ? 0xBFF71234 : 0x1234);
    } else if (same_word(name, "int3")) {
        push_registration(&registration, (void*)handler);
        __asm__ volatile(SITE("1:\tint3\n2:\n") : [f] "=m"(fault_at), [r] "=m"(resume_at) : : "memory");
        pop_registration(&registration);
        expect("code", seen_code, 0x80000003);
        /* A trap: the frame holds the address after the instruction. */
        expect("address", seen_address, resume_at);
    } else if (same_word(name, "clts")) {
        /* A privileged instruction at privilege level 3. */
        push_registration(&registration, (void*)handler);
        __asm__ volatile(SITE("1:\tclts\n2:\n") : [f] "=m"(fault_at), [r] "=m"(resume_at) : : "memory");
        pop_registration(&registration);
        expect("code", seen_code, 0xC0000096);
        expect("address", seen_address, fault_at);
    } else if (same_word(name, "selector")) {
        /* A selector the process has no descriptor for: a protection fault
           that is no privileged instruction, an access violation at FFFFFFFFh. */
        push_registration(&registration, (void*)handler);
        __asm__ volatile(SITE("1:\tmovw $0x1234, %%ax\n\tmovw %%ax, %%es\n2:\n")
                         : [f] "=m"(fault_at), [r] "=m"(resume_at)
                         :
                         : "eax", "memory");
        pop_registration(&registration);
        expect("code", seen_code, 0xC0000005);
        expect("count", seen_count, 2);
        expect("kind", seen_p0, 0);
        expect("target", seen_p1, 0xFFFFFFFF);
    } else if (same_word(name, "hlt")) {
        /* HLT is privileged too: outside ring 0 it faults, it never halts. */
        push_registration(&registration, (void*)handler);
        __asm__ volatile(SITE("1:\thlt\n2:\n") : [f] "=m"(fault_at), [r] "=m"(resume_at) : : "memory");
        pop_registration(&registration);
        expect("code", seen_code, 0xC0000096);
        expect("address", seen_address, fault_at);
    } else if (same_word(name, "int68")) {
        push_registration(&registration, (void*)handler);
        __asm__ volatile("int $0x68" : : : "memory");
        pop_registration(&registration);
    } else if (same_word(name, "pci")) {
        u32 carry;
        push_registration(&registration, (void*)handler);
        __asm__ volatile("movl $0xB101, %%eax\n\tclc\n\tint $0x1a\n\tsbbl %0, %0" : "=r"(carry) : : "eax", "memory");
        pop_registration(&registration);
        expect("carry", carry, 0xFFFFFFFF);
    } else if (same_word(name, "filter")) {
        const u32 previous = (u32)SetUnhandledExceptionFilter((void*)filter);
        if (previous == 0) {
            ++failures;
            put("no previous filter\n");
        }
        divide();
        expect("code", seen_code, 0xC0000094);
        expect("address", seen_address, fault_at);
    } else if (same_word(name, "unhandled")) {
        divide();
        put("unhandled: went on\n");
    } else if (same_word(name, "nostack")) {
        push_registration(&registration, (void*)handler);
        /* The stack moves to memory the process does not have. */
        __asm__ volatile("movl %%esp, %%ebx\n\tmovl $0x80000, %%esp\n\txorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\t"
                         "xorl %%edx, %%edx\n\tdivl %%ecx\n\tmovl %%ebx, %%esp"
                         :
                         :
                         : "eax", "ebx", "ecx", "edx", "memory");
        put("nostack: went on\n");
    } else if (same_word(name, "ud")) {
        put("ud at ");
        put_hex((u32)illegal_instruction);
        put("\n");
        illegal_instruction();
        put("ud: went on\n");
    } else {
        put("unknown case\n");
        ExitProcess(2);
    }
    const int traps = same_word(name, "int68") || same_word(name, "pci");
    expect("calls", calls, traps ? 0 : 1);
    if (!traps) expect("frame", frame_problems, 0);
}

void start(void) {
    const char* name = arguments_of(GetCommandLineA());
    run_case(name);
    if (failures == 0) {
        const char* end = name;
        while (*end && *end != ' ') ++end;
        char word[32];
        u32 n = 0;
        while (name + n < end && n < sizeof word - 1) word[n] = name[n], ++n;
        word[n] = 0;
        put(word);
        put(": ok\n");
    }
    ExitProcess(failures ? 1 : 0);
}

/* RtlUnwind as a program's runtime calls it. The first argument names the
   case; the program builds its registration records on its own stack, calls
   RtlUnwind with the registers a compiler keeps saved around the call set to
   markers, and checks what the handlers saw and what the call left: "<case>:
   ok", or what differed. The cases with a broken chain print nothing: the
   machine stops with its report. */
#include "k7_guest.h"

static volatile u32 calls;
static volatile u32 seen_frame[4], seen_flags[4], seen_code[4];
static volatile u32 seen_eip, seen_esp;
/* What the handlers answer: 1 is ExceptionContinueSearch. */
static volatile u32 disposition = 1;

static int __cdecl unwind_handler(exception_record_t* record, registration_t* frame, u32* context, void* dispatcher) {
    (void)dispatcher;
    if (calls < 4) {
        seen_frame[calls] = (u32)frame;
        seen_flags[calls] = record->flags;
        seen_code[calls] = record->code;
    }
    seen_eip = context[0xB8 / 4];
    seen_esp = context[0xC4 / 4];
    ++calls;
    return (int)disposition;
}

/* The call's arguments, and what it left: ESP before the CALL (the four
   arguments pushed) and after the return, EBX, ESI, EDI and EAX, and the
   address the CALL returns to. */
static void* volatile unwind_target;
static void* volatile unwind_record;
static volatile u32 unwind_value;
static void* volatile unwind_function = (void*)RtlUnwind;
static volatile u32 esp_before, esp_after, after_ebx, after_esi, after_edi, after_eax, return_point;

static void unwind_call(void) {
    __asm__ volatile("pushl %%ebx\n\tpushl %%esi\n\tpushl %%edi\n\tpushl %%ebp\n\t"
                     "movl $0x11111111, %%ebx\n\tmovl $0x22222222, %%esi\n\tmovl $0x33333333, %%edi\n\t"
                     "pushl %[value]\n\tpushl %[record]\n\tpushl $0\n\tpushl %[target]\n\t"
                     "movl %%esp, %[before]\n\t"
                     "movl $1f, %[point]\n\t"
                     "call *%[function]\n"
                     "1:\tmovl %%esp, %[after]\n\t"
                     "movl %%ebx, %[ebx]\n\tmovl %%esi, %[esi]\n\tmovl %%edi, %[edi]\n\tmovl %%eax, %[eax]\n\t"
                     /* Back to the saved registers whatever the call did to ESP. */
                     "movl %[before], %%esp\n\taddl $16, %%esp\n\t"
                     "popl %%ebp\n\tpopl %%edi\n\tpopl %%esi\n\tpopl %%ebx"
                     : [before] "=m"(esp_before), [after] "=m"(esp_after), [ebx] "=m"(after_ebx),
                       [esi] "=m"(after_esi), [edi] "=m"(after_edi), [eax] "=m"(after_eax),
                       [point] "=m"(return_point)
                     : [value] "m"(unwind_value), [record] "m"(unwind_record), [target] "m"(unwind_target),
                       [function] "m"(unwind_function)
                     : "eax", "ecx", "edx", "memory", "cc");
}

static u32 chain_head(void) {
    u32 head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

static void set_chain_head(u32 head) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

/* The call returned where it was called from, with its arguments removed,
   the value in EAX and the saved registers 0. */
static void expect_return(u32 value) {
    expect("eax", after_eax, value);
    expect("esp", esp_after, esp_before + 16);
    expect("ebx", after_ebx, 0);
    expect("esi", after_esi, 0);
    expect("edi", after_edi, 0);
}

/* What each handler saw of the CONTEXT: the caller's return address and ESP
   past the arguments. */
static void expect_context(void) {
    expect("context eip", seen_eip, return_point);
    expect("context esp", seen_esp, esp_before + 16);
}

static void run_case(const char* name) {
    /* regs[0] lies below regs[1]: the inner record is regs[0]. */
    registration_t regs[2];
    unwind_value = 0x1234;
    if (same_word(name, "top")) {
        push_registration(&regs[0], (void*)unwind_handler);
        unwind_target = &regs[0];
        unwind_call();
        expect("calls", calls, 0);
        expect_return(0x1234);
        expect("head", chain_head(), (u32)&regs[0]);
        pop_registration(&regs[0]);
    } else if (same_word(name, "all")) {
        push_registration(&regs[1], (void*)unwind_handler);
        push_registration(&regs[0], (void*)unwind_handler);
        unwind_target = 0;
        unwind_call();
        expect("calls", calls, 2);
        expect("frame 0", seen_frame[0], (u32)&regs[0]);
        expect("frame 1", seen_frame[1], (u32)&regs[1]);
        for (int i = 0; i < 2; ++i) {
            expect("flags", seen_flags[i], 6);
            expect("code", seen_code[i], 0xC0000027);
        }
        expect_context();
        expect_return(0x1234);
        expect("head", chain_head(), 0xFFFFFFFF);
    } else if (same_word(name, "part")) {
        static exception_record_t record;
        record.code = 0xE0001234;
        record.flags = 1;
        push_registration(&regs[1], (void*)unwind_handler);
        push_registration(&regs[0], (void*)unwind_handler);
        unwind_target = &regs[1];
        unwind_record = &record;
        unwind_call();
        expect("calls", calls, 1);
        expect("frame", seen_frame[0], (u32)&regs[0]);
        expect("flags", seen_flags[0], 3);
        expect("code", seen_code[0], 0xE0001234);
        expect("own record", record.flags, 1);
        expect_context();
        expect_return(0x1234);
        expect("head", chain_head(), (u32)&regs[1]);
        pop_registration(&regs[1]);
    } else if (same_word(name, "misaligned")) {
        regs[0].next = (registration_t*)0xFFFFFFFF;
        regs[0].handler = (void*)unwind_handler;
        set_chain_head((u32)&regs[0] + 2);
        unwind_target = 0;
        unwind_call();
        put("misaligned: went on\n");
    } else if (same_word(name, "selflink") || same_word(name, "backward")) {
        /* A record that links to itself, or an outer one that links back
           down to the inner one. */
        regs[0].next = same_word(name, "selflink") ? &regs[0] : &regs[1];
        regs[1].next = &regs[0];
        regs[0].handler = regs[1].handler = (void*)unwind_handler;
        set_chain_head((u32)&regs[0]);
        unwind_target = 0;
        unwind_call();
        put("loop: went on\n");
    } else if (same_word(name, "disposition")) {
        disposition = 0;
        push_registration(&regs[0], (void*)unwind_handler);
        unwind_target = 0;
        unwind_call();
        put("disposition: went on\n");
    } else {
        put("unknown case\n");
        ExitProcess(2);
    }
}

void start(void) {
    const char* name = arguments_of(GetCommandLineA());
    run_case(name);
    finish(name);
}

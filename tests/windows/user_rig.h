// The rig of the window-manager tests: the headless Windows machine of the
// dispatcher tests (one 32-bit or 16-bit process, one running guest thread,
// a virtual clock) with
//   - host procedures: stubs of a test-only built-in module "**userrig"
//     whose rows run lambdas, so a window procedure, hook or callback the
//     test supplies is entered from the guest side, through the real
//     call_guest32 path, as a guest procedure would be;
//   - host calls: a row whose lambda runs on a cothread of the guest thread,
//     as an export handler does, called by a few bytes of guest code;
//   - guest threads with host bodies (32-bit): threads made by CreateThread
//     whose routine is a host procedure, run by the machine's scheduler
//     while the rig runs guest code;
//   - a recorder of delivered messages {thread, window, name, wParam,
//     lParam, depth} that prints both sequences when they differ;
//   - virtual-clock steps in emulated milliseconds.
// Screen pixel probes come once the machine composes its screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/windows/dispatch_rig.h"
#include "windows/core/internal_module.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/message_names.h"

namespace user_test {

using windows::api_export_t;

// One message as a window procedure received it.
struct delivered_t {
    uint32_t thread = 0;
    uint32_t window = 0;
    std::string name;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
    // 1 for a procedure the guest called directly; one more for each
    // procedure running when it was entered.
    int depth = 0;

    bool operator==(const delivered_t&) const = default;
};

inline std::string describe(const std::vector<delivered_t>& messages) {
    std::ostringstream out;
    for (const delivered_t& m : messages)
        out << "  thread " << std::hex << m.thread << " window " << m.window << " " << m.name << " "
            << m.wparam << " " << m.lparam << std::dec << " depth " << m.depth << "\n";
    return out.str();
}

class user_rig_t : public dispatch_test::dispatch_rig_t {
protected:
    // Host procedures (and host calls) the rig's module offers.
    static constexpr size_t host_slots = 16;
    // Guest code of call_from_guest, and where it stops.
    static constexpr uint32_t caller_code = code_address + 0x800;

    void SetUp() override {
        dispatch_rig_t::SetUp();
        if (HasFatalFailure()) return;
        // The rig's module after the table's rows; the row indexes stay
        // within a stub's 12 bits.
        module_index = rows.size();
        rows.push_back(api_export_t{"**userrig", 0, 0, windows::export_header_ordinal, nullptr, nullptr});
        for (size_t i = 0; i < host_slots; ++i) {
            names.push_back("__HostProcedure" + std::to_string(i));
            rows.push_back(api_export_t{names.back().c_str(), 0, 0, 0, nullptr, nullptr});
        }
        build_stubs();
        // The thread-start code of CreateThread's threads; the first thread
        // gets an id and a place in the scheduler's queues, as CreateThread
        // gives its threads.
        if (!sixteen) windows::build_internal_module(*process);
        thread->thread_id = process->next_identifier();
        machine->update_priority(windows::live_handle_t<windows::thread_t>(&machine->handles, thread_handle), true);
    }

    // Runs guest code as the run loop does, completing the thread switches
    // the scheduler asks for at the end of a slice, until EIP reaches `stop`
    // on the rig's first thread.
    bool run_threads_until(uint32_t stop, int slices = 256) {
        for (int i = 0; i < slices; ++i) {
            if (cpu().eip == stop && machine->running_thread.get() == thread) return true;
            run_slice();
            if (system->idle_request.exchange(system_t::idle_none) != system_t::idle_none)
                machine->complete_pending_switch();
        }
        return cpu().eip == stop && machine->running_thread.get() == thread;
    }

    // --- Host procedures ---

    // A stdcall procedure of `arguments` dwords that runs `body` with them;
    // its guest address. In a 16-bit process the arguments are words.
    uint32_t host_procedure(unsigned arguments, std::function<uint32_t(const std::vector<uint32_t>&)> body) {
        EXPECT_LT(next_slot, host_slots);
        const size_t index = module_index + 1 + next_slot++;
        attach(index, uint16_t(arguments), [this, arguments, body = std::move(body)] {
            std::vector<uint32_t> values;
            for (unsigned k = 1; k <= arguments; ++k)
                values.push_back(windows::stack_argument(*process, k));
            ++depth;
            const uint32_t result = body(values);
            --depth;
            return result;
        });
        return stub_of(index);
    }

    // A window procedure that records every message it receives, then
    // answers with `body` (0 when none).
    uint32_t recording_procedure(std::function<uint32_t(const delivered_t&)> body = {}) {
        return host_procedure(4, [this, body](const std::vector<uint32_t>& v) {
            const windows::thread_t* current = process->current_thread.get();
            delivered_t message{current ? current->thread_id : 0,
                                v[0],
                                std::string(windows::message_name(v[1])),
                                v[2],
                                v[3],
                                depth};
            delivered.push_back(message);
            return body ? body(message) : 0;
        });
    }

    // --- Host calls ---

    // Runs `body` as an export handler of the guest thread (on a cothread,
    // so it may call guest code) from a CALL in guest code; the guest's EAX
    // afterwards, or 0xDEADDEAD when the code did not come back.
    uint32_t call_from_guest(std::function<uint32_t()> body) {
        const size_t index = module_index + 1 + next_slot++;
        attach(index, 0, std::move(body));
        set_import(0, stub_of(index));
        // CALL [import slot 0]; JMP $.
        const uint8_t code[] = {0xFF,
                                0x15,
                                uint8_t(import_slots),
                                uint8_t(import_slots >> 8),
                                uint8_t(import_slots >> 16),
                                uint8_t(import_slots >> 24),
                                0xEB,
                                0xFE};
        cpu().write_linear(caller_code, code, sizeof code);
        cpu().eip = caller_code;
        cpu().update_dispatch();
        esp_before_call = cpu().regs[4];
        if (!run_threads_until(caller_code + 6)) return 0xDEADDEAD;
        return cpu().regs[0];
    }

    // --- Threads ---

    // A guest thread of the process whose routine is `body` (on a cothread
    // of that thread, so it may call guest code and wait); its result is the
    // thread's exit code. The thread's handle. Call from a host call.
    uint32_t start_host_thread(std::function<uint32_t(uint32_t parameter)> body, uint32_t parameter) {
        const uint32_t routine =
            host_procedure(1, [body = std::move(body)](const std::vector<uint32_t>& v) { return body(v[0]); });
        return CreateThread(*process, 0, 0x10000, routine, parameter, 0, 0);
    }

    // --- Messages ---

    void expect_delivered(const std::vector<delivered_t>& expected) {
        EXPECT_TRUE(delivered == expected) << "expected:\n"
                                           << describe(expected) << "delivered:\n"
                                           << describe(delivered);
    }

    // --- Time ---

    // Moves the virtual clock on by emulated milliseconds.
    void step_ms(uint64_t milliseconds) { host->advance(milliseconds * host->tick_frequency() / 1000); }

    size_t module_index = 0;
    size_t next_slot = 0;
    int depth = 0;
    uint32_t esp_before_call = 0;
    std::vector<delivered_t> delivered;
    std::deque<std::string> names;
};

} // namespace user_test

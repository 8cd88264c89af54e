// A machine for CPU tests: it records what the CPU reports (error texts,
// custom opcodes, halts, idle traps, divide overflows) and answers with values
// a test sets, so the CPU can be tested without the real machine.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "i386/i386.h"
#include "qel/exception.h"

namespace i386_test {

class recording_interface_t : public i386::i386_interface_t {
public:
    struct divide_call_t {
        bool is_signed;
        int width;
        uint64_t default_quotient;
    };

    // Texts passed to error(), formatted.
    std::vector<std::string> errors;
    // When set, error() throws the text as the machine's fatal error does.
    bool errors_throw = false;
    std::vector<uint16_t> custom_opcodes;
    // Runs inside custom_opcode (may throw, change registers...).
    std::function<void(uint16_t)> on_custom_opcode;
    int halts = 0;
    std::vector<uint16_t> idle_words;
    uint16_t idle_reply = 0; // 0: return the word unchanged
    std::vector<divide_call_t> divide_calls;
    bool saturate_divide = false;
    uint8_t next_vector = 0;
    int iret_count = 0;
    std::vector<std::string> log_names;
    // Handed out by create_memory_interface (ownership passes to the CPU).
    std::function<i386::i386_memory_interface_t*(uint64_t)> memory_factory;

    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return memory_factory ? memory_factory(size) : nullptr;
    }

    log_type_t* log_type(const char* name) override {
        log_names.emplace_back(name);
        auto& slot = logs[name];
        if (!slot) slot = std::make_unique<log_type_t>(name);
        return slot.get();
    }

    void error(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        qel::string_t text;
        text.vappendf(format, args);
        va_end(args);
        errors.push_back(text);
        if (errors_throw) throw qel::string_exception_t(text);
    }

    uint8_t acknowledge_interrupt() override { return next_vector; }
    void on_iret() override { ++iret_count; }
    void halt() override { ++halts; }

    void custom_opcode(uint16_t code) override {
        custom_opcodes.push_back(code);
        if (on_custom_opcode) on_custom_opcode(code);
    }

    uint16_t idle_trap(uint16_t word) override {
        idle_words.push_back(word);
        return idle_reply ? idle_reply : word;
    }

    int64_t divide_overflow(bool is_signed, int width, uint64_t default_quotient) override {
        divide_calls.push_back({is_signed, width, default_quotient});
        if (!saturate_divide) return int64_t(default_quotient);
        const uint64_t half = uint64_t(1) << (width - 1);
        return int64_t((is_signed ? 0 : 1) * half + (half - 1));
    }

private:
    std::map<std::string, std::unique_ptr<log_type_t>> logs;
};

} // namespace i386_test

// What the video output, the adapters and their BIOS use of the machine that
// builds them: its log channels and reports, its timer list, the host's clock
// and presentation, the configuration and the CPU the video ROM maps into.
//
// The machine sits above the video library: it builds the output and the
// adapter its video flags choose, and calls into them from its ports, DOS and
// mouse. The devices reach the machine only through this interface, which the
// machine implements (machine/system.cpp), so the video library names nothing
// of the machine's code and the two link one way. The configuration is the
// machine's plain description (machine/machine_config.h, which also holds the
// video flags); nothing of it is linked.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/machine_config.h"
#include "qel/string.h"

class os_interface_t;
struct log_type_t;

namespace i386 {
class i386_t;
} // namespace i386

class video_services_t {
public:
    // An entry of the machine's timer list (timers_t's ids: 0-254, FFh none).
    using timer_id_t = uint8_t;
    using timer_callback_t = std::function<void(timer_id_t id, uint64_t scheduled)>;
    static constexpr timer_id_t no_timer = 0xFF;

    video_services_t(os_interface_t& host, uint64_t tick_frequency, const machine_config_t& config,
                     i386::i386_t& cpu)
        : host(host), tick_frequency(tick_frequency), config(config), cpu(cpu) {}
    // Defined in video/output.cpp: the class's virtual table and type
    // information are the video library's, whichever library implements it.
    virtual ~video_services_t();
    video_services_t(const video_services_t&) = delete;
    video_services_t& operator=(const video_services_t&) = delete;

    // The machine's channel of that name, created at level 1 when missing.
    virtual log_type_t* get_log_type(const char* name) = 0;
    // Formatted, then printed through the host, as the machine prints.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The machine's fatal report (see system_t::fatal_error); does not return.
    [[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The machine's timer list, in host ticks (see timers_t).
    virtual timer_id_t add_timer(const char* name, timer_callback_t callback) = 0;
    virtual void arm_timer(timer_id_t id, uint64_t expiry, uint64_t period) = 0;
    virtual void remove_timer(timer_id_t id) = 0;
    virtual uint64_t timer_expiry(timer_id_t id) const = 0;

    // The host: its clock and the presentation of finished frames.
    os_interface_t& host;
    const uint64_t tick_frequency;
    const machine_config_t& config;
    // The machine's own CPU, into whose memory the video ROM is mapped.
    i386::i386_t& cpu;

protected:
    // The ready text of printf and fatal_error.
    virtual void print(const qel::string_t& text) = 0;
    [[noreturn]] virtual void fatal(const qel::string_t& text) = 0;
};

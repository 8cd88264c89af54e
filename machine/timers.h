// The machine's one list of timed events, in host ticks.
//
// Every device that needs time owns entries here, named by an 8-bit id: it
// adds an entry with a callback, arms it with an expiry and a period, and the
// run loop fires the due entries after every slice (and the custom-opcode
// router after every service). A callback receives the tick its event was
// scheduled for, not the tick it runs at, so a periodic device keeps an exact
// phase however late the loop comes round.
//
// The earliest armed entry is cached, so the check after a slice is one
// comparison when nothing is due. The list has no lock: it is used on the
// emulation thread only (and by the UI thread before that thread exists).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/component.h"

class os_interface_t;

struct timer_entry_t {
    uint64_t expiry = ~uint64_t(0); // all ones: disarmed
    uint64_t period = 0;            // added at each firing; 0: one-shot
    const char* name = nullptr;     // a literal, for diagnostics
    // (id, scheduled expiry); empty: the entry is free.
    std::function<void(uint8_t id, uint64_t scheduled)> callback;
};

class timers_t : public component_t {
public:
    using id_t = uint8_t;
    using callback_t = std::function<void(id_t id, uint64_t scheduled)>;
    static constexpr id_t none = 0xFF;
    static constexpr uint64_t disarmed = ~uint64_t(0);
    // ids 0-254: FFh means none.
    static constexpr size_t max_entries = 255;

    // The catch-up threshold is a quarter second of the host's ticks; the
    // catch-up message is printed through the host.
    timers_t(system_t* owner, os_interface_t& host);

    // Takes the lowest free entry (or a new one), disarmed. Throws
    // qel::string_exception_t when all 255 are in use.
    id_t add(const char* name, callback_t callback);
    // expiry; a period of all ones is stored as 0 (one-shot).
    void arm(id_t id, uint64_t expiry, uint64_t period);
    void disarm(id_t id) { arm(id, disarmed, 0); }
    // Frees the entry (its callback is destroyed); the id may be reused.
    void remove(id_t id);

    // Fires every due entry, in expiry order (ties: lowest id first), a
    // periodic entry once per period it is late; first moves all periodic
    // entries into the future when the earliest is a quarter second or more
    // late. True when anything fired.
    bool fire_due(uint64_t now);
    // The catch-up step of fire_due alone (when it applies).
    void catch_up_if_behind(uint64_t now);
    // Sets got_behind and moves every periodic entry to its first expiry at
    // or after now, keeping its phase. Prints the catch-up message once an
    // entry has fired (the machine runs), at most once per five seconds.
    void catch_up(uint64_t now);
    // Recomputes the cached earliest entry.
    void find_earliest();

    id_t earliest_id() const { return earliest_id_; }
    uint64_t earliest_expiry() const { return earliest_expiry_; }
    bool any_armed() const { return earliest_id_ != none; }
    uint64_t catch_up_threshold() const { return threshold; }
    const timer_entry_t& entry(id_t id) const { return entries.at(id); }
    size_t size() const { return entries.size(); }

    // Set by a catch-up; the interrupt controller reads and clears it.
    bool got_behind = false;

private:
    os_interface_t& host;
    id_t earliest_id_ = none;
    uint64_t earliest_expiry_ = disarmed;
    uint64_t threshold;
    uint64_t report_interval;
    bool has_fired = false;
    bool reported = false;
    uint64_t last_report = 0;
    std::vector<timer_entry_t> entries;
};

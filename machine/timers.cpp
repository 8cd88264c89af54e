// The timer list: adding, arming and removing entries, the cached earliest
// entry, and the firing loop with its catch-up after a host stall.
#include "machine/timers.h"

#include "host/os_interface.h"
#include "qel/exception.h"

timers_t::timers_t(system_t* owner, os_interface_t& host)
    : component_t(owner), host(host), threshold(host.tick_frequency() / 4),
      report_interval(host.tick_frequency() * 5) {
    // Room for every id up front: an entry's callback may add entries while it
    // runs, and the list never moves its entries.
    entries.reserve(max_entries);
}

timers_t::id_t timers_t::add(const char* name, callback_t callback) {
    size_t index = 0;
    while (index < entries.size() && entries[index].callback)
        ++index;
    if (index == entries.size()) {
        if (entries.size() >= max_entries) throw qel::string_exception_t("Out of timers adding \"%s\"", name);
        entries.emplace_back();
    }
    timer_entry_t& e = entries[index];
    e.expiry = disarmed;
    e.period = 0;
    e.name = name;
    e.callback = std::move(callback);
    return static_cast<id_t>(index);
}

void timers_t::arm(id_t id, uint64_t expiry, uint64_t period) {
    timer_entry_t& e = entries.at(id);
    e.expiry = expiry;
    e.period = period == disarmed ? 0 : period;
    if (expiry < earliest_expiry_) {
        earliest_id_ = id;
        earliest_expiry_ = expiry;
    } else {
        find_earliest();
    }
}

void timers_t::remove(id_t id) {
    timer_entry_t& e = entries.at(id);
    e.expiry = disarmed;
    e.period = 0;
    e.name = nullptr;
    e.callback = nullptr;
    if (id == earliest_id_) find_earliest();
}

void timers_t::find_earliest() {
    id_t best = none;
    uint64_t best_expiry = disarmed;
    // Strictly smaller only: equal expiries resolve to the lowest id.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].expiry < best_expiry) {
            best = static_cast<id_t>(i);
            best_expiry = entries[i].expiry;
        }
    }
    earliest_id_ = best;
    earliest_expiry_ = best_expiry;
}

void timers_t::catch_up(uint64_t now) {
    // Lateness before the first firing is the machine's start-up (loading
    // the program, opening the window), not a machine falling behind; a
    // machine that is behind for a while says so once every few seconds.
    if (has_fired && (!reported || now - last_report >= report_interval)) {
        host.print("%s", "Timers got behind; adjusting all into the future\n");
        reported = true;
        last_report = now;
    }
    got_behind = true;
    for (timer_entry_t& e : entries) {
        if (e.period == 0 || e.expiry == disarmed || e.expiry >= now) continue;
        // Whole periods, so the entry keeps its phase.
        const uint64_t missed = (now - e.expiry + e.period - 1) / e.period;
        e.expiry += missed * e.period;
    }
    find_earliest();
}

void timers_t::catch_up_if_behind(uint64_t now) {
    // The expiry must lie in the past: a future one would make the unsigned
    // difference enormous.
    if (earliest_id_ != none && earliest_expiry_ <= now && now - earliest_expiry_ >= threshold) catch_up(now);
}

bool timers_t::fire_due(uint64_t now) {
    catch_up_if_behind(now);
    bool fired = false;
    while (earliest_expiry_ <= now) {
        const id_t id = earliest_id_;
        timer_entry_t& e = entries[id];
        const uint64_t scheduled = e.expiry;
        e.expiry = e.period ? scheduled + e.period : disarmed;
        // A copy runs: the callback may remove its own entry (destroying the
        // stored function) or add others.
        const callback_t callback = e.callback;
        fired = true;
        has_fired = true;
        callback(id, scheduled);
        find_earliest();
    }
    return fired;
}

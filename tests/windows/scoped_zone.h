// TZ set for the duration of a scope, for this process and the programs it
// starts, then restored: the time services follow the host's zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class scoped_zone_t {
public:
    explicit scoped_zone_t(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~scoped_zone_t() {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    scoped_zone_t(const scoped_zone_t&) = delete;
    scoped_zone_t& operator=(const scoped_zone_t&) = delete;

private:
    std::optional<std::string> saved;
};

// The Windows machine of a test's system_t (osenv "win32"), reached the way
// the tests reached the machine they used to own: get(), ->, and reset(),
// which destroys it as the end of a run does (the system then has none).
#pragma once

#include "machine/system.h"
#include "windows/core/machine.h"

namespace windows_test {

class machine_ref_t {
public:
    machine_ref_t() = default;
    explicit machine_ref_t(system_t* system) : system_(system) {}

    windows::windows_t* get() const { return system_ ? windows::windows_of(*system_) : nullptr; }
    windows::windows_t* operator->() const { return get(); }
    windows::windows_t& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        if (system_) system_->release_windows();
        system_ = nullptr;
    }

private:
    system_t* system_ = nullptr;
};

} // namespace windows_test

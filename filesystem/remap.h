// One guest folder shown under another guest path.
#pragma once

#include "filesystem/filesystem.h"

// Forwards every operation to `target` with `prefix` put in front of each
// path. The target (usually the very mount table that holds the remap) must
// outlive it. A call that comes back into the same remap while it is
// forwarding fails at once, so a prefix under the remap's own mount point
// ends in "not found" instead of recursing.
class filesystem_remap_t : public filesystem_base_t {
public:
    filesystem_remap_t(filesystem_base_t* target, const qel::string_t& prefix);
    ~filesystem_remap_t() override;

    const char* name() override { return target->name(); }
    bool exists(const qel::string_t& path) override;
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override;
    bool remove(const qel::string_t& path) override;
    bool rename(const qel::string_t& new_path, const qel::string_t& existing_path) override;
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                   bool dos_names) override;
    bool is_directory(const qel::string_t& path) override;
    bool create_directory(const qel::string_t& path) override;
    bool remove_directory(const qel::string_t& path) override;

    filesystem_base_t* target;
    qel::string_t prefix;
    // Set while a call is being forwarded. The caller's lock (the mount
    // table's) serializes calls; the flag only breaks re-entry on one thread.
    bool busy = false;
};

/*
 * Forwards every operation to `target`, with `prefix` combined in front of each guest path. Each
 * call is guarded by the `busy` flag: forward runs the call only when this remap is not already
 * forwarding one, and otherwise returns the failure value it was given. busy_scope_t sets the flag
 * and clears it in its destructor, so the flag also drops when the target throws.
 */
#include "filesystem/remap.h"

#include "qel/vpath.h"

namespace {

// Marks the remap busy for one forwarded call; the flag drops again however
// the call ends.
class busy_scope_t {
public:
    explicit busy_scope_t(bool& flag_in) : flag(flag_in) { flag = true; }
    ~busy_scope_t() { flag = false; }

private:
    bool& flag;
};

} // namespace

filesystem_remap_t::filesystem_remap_t(filesystem_base_t* target_in, const qel::string_t& prefix_in)
    : target(target_in), prefix(prefix_in) {}

filesystem_remap_t::~filesystem_remap_t() = default;

// Runs one forwarded call unless the remap is already forwarding one.
template <typename R, typename F>
static R forward(bool& busy, R failure, F&& call) {
    // Re-entry does not reach the target; the caller simply gets `failure`, for example false or a
    // null file.
    if (busy) return failure;
    busy_scope_t scope(busy);
    // The target's result is returned unchanged, and the flag is cleared after the return value
    // has been built.
    return call();
}

bool filesystem_remap_t::exists(const qel::string_t& path) {
    return forward(busy, false, [&] { return target->exists(vpath_t::combine(prefix, path)); });
}

std::unique_ptr<qel::file_interface_t> filesystem_remap_t::open(const qel::string_t& path, int mode) {
    // A null file is the failure value for open.
    return forward(busy, std::unique_ptr<qel::file_interface_t>(),
                   [&] { return target->open(vpath_t::combine(prefix, path), mode); });
}

bool filesystem_remap_t::remove(const qel::string_t& path) {
    return forward(busy, false, [&] { return target->remove(vpath_t::combine(prefix, path)); });
}

bool filesystem_remap_t::rename(const qel::string_t& new_path, const qel::string_t& existing_path) {
    return forward(busy, false, [&] {
        // Both paths get the prefix, and the target receives them in the same new-then-existing
        // order.
        return target->rename(vpath_t::combine(prefix, new_path), vpath_t::combine(prefix, existing_path));
    });
}

void filesystem_remap_t::enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                                   bool dos_names) {
    // enumerate returns nothing, so it keeps the guard by hand; on re-entry `list` is left as it
    // was.
    if (busy) return;
    busy_scope_t scope(busy);
    target->enumerate(vpath_t::combine(prefix, pattern), list, dos_names);
}

bool filesystem_remap_t::is_directory(const qel::string_t& path) {
    return forward(busy, false, [&] { return target->is_directory(vpath_t::combine(prefix, path)); });
}

bool filesystem_remap_t::create_directory(const qel::string_t& path) {
    return forward(busy, false, [&] { return target->create_directory(vpath_t::combine(prefix, path)); });
}

bool filesystem_remap_t::remove_directory(const qel::string_t& path) {
    return forward(busy, false, [&] { return target->remove_directory(vpath_t::combine(prefix, path)); });
}

#include "windows/core/handles.h"

#include <algorithm>
#include <array>

#include "windows/core/objects.h"

namespace windows {

// --- handle_base_t ----------------------------------------------------------

handle_base_t::handle_base_t(handle_table_t* table, uint8_t type, uint8_t category)
    : owner(table), type(type), category(category), serial(table ? table->next_serial++ : 0) {}

handle_base_t::~handle_base_t() = default;

void handle_base_t::describe(qel::string_t& out, uint32_t value) const {
    out.append_hex(value);
    out += "h[Unknown]";
}

void handle_base_t::on_close() {}

void handle_base_t::pin() {
    if (pins >= 0) ++pins;
}

void handle_base_t::unpin() {
    if (pins < 1) return;
    if (--pins > 0) return;
    if (owner)
        owner->finish_close(this, handle);
    else {
        pins = pins_closing;
        on_close();
        pins = 0;
    }
}

void handle_base_t::unreference() {
    if (references == 0) return;
    if (--references == 0 && pins == 0 && owner) owner->release(handle);
}

syncobj_t::~syncobj_t() = default;

// --- handle_table_t ---------------------------------------------------------

handle_table_t::handle_table_t() {
    // In one range: a machine per fuzzer input builds this table each time.
    static const std::array<uint32_t, slot_count> all_slots = [] {
        std::array<uint32_t, slot_count> slots{};
        for (uint32_t slot = 0; slot < slot_count; ++slot)
            slots[slot] = slot;
        return slots;
    }();
    free_slots.assign(all_slots.begin(), all_slots.end());
}

handle_table_t::~handle_table_t() {
    close_all();
    drop_well_known();
    stock_objects.clear();
    pending_releases.clear();
    names.clear();
    // What is left no slot holds (close_all released everything else). Taken
    // out one at a time so that a destructor's releases never find an object
    // that is being destroyed.
    while (!objects.empty()) {
        std::unique_ptr<handle_base_t> object = std::move(objects.front());
        objects.erase(objects.begin());
        object.reset();
    }
    free_slots.clear();
}

uint32_t handle_table_t::allocate(std::unique_ptr<handle_base_t> object, const qel::wstring_t* name) {
    if (!object) return 0;
    if (free_slots.empty()) {
        // The table is full: the object never becomes reachable, so it dies here.
        object.reset();
        return 0;
    }
    uint32_t slot = free_slots.front();
    free_slots.pop_front();
    uint32_t value = value_of(slot, current_tag);
    handle_base_t* raw = object.get();
    objects.push_back(std::move(object));
    slots[slot] = slot_t{raw, current_tag, 1, static_cast<uint16_t>(name ? flag_named : 0)};
    if (name) names[*name] = value;
    raw->handle = value;
    return value;
}

bool handle_table_t::close(uint32_t value, uint8_t type) {
    int32_t index = slot_of(value);
    if (index < 0) return false;
    slot_t& slot = slots[index];
    handle_base_t* object = slot.object;
    if (!object || (type != 0 && type != object->type) || slot.tag != current_tag) return false;
    // Every open handle of the slot has been closed already: a second close of
    // the same value must not take the pin of another handle (a duplicate).
    if (slot.open_count == 0) return false;
    --slot.open_count;
    if (object->pins < 1) return true;
    if (--object->pins > 0) return true;
    finish_close(object, value);
    return true;
}

void handle_table_t::finish_close(handle_base_t* object, uint32_t value) {
    object->pins = pins_closing;
    object->on_close();
    object->pins = 0;
    if (object->references == 0) release(value);
}

uint32_t handle_table_t::duplicate(uint32_t value) {
    int32_t index = slot_of(value);
    if (index < 0 || !slots[index].object || free_slots.empty()) return 0;
    handle_base_t* object = slots[index].object;
    uint32_t slot = free_slots.front();
    free_slots.pop_front();
    slots[slot] = slot_t{object, current_tag, 1, flag_aliased};
    slots[index].flags |= flag_aliased;
    object->pin();
    return value_of(slot, current_tag);
}

void handle_table_t::release(uint32_t value) {
    bool draining = !pending_releases.empty();
    pending_releases.push_back(value);
    if (!draining) drain_releases();
}

void handle_table_t::drain_releases() {
    // The front entry stays queued while its object is destroyed, so that a
    // release made by the destructor is only appended and handled after it.
    while (!pending_releases.empty()) {
        if (handle_base_t* object = free_slot(pending_releases.front())) {
            // No reference dropped during the destruction may release it again.
            ++object->references;
            for (size_t i = objects.size(); i-- > 0;) {
                if (objects[i].get() == object) {
                    std::unique_ptr<handle_base_t> owned = std::move(objects[i]);
                    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
                    owned.reset();
                    break;
                }
            }
        }
        pending_releases.pop_front();
    }
}

handle_base_t* handle_table_t::free_slot(uint32_t value) {
    int32_t index = slot_of(value);
    if (index < 0) return nullptr;
    handle_base_t* object = slots[index].object;
    if (!object) return nullptr;
    auto free_one = [this](uint32_t slot) {
        uint16_t flags = slots[slot].flags;
        slots[slot].object = nullptr;
        slots[slot].flags = 0;
        free_slots.push_back(slot);
        if (flags & flag_named) {
            for (auto it = names.begin(); it != names.end(); ++it) {
                if (slot_of(it->second) == static_cast<int32_t>(slot)) {
                    names.erase(it);
                    break;
                }
            }
        }
        return flags;
    };
    if (free_one(static_cast<uint32_t>(index)) & flag_aliased) {
        for (uint32_t slot = 0; slot < slot_count; ++slot) {
            if (slots[slot].object == object) {
                slots[slot].flags &= static_cast<uint16_t>(~flag_aliased);
                free_one(slot);
            }
        }
    }
    return object;
}

void handle_table_t::release_process_handles(uint32_t process_id) {
    // Releases made from here on must complete before this returns, even when
    // a drain is already running (a process object's destructor calls this).
    std::deque<uint32_t> saved = std::move(pending_releases);
    pending_releases.clear();

    uint32_t tag = process_id << 20;
    struct collected_t {
        uint32_t slot;
        uint32_t serial;
    };
    std::vector<collected_t> collected;
    for (uint32_t slot = 0; slot < slot_count; ++slot) {
        if (slots[slot].object && (process_id == 0 || slots[slot].tag == tag))
            collected.push_back({slot, slots[slot].object->serial});
    }
    // Newest object first; the slots of one object in ascending order.
    std::sort(collected.begin(), collected.end(), [](const collected_t& a, const collected_t& b) {
        return a.serial != b.serial ? a.serial > b.serial : a.slot < b.slot;
    });

    for (const collected_t& entry : collected) {
        slot_t& slot = slots[entry.slot];
        while (slot.open_count != 0) {
            --slot.open_count;
            handle_base_t* object = slot.object;
            if (object && object->pins > 0 && --object->pins == 0)
                finish_close(object, value_of(entry.slot, slot.tag));
        }
    }

    // COM objects still pinned (a program that never released them) link to
    // one another: each drops its links now, as when its last pin goes,
    // before any of them is destroyed, so that no destructor lets go of an
    // object destroyed before it.
    std::vector<handle_base_t*> pinned;
    for (const std::unique_ptr<handle_base_t>& owned : objects) {
        handle_base_t* object = owned.get();
        if (process_id != 0 && (object->handle >> 20) != process_id) continue;
        if (object->category == handle_category::com && object->pins > 0) pinned.push_back(object);
    }
    for (handle_base_t* object : pinned) {
        object->pins = pins_closing;
        object->on_close();
        object->pins = 0;
    }

    // Whatever is still registered for the process goes now, references or
    // not: the process is gone and nothing of it may outlive it.
    size_t i = objects.size();
    while (i > 0) {
        --i;
        handle_base_t* object = objects[i].get();
        if (process_id != 0 && (object->handle >> 20) != process_id) continue;
        uint32_t value = 0;
        int32_t own = slot_of(object->handle);
        if (own >= 0 && slots[own].object == object) {
            value = object->handle;
        } else {
            for (uint32_t slot = 0; slot < slot_count; ++slot) {
                if (slots[slot].object == object) {
                    value = value_of(slot, slots[slot].tag);
                    break;
                }
            }
        }
        // An object that no slot holds stays owned by the table (which
        // destroys it with itself) rather than being dropped unowned.
        if (value == 0) continue;
        object->pins = 0;
        object->references = 0;
        const uint32_t serial_before = next_serial;
        release(value);
        // The release took this object out, and perhaps with it others, only
        // ever from the list: those above it were looked at already and none
        // of them became releasable, and those below it moved down at most,
        // so the walk goes on below. An object made meanwhile (a destructor
        // may register one) is at the end: the walk starts there again.
        // Restarting after every release made ending a process with many
        // objects quadratic in them.
        i = next_serial == serial_before ? std::min(i, objects.size()) : objects.size();
    }

    pending_releases = std::move(saved);
}

void handle_table_t::drop_well_known() {
    desktop_window.reset();
    screen_bitmap.reset();
    desktop_thread.reset();
    idle_thread.reset();
    caption_font.reset();
    menu_font.reset();
}

void handle_table_t::close_all() {
    for (auto& stock : stock_objects) {
        if (stock) stock.base()->pins = 0;
    }
    for (handle_base_t* object : {desktop_window.base(), screen_bitmap.base(), desktop_thread.base(),
                                  idle_thread.base(), caption_font.base(), menu_font.base()}) {
        if (object) object->pins = 0;
    }
    stock_objects.clear();
    drop_well_known();

    // The ids rather than references: releasing one process's handles may
    // destroy another process object, and a reference held here would then
    // dangle.
    struct process_entry_t {
        uint32_t serial;
        uint32_t id;
    };
    std::vector<process_entry_t> processes;
    for (const slot_t& slot : slots) {
        if (slot.object && slot.object->type == handle_type::process)
            processes.push_back({slot.object->serial, static_cast<process_t*>(slot.object)->process_id});
    }
    std::sort(processes.begin(), processes.end(),
              [](const process_entry_t& a, const process_entry_t& b) { return a.serial > b.serial; });
    for (const process_entry_t& process : processes)
        release_process_handles(process.id);
    release_process_handles(0);
}

uint32_t handle_table_t::find_name(const qel::wstring_t& name) const {
    auto it = names.find(name);
    return it == names.end() ? 0 : it->second;
}

} // namespace windows

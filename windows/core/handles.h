// Handle objects and the one handle table of a Windows machine.
//
// Every object a guest can name by a handle (processes, threads, files,
// events, heaps, windows, GDI and DirectX objects...) derives from
// handle_base_t and is registered in the machine's handle_table_t, which owns
// it. Two counts keep an object alive:
//   - pins: the guest's view (open handles, selections). When they reach 0 the
//     object's on_close hook runs (with pins held at 80000000h meanwhile).
//   - references: host code holding a live_handle_t.
// When both are 0 the handle is queued for release and the table destroys the
// object. Releases go through a queue so that a destructor may release further
// handles: those are destroyed after it by the same drain, never recursively.
//
// Handle values are 0C00h + 4 x slot + tag, tag = process id << 20. Lookups
// use only the low 16 bits of a value (the process tag and the two low bits
// are ignored); only close() compares the tag with the current process's.
//
// Everything here runs on the emulation thread; there are no locks.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel/string.h"

namespace windows {

class handle_table_t;
class thread_t;
class wnd_t;
class bitmap_t;
class font_t;

// Type ids of the handle classes (the type byte of a handle object).
namespace handle_type {
inline constexpr uint8_t any = 0x00;
inline constexpr uint8_t resource = 0x01;
inline constexpr uint8_t process = 0x02;
inline constexpr uint8_t thread = 0x03;
inline constexpr uint8_t file = 0x04;
inline constexpr uint8_t mutex = 0x05;
inline constexpr uint8_t event = 0x06;
inline constexpr uint8_t mapping = 0x07;
inline constexpr uint8_t filefind = 0x08;
inline constexpr uint8_t regkey = 0x09;
inline constexpr uint8_t heap = 0x0A;
inline constexpr uint8_t windowclass = 0x0C;
inline constexpr uint8_t wnd = 0x0D;
inline constexpr uint8_t menu = 0x0E;
inline constexpr uint8_t acceltable = 0x0F;
inline constexpr uint8_t hook = 0x10;
inline constexpr uint8_t windowposlist = 0x11;
inline constexpr uint8_t dc = 0x12;
inline constexpr uint8_t imagelist = 0x13;
inline constexpr uint8_t gdirgn = 0x14;
inline constexpr uint8_t palette = 0x15;
inline constexpr uint8_t font = 0x16;
inline constexpr uint8_t brush = 0x17;
inline constexpr uint8_t pen = 0x18;
inline constexpr uint8_t bitmap = 0x19;
inline constexpr uint8_t icon = 0x1A;
inline constexpr uint8_t waveout = 0x1B;
inline constexpr uint8_t directsound = 0x1C;
inline constexpr uint8_t ds_buffer = 0x1D;
inline constexpr uint8_t directdraw = 0x1E;
inline constexpr uint8_t dd_surface = 0x1F;
inline constexpr uint8_t dd_palette = 0x20;
inline constexpr uint8_t dd_clipper = 0x21;
inline constexpr uint8_t direct3d = 0x22;
inline constexpr uint8_t d3_device = 0x23;
inline constexpr uint8_t d3_vertexbuf = 0x24;
inline constexpr uint8_t d3_viewport = 0x25;
inline constexpr uint8_t d3_execbuffer = 0x26;
inline constexpr uint8_t d3_material = 0x27;
inline constexpr uint8_t directinput = 0x28;
inline constexpr uint8_t di_device = 0x29;
inline constexpr uint8_t directmusic = 0x2A;
inline constexpr uint8_t dm_buffer = 0x2B;
inline constexpr uint8_t dm_collection = 0x2C;
inline constexpr uint8_t dm_instrument = 0x2D;
inline constexpr uint8_t dm_loader = 0x2E;
inline constexpr uint8_t dm_port = 0x2F;
inline constexpr uint8_t ref_clock = 0x30;
inline constexpr uint8_t directplay = 0x31;
inline constexpr uint8_t dp_lobby = 0x32;
} // namespace handle_type

// Categories (the category byte): what family of base class an object has.
namespace handle_category {
inline constexpr uint8_t other = 0;
inline constexpr uint8_t waitable = 1; // syncobj_t
inline constexpr uint8_t gdi = 2;      // gdiobj_t
inline constexpr uint8_t com = 4;      // comobj_t
} // namespace handle_category

// Pins of an object whose close hook is running, and of the well-known
// objects that live until the machine shuts down.
inline constexpr int32_t pins_closing = INT32_MIN;

// The polymorphic header of every handle object.
//
// A handle class declares, for typed lookups through live_handle_t:
//   static constexpr uint8_t type_id = handle_type::...;
//   static constexpr uint8_t category_id = handle_category::...;
// and constructs its header with handle_base_t (table, type_id, category_id).
// A class with type_id 0 (a base class) matches every object of its
// category_id, or every object when that is 0 too.
class handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::any;
    static constexpr uint8_t category_id = handle_category::other;

    // pins 1 (the creation pin, which becomes the pin of the handle that
    // allocate gives), references 0, the table's next serial, handle 0.
    handle_base_t(handle_table_t* table, uint8_t type, uint8_t category);
    virtual ~handle_base_t();
    handle_base_t(const handle_base_t&) = delete;
    handle_base_t& operator=(const handle_base_t&) = delete;

    // Appends the trace text for handle value `value` to `out`; the base
    // writes "c04h[Unknown]" for 0C04h.
    virtual void describe(qel::string_t& out, uint32_t value) const;
    // Runs when the pins reach 0 (pins read 80000000h meanwhile).
    virtual void on_close();

    // One more pin, unless the pins are negative (closing or permanent).
    void pin();
    // One pin less: at 0 the close hook runs, and the handle is released when
    // no host reference holds the object. Objects with pins below 1 are left
    // alone.
    void unpin();
    // One host reference less (live_handle_t::reset): at 0 references with
    // 0 pins the handle is released.
    void unreference();

    // Does this object match the type and category ids of class T?
    template <class T>
    bool is_a() const {
        if constexpr (T::type_id != handle_type::any)
            return type == T::type_id;
        else if constexpr (T::category_id != handle_category::other)
            return category == T::category_id;
        else
            return true;
    }

    handle_table_t* owner;
    uint8_t type;
    uint8_t category;
    // Host holders (live_handle_t). 32 bits: a count that could wrap would
    // release an object that is still held.
    uint32_t references = 0;
    int32_t pins = 1;
    uint32_t serial;
    uint32_t handle = 0;
};

// A counted host reference to a handle object: {handle value, object}. The
// handle value may be kept even when the lookup found no object. Holding one
// keeps the object from being destroyed; dropping the last reference of an
// object without pins releases it.
//
// The object is held as its header so that a reference to a class that is
// only declared (a window, a thread) can be a member anywhere; get() needs the
// class complete.
template <class T>
class live_handle_t {
public:
    live_handle_t() = default;
    // The object of `value` when the slot is occupied by an object of T's
    // type; no tag check. The handle value is kept either way.
    live_handle_t(const handle_table_t* table, uint32_t value);
    // A reference to a registered object (or none for null).
    explicit live_handle_t(T* object);
    live_handle_t(const live_handle_t& other) : handle(other.handle), object_(other.object_) {
        add_reference();
    }
    live_handle_t(live_handle_t&& other) noexcept : handle(other.handle), object_(other.object_) {
        other.handle = 0;
        other.object_ = nullptr;
    }
    // From a reference to a derived class.
    template <class U>
    requires(!std::is_same_v<U, T>) live_handle_t(const live_handle_t<U>& other)
        : handle(other.handle), object_(other.base()) {
        static_assert(std::is_base_of_v<T, U>);
        add_reference();
    }
    ~live_handle_t() { reset(); }

    live_handle_t& operator=(const live_handle_t& other) { return copy_assign(other); }
    live_handle_t& operator=(live_handle_t&& other) noexcept { return move_assign(other); }

    // The reference is added before the old one drops, so assigning a
    // reference to itself or to the same object never releases it.
    live_handle_t& copy_assign(const live_handle_t& other);
    live_handle_t& move_assign(live_handle_t& other);
    // The same lookup as the constructor, then the old reference drops.
    void assign_handle(const handle_table_t* table, uint32_t value);
    // Drops the reference (releasing an object without pins whose last
    // reference this was); handle and object become 0.
    void reset();

    T* get() const { return static_cast<T*>(object_); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return object_ != nullptr; }
    handle_base_t* base() const { return object_; }

    uint32_t handle = 0;

protected:
    void add_reference() {
        if (object_) ++object_->references;
    }
    handle_base_t* object_ = nullptr;

    template <class U>
    friend class live_handle_t;
};

// A reference that also holds one pin (a device context's selected objects,
// members of events and windows). Dropping it unpins, so the object closes
// when nothing else pins it.
template <class T>
class handle_allocation_t : public live_handle_t<T> {
public:
    handle_allocation_t() = default;
    handle_allocation_t(const handle_allocation_t&) = delete;
    handle_allocation_t& operator=(const handle_allocation_t&) = delete;
    virtual ~handle_allocation_t();

    // Holds `other`'s object (pinned) in place of the current one, which is
    // unpinned; the old object stays referenced until the new one is pinned.
    void assign(const live_handle_t<T>& other);
    // Drops the reference only (the pin stays with the object) and empties
    // the member.
    void drop_reference() { live_handle_t<T>::reset(); }
};

// Removes from `list` the first entry that refers to the same object as
// `reference` (dropping that entry's reference) and returns `reference`,
// moved out of the argument.
template <class T>
live_handle_t<T> extract_reference(std::vector<live_handle_t<T>>& list, live_handle_t<T>& reference);

// A waitable object. The scheduler tests is_signalled (no side effects) and
// calls try_acquire for a waiting thread, which takes the object when it can.
class syncobj_t : public handle_base_t {
public:
    static constexpr uint8_t category_id = handle_category::waitable;

    syncobj_t(handle_table_t* table, uint8_t type) : handle_base_t(table, type, handle_category::waitable) {}
    ~syncobj_t() override;

    virtual bool is_signalled() const = 0;
    // Consumes the thread reference; true when the object was taken.
    virtual bool try_acquire(live_handle_t<thread_t> thread) = 0;

    std::vector<live_handle_t<thread_t>> waiters;
};

// The machine's handle table: 4096 slots, the objects it owns, the name map
// and the release queue.
class handle_table_t {
public:
    static constexpr uint32_t slot_count = 4096;
    static constexpr uint32_t first_value = 0xC00;
    // Slot flags.
    static constexpr uint16_t flag_aliased = 1;
    static constexpr uint16_t flag_named = 2;

    struct slot_t {
        handle_base_t* object = nullptr;
        uint32_t tag = 0;
        uint16_t open_count = 0;
        uint16_t flags = 0;
    };

    handle_table_t();
    ~handle_table_t();
    handle_table_t(const handle_table_t&) = delete;
    handle_table_t& operator=(const handle_table_t&) = delete;

    // Slot number of a handle value (by its low 16 bits), or -1 when the value
    // names no slot.
    static int32_t slot_of(uint32_t value) {
        uint32_t index = ((value & 0xFFFF) - first_value) >> 2;
        return index < slot_count ? static_cast<int32_t>(index) : -1;
    }
    // The value of slot `slot` under tag `tag`.
    static uint32_t value_of(uint32_t slot, uint32_t tag) { return first_value + 4 * slot + tag; }

    // The object in the slot that `value` names, or null. No type or tag check.
    handle_base_t* lookup(uint32_t value) const {
        uint32_t index = ((value & 0xFFFF) - first_value) >> 2;
        return index < slot_count ? slots[index].object : nullptr;
    }
    // The object when it matches class T's type (or category), else null.
    template <class T>
    T* find(uint32_t value) const {
        handle_base_t* object = lookup(value);
        return object && object->is_a<T>() ? static_cast<T*>(object) : nullptr;
    }

    // Registers a new object: the next free slot, the current tag, open count
    // 1, and the name (UTF-16, exact comparison) pointed at the new handle when
    // given. The constructor's pin becomes this handle's pin. Returns the
    // handle value, or 0 when all 4096 slots are in use: the object is then
    // destroyed at once, and a creating API answers with its failure value and
    // last error 8 (not enough memory).
    uint32_t allocate(std::unique_ptr<handle_base_t> object, const qel::wstring_t* name = nullptr);
    // Closes a handle of the current process: false when the value names no
    // occupied slot, `type` is non-zero and differs from the object's type, the
    // slot's tag is not the current tag, or the slot has no open handle left
    // (so closing a value twice never drops a pin that a duplicate holds).
    // Otherwise one pin is dropped (see handle_base_t::unpin).
    bool close(uint32_t value, uint8_t type = 0);
    // A second handle of the same object for the current process (one more
    // pin unless the pins are negative); 0 when the value names no occupied
    // slot or no slot is free.
    uint32_t duplicate(uint32_t value);
    // Queues the handle for release; the first release drains the queue,
    // destroying each object after freeing its slots.
    void release(uint32_t value);
    // Frees the slot of `value`, its name entry and, for an aliased object,
    // every other slot that holds it (ascending). Returns the object, or null
    // when the value names no occupied slot.
    handle_base_t* free_slot(uint32_t value);
    // Closes and releases every handle of process `process_id` (0: all
    // processes), newest object first; releases complete at once even when
    // called from a destructor inside a running drain.
    void release_process_handles(uint32_t process_id);
    // Machine shutdown: unpins the stock and well-known objects, then releases
    // the handles of every process (newest first) and finally of all.
    void close_all();

    // The handle value that `name` was last registered under, or 0.
    uint32_t find_name(const qel::wstring_t& name) const;

    // Current process id << 20.
    uint32_t current_tag = 0;
    uint32_t next_serial = 0;
    std::deque<uint32_t> free_slots;
    std::vector<std::unique_ptr<handle_base_t>> objects;
    std::map<qel::wstring_t, uint32_t> names;
    std::deque<uint32_t> pending_releases;
    std::array<slot_t, slot_count> slots{};
    // Stock GDI objects by stock number.
    std::vector<live_handle_t<handle_base_t>> stock_objects;
    // The six well-known objects, pinned permanently (pins 80000000h) by
    // their creators through keep_permanently.
    live_handle_t<wnd_t> desktop_window;
    live_handle_t<bitmap_t> screen_bitmap;
    live_handle_t<thread_t> desktop_thread;
    live_handle_t<thread_t> idle_thread;
    live_handle_t<font_t> caption_font;
    live_handle_t<font_t> menu_font;

    // Stores a well-known or stock reference and pins its object for good.
    template <class T>
    void keep_permanently(live_handle_t<T>& member, live_handle_t<T> reference) {
        if (reference) reference.base()->pins = pins_closing;
        member = std::move(reference);
    }

private:
    // Runs the close hook of an object whose pins just reached 0 and releases
    // `value` when no reference holds the object.
    void finish_close(handle_base_t* object, uint32_t value);
    void drain_releases();
    void drop_well_known();
    friend class handle_base_t;
};

// --- Template members ---------------------------------------------------------

template <class T>
live_handle_t<T>::live_handle_t(const handle_table_t* table, uint32_t value) : handle(value) {
    if (table) {
        handle_base_t* object = table->lookup(value);
        if (object && object->is_a<T>()) {
            object_ = object;
            ++object_->references;
        }
    }
}

template <class T>
live_handle_t<T>::live_handle_t(T* object) : handle(object ? object->handle : 0), object_(object) {
    add_reference();
}

template <class T>
live_handle_t<T>& live_handle_t<T>::copy_assign(const live_handle_t& other) {
    handle_base_t* old = object_;
    handle = other.handle;
    object_ = other.object_;
    add_reference();
    if (old) old->unreference();
    return *this;
}

template <class T>
live_handle_t<T>& live_handle_t<T>::move_assign(live_handle_t& other) {
    if (&other == this) return *this;
    handle_base_t* old = object_;
    handle = other.handle;
    object_ = other.object_;
    other.handle = 0;
    other.object_ = nullptr;
    if (old) old->unreference();
    return *this;
}

template <class T>
void live_handle_t<T>::assign_handle(const handle_table_t* table, uint32_t value) {
    live_handle_t found(table, value);
    move_assign(found);
}

template <class T>
void live_handle_t<T>::reset() {
    handle_base_t* object = object_;
    handle = 0;
    object_ = nullptr;
    if (object) object->unreference();
}

template <class T>
handle_allocation_t<T>::~handle_allocation_t() {
    if (handle_base_t* object = this->object_) object->unpin();
    this->reset();
}

template <class T>
void handle_allocation_t<T>::assign(const live_handle_t<T>& other) {
    live_handle_t<T> old(*this);
    live_handle_t<T>::copy_assign(other);
    if (handle_base_t* object = this->object_) object->pin();
    if (handle_base_t* object = old.base()) object->unpin();
}

template <class T>
live_handle_t<T> extract_reference(std::vector<live_handle_t<T>>& list, live_handle_t<T>& reference) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->base() == reference.base()) {
            list.erase(it);
            break;
        }
    }
    return std::move(reference);
}

} // namespace windows

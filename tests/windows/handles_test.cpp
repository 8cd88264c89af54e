// The handle table: slot order, lookups, closing, duplicates, references and
// pins, the release queue, process handles and shutdown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "windows/core/handles.h"

namespace {

using windows::handle_base_t;
using windows::handle_table_t;
using windows::live_handle_t;

// An object that records its close hook and its destruction, and can release
// further handles from its destructor.
class probe_t : public handle_base_t {
public:
    // These ids go to handle_base_t and are compared by typed closes and lookups. Because the
    // probe carries the event type, a close or lookup made with other_t's type id misses it.
    static constexpr uint8_t type_id = windows::handle_type::event;
    static constexpr uint8_t category_id = windows::handle_category::other;

    // Every record pushed into events is prefixed or suffixed with name, so the tests can tell
    // which object a close or destruction belongs to.
    probe_t(handle_table_t* table, std::vector<std::string>* events, std::string name)
        : handle_base_t(table, type_id, category_id), events(events), name(std::move(name)) {}
    // The "~name" record comes before any queued releases. The tests expect the objects released
    // here to be destroyed only after this destructor returns, so their records follow "~name
    // end".
    ~probe_t() override {
        if (events) events->push_back("~" + name);
        for (uint32_t value : release_on_destroy)
            owner->release(value);
        // The "end" marker is written only when something was released, so probes without releases
        // record just "~name".
        if (events && !release_on_destroy.empty()) events->push_back("~" + name + " end");
        // Registers a new object while destruction is under way. It takes the table's current tag,
        // so release_process_handles sees it as one more object of the same process.
        if (!create_on_destroy.empty())
            owner->allocate(std::make_unique<probe_t>(owner, events, create_on_destroy));
    }
    // The hook counts its runs and records pins at that moment. The tests use this to check that
    // it runs once and sees pins_closing.
    void on_close() override {
        ++closes;
        pins_seen_in_close = pins;
        if (events) events->push_back("close " + name);
    }

    std::vector<std::string>* events;
    std::string name;
    int closes = 0;
    int32_t pins_seen_in_close = 0;
    // Handle values released through the owner, in this order, from the destructor.
    std::vector<uint32_t> release_on_destroy;
    // Registers a probe of this name (with the table's current tag) from the destructor.
    std::string create_on_destroy;
};

// A second class, for type mismatches.
class other_t : public handle_base_t {
public:
    // The regkey type differs from the probe's event type, so a live_handle_t<other_t> built on a
    // probe's value comes out empty.
    static constexpr uint8_t type_id = windows::handle_type::regkey;
    static constexpr uint8_t category_id = windows::handle_category::other;
    explicit other_t(handle_table_t* table) : handle_base_t(table, type_id, category_id) {}
};

// An object whose destructor ends process 1, as a process object's does.
class ender_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = windows::handle_type::mapping;
    static constexpr uint8_t category_id = windows::handle_category::other;
    ender_t(handle_table_t* table, std::vector<std::string>* events)
        : handle_base_t(table, type_id, category_id), events(events) {}
    // Ends process 1 from inside a destructor. The tests expect all of that process's handles to
    // be closed and destroyed before "ender end" is recorded, not deferred until later.
    ~ender_t() override {
        events->push_back("ender");
        owner->release_process_handles(1);
        events->push_back("ender end");
    }
    std::vector<std::string>* events;
};

class HandleTable : public ::testing::Test {
protected:
    // Before the table: the objects the table destroys at the end note it here.
    std::vector<std::string> events;
    handle_table_t table;

    // Registers a probe and returns its handle; the object through `object`.
    uint32_t add(const std::string& name, probe_t** object = nullptr, const qel::wstring_t* label = nullptr) {
        // The probe writes into the fixture's events, which outlive the table.
        auto probe = std::make_unique<probe_t>(&table, &events, name);
        // The raw pointer is taken before ownership moves to the table. It stays usable only while
        // the table still holds the object.
        if (object) *object = probe.get();
        // Returns 0 and destroys the probe when all 4096 slots are taken.
        return table.allocate(std::move(probe), label);
    }
};

// Values are 0xC00 + 4 × slot. A freed slot comes back only after every slot has been used once,
// and freed slots return in release order: 0xC04 first, then 0xC00.
TEST_F(HandleTable, FirstSlotsInOrderAndFreedSlotsOnlyAfterTheLast) {
    EXPECT_EQ(add("a"), 0xC00u);
    EXPECT_EQ(add("b"), 0xC04u);
    EXPECT_EQ(add("c"), 0xC08u);
    table.release(0xC04);
    table.release(0xC00);
    EXPECT_EQ(add("d"), 0xC0Cu);
    EXPECT_EQ(add("e"), 0xC10u);
    // Slots 5 to 4095 come next; the last of them has the highest value.
    uint32_t last = 0;
    // Adds 4091 fillers, taking slots 5 through 4095.
    for (uint32_t slot = 5; slot < 4096; ++slot)
        last = add("filler");
    EXPECT_EQ(last, 0x4BFCu); // 0C00h + 4 x 4095
    EXPECT_EQ(add("f"), 0xC04u);
    EXPECT_EQ(add("g"), 0xC00u);
}

// Serials start at 0 and next_serial is the next one to hand out. A fresh registration holds one
// pin for its open handle and no references.
TEST_F(HandleTable, SerialsCountRegistrations) {
    probe_t *a, *b;
    add("a", &a);
    add("b", &b);
    EXPECT_EQ(a->serial, 0u);
    EXPECT_EQ(b->serial, 1u);
    EXPECT_EQ(table.next_serial, 2u);
    EXPECT_EQ(a->pins, 1);
    EXPECT_EQ(a->references, 0u);
    EXPECT_EQ(a->handle, 0xC00u);
}

// Lookup keeps only the low 16 bits and ignores the bottom two bits, so 0x310C04 and 0xC07 both
// reach slot 1. Values below 0xC00, values at 0x4C00 or above, and free slots give null.
TEST_F(HandleTable, LookupUsesTheLowSixteenBits) {
    table.current_tag = 0x200000;
    probe_t* first;
    probe_t* second;
    EXPECT_EQ(add("first", &first), 0x200C00u);
    EXPECT_EQ(add("second", &second), 0x200C04u);
    struct case_t {
        uint32_t value;
        handle_base_t* expected;
    };
    const case_t cases[] = {
        {0xC04, second},    {0x200C04, second}, {0xC05, second},     {0xC07, second},
        {0x310C04, second}, {0xC00, first},     {0xBFC, nullptr},    {0x0, nullptr},
        {0x4C00, nullptr},  {0xFFFF, nullptr},  {0x200BFF, nullptr}, {0xC08, nullptr}, // a free slot
    };
    for (const case_t& c : cases)
        EXPECT_EQ(table.lookup(c.value), c.expected) << std::hex << c.value;
    // slot_of is ((value & 0xFFFF) − 0xC00) / 4. For example, 0x4BFC gives 0x3FFC / 4 = 4095 and
    // 0x4800 gives 3840. Values outside the 4096 slots give −1.
    EXPECT_EQ(handle_table_t::slot_of(0x4BFC), 4095);
    EXPECT_EQ(handle_table_t::slot_of(0x4800), 3840);
    EXPECT_EQ(handle_table_t::slot_of(0x4C00), -1);
    EXPECT_EQ(handle_table_t::slot_of(0xBFF), -1);
}

// Closing requires the current tag to equal the tag stored in the slot when it was allocated. A
// refused close leaves pins untouched.
TEST_F(HandleTable, OnlyTheOwningProcessCloses) {
    table.current_tag = 0x200000;
    probe_t* object;
    uint32_t value = add("x", &object);
    EXPECT_EQ(value, 0x200C00u);
    table.current_tag = 0;
    EXPECT_FALSE(table.close(0xC00));
    EXPECT_FALSE(table.close(value));
    EXPECT_EQ(object->pins, 1);
    table.current_tag = 0x100000;
    EXPECT_FALSE(table.close(value));
    table.current_tag = 0x200000;
    // The tag of the value itself does not matter; the slot's does.
    EXPECT_TRUE(table.close(0xC01));
    EXPECT_EQ(events, (std::vector<std::string>{"close x", "~x"}));
}

// A close with a mismatched type id returns false and leaves pins, the slot's open_count and the
// hook untouched. The matching id then closes normally.
TEST_F(HandleTable, CloseWithAnotherTypeChangesNothing) {
    probe_t* object;
    uint32_t value = add("x", &object);
    EXPECT_FALSE(table.close(value, other_t::type_id));
    EXPECT_EQ(object->pins, 1);
    EXPECT_EQ(table.slots[0].open_count, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(table.close(value, probe_t::type_id));
    EXPECT_EQ(events, (std::vector<std::string>{"close x", "~x"}));
}

// Zero, 0xBFC, the free slot 0xC04, 0x4C00 and 0xFFFFFFFF (low half 0xFFFF) all fall outside the
// live slots. Every operation refuses them and destroys nothing.
TEST_F(HandleTable, InvalidValuesAnswerWithoutEffect) {
    add("x");
    for (uint32_t value : {0u, 0xBFCu, 0xC04u, 0x4C00u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(table.close(value)) << std::hex << value;
        EXPECT_EQ(table.duplicate(value), 0u) << std::hex << value;
        EXPECT_EQ(table.free_slot(value), nullptr) << std::hex << value;
        live_handle_t<probe_t> reference(&table, value);
        EXPECT_FALSE(reference);
        // An empty live_handle_t still keeps the value it was built from.
        EXPECT_EQ(reference.handle, value);
    }
    EXPECT_TRUE(events.empty());
}

// Closing runs the hook with pins set to pins_closing, then sets pins to 0. The held reference
// keeps the slot resolving to the object. Dropping the last reference destroys it and removes it
// from objects.
TEST_F(HandleTable, ReferenceKeepsAClosedObjectReachable) {
    probe_t* object;
    uint32_t value = add("x", &object);
    live_handle_t<probe_t> reference(&table, value);
    ASSERT_TRUE(reference);
    EXPECT_EQ(object->references, 1u);
    EXPECT_TRUE(table.close(value));
    EXPECT_EQ(object->closes, 1);
    EXPECT_EQ(object->pins_seen_in_close, windows::pins_closing);
    EXPECT_EQ(object->pins, 0);
    EXPECT_EQ(table.lookup(value), object);
    EXPECT_EQ(events, (std::vector<std::string>{"close x"}));
    reference.reset();
    EXPECT_EQ(table.lookup(value), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"close x", "~x"}));
    EXPECT_TRUE(table.objects.empty());
}

// A typed reference is empty when the type id differs, while live_handle_t<handle_base_t> accepts
// any object. Only the two successful references count, so references is 2.
TEST_F(HandleTable, ReferenceLookupChecksTheType) {
    uint32_t value = add("x");
    live_handle_t<other_t> wrong(&table, value);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(wrong.handle, value);
    live_handle_t<handle_base_t> any(&table, value);
    EXPECT_TRUE(any);
    live_handle_t<probe_t> right;
    right.assign_handle(&table, value);
    EXPECT_TRUE(right);
    EXPECT_EQ(right->references, 2u);
}

// Copying adds a reference. Moving transfers it and leaves the source empty with handle 0. A
// converting copy to the base type also adds one.
TEST_F(HandleTable, CopyAndMoveOfReferences) {
    probe_t* object;
    uint32_t value = add("x", &object);
    live_handle_t<probe_t> a(&table, value);
    live_handle_t<probe_t> b = a;
    EXPECT_EQ(object->references, 2u);
    live_handle_t<probe_t> c = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.handle, 0u);
    EXPECT_EQ(object->references, 2u);
    live_handle_t<probe_t>& same = b;
    b = same; // assigning a reference to itself keeps its one reference
    EXPECT_EQ(object->references, 2u);
    // c already held a reference, and moving b into c drops that old one, so the count goes from 2
    // to 1.
    c = std::move(b);
    EXPECT_EQ(object->references, 1u);
    live_handle_t<handle_base_t> widened = c;
    EXPECT_EQ(object->references, 2u);
}

TEST_F(HandleTable, ReferencesDoNotWrapAtSixteenBits) {
    static_assert(sizeof(handle_base_t::references) == 4);
    probe_t* object;
    uint32_t value = add("x", &object);
    // Each element copies the temporary. The temporary's own reference ends with the statement,
    // leaving exactly 0x10000.
    std::vector<live_handle_t<probe_t>> holders(0x10000, live_handle_t<probe_t>(&table, value));
    EXPECT_EQ(object->references, 0x10000u);
    EXPECT_TRUE(table.close(value));
    // Held 65,536 times: a 16-bit count would read 0 and release the object.
    EXPECT_EQ(table.lookup(value), object);
    holders.pop_back();
    EXPECT_EQ(table.lookup(value), object);
    holders.clear();
    EXPECT_EQ(table.lookup(value), nullptr);
}

// Duplicate takes the next free slot and adds a pin, and it marks both slots flag_aliased. A close
// drops one pin, and the hook runs only when the last pin goes.
TEST_F(HandleTable, DuplicateAddsAPin) {
    probe_t* object;
    uint32_t first = add("x", &object);
    uint32_t second = table.duplicate(first);
    EXPECT_EQ(second, 0xC04u);
    EXPECT_EQ(object->pins, 2);
    EXPECT_EQ(table.slots[0].flags, handle_table_t::flag_aliased);
    EXPECT_EQ(table.slots[1].flags, handle_table_t::flag_aliased);
    EXPECT_TRUE(table.close(first));
    EXPECT_EQ(object->closes, 0);
    EXPECT_TRUE(table.close(second));
    EXPECT_EQ(events, (std::vector<std::string>{"close x", "~x"}));
    // Both slots are free again.
    EXPECT_EQ(table.lookup(first), nullptr);
    EXPECT_EQ(table.lookup(second), nullptr);
}

// The new slot and the returned value take the current tag, not the tag of the handle being
// duplicated.
TEST_F(HandleTable, DuplicateTakesTheCurrentTag) {
    uint32_t first = add("x");
    table.current_tag = 0x300000;
    EXPECT_EQ(table.duplicate(first), 0x300C04u);
    EXPECT_EQ(table.slots[1].tag, 0x300000u);
}

// The first close freed slot 0, so closing the same value again fails and leaves the duplicate's
// pin in place.
TEST_F(HandleTable, ClosingAValueTwiceLeavesTheDuplicateAlone) {
    probe_t* object;
    uint32_t first = add("x", &object);
    uint32_t second = table.duplicate(first);
    EXPECT_TRUE(table.close(first));
    EXPECT_FALSE(table.close(first));
    EXPECT_EQ(object->pins, 1);
    EXPECT_EQ(object->closes, 0);
    EXPECT_EQ(table.lookup(second), object);
    EXPECT_TRUE(table.close(second));
    EXPECT_EQ(events, (std::vector<std::string>{"close x", "~x"}));
}

// The held reference keeps the slot resolving to the object, yet the second close is refused, so
// the hook runs only once.
TEST_F(HandleTable, ClosingAHeldObjectTwiceRunsTheHookOnce) {
    probe_t* object;
    uint32_t value = add("x", &object);
    live_handle_t<probe_t> reference(&table, value);
    EXPECT_TRUE(table.close(value));
    EXPECT_FALSE(table.close(value));
    EXPECT_EQ(object->closes, 1);
}

// Clearing free_slots leaves only what this release pushes. The primary slot 0 goes first, then
// the alias slots 2 and 3 in order. Their flags are reset, and b's slot 1 stays live.
TEST_F(HandleTable, FreeingAnAliasedObjectFreesThePrimarySlotFirst) {
    uint32_t a = add("a");
    add("b");
    uint32_t alias_one = table.duplicate(a);
    uint32_t alias_two = table.duplicate(a);
    EXPECT_EQ(alias_one, 0xC08u);
    EXPECT_EQ(alias_two, 0xC0Cu);
    table.free_slots.clear();
    table.release(a);
    EXPECT_EQ(std::vector<uint32_t>(table.free_slots.begin(), table.free_slots.end()),
              (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_NE(table.lookup(0xC04), nullptr);
    EXPECT_EQ(table.slots[2].flags, 0);
    EXPECT_EQ(table.slots[0].flags, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"~a"}));
}

// pins set to pins_closing marks the object permanent. Close returns true but changes nothing, and
// dropping references, unpinning and duplicating keep it alive. close_all destroys it without
// running the hook and empties stock_objects.
TEST_F(HandleTable, PermanentPinsIgnoreClosesAndLastReferences) {
    probe_t* object;
    uint32_t value = add("stock", &object);
    table.stock_objects.emplace_back(&table, value);
    object->pins = windows::pins_closing;
    EXPECT_TRUE(table.close(value));
    EXPECT_EQ(object->pins, windows::pins_closing);
    EXPECT_EQ(object->closes, 0);
    { live_handle_t<probe_t> extra(&table, value); }
    object->unpin();
    EXPECT_EQ(table.lookup(value), object);
    EXPECT_EQ(table.duplicate(value), 0xC04u);
    EXPECT_EQ(object->pins, windows::pins_closing);
    table.close_all();
    EXPECT_EQ(table.lookup(value), nullptr);
    EXPECT_TRUE(table.stock_objects.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"~stock"}));
}

// Releases made during a destructor wait in pending_releases and are drained after it returns, in
// the order they were queued.
TEST_F(HandleTable, DestructorReleasesAreDrainedAfterIt) {
    probe_t* x;
    uint32_t vx = add("x", &x);
    uint32_t vy = add("y");
    uint32_t vz = add("z");
    // Released in the order z, y: they are destroyed in that order, after x.
    x->release_on_destroy = {vz, vy};
    table.release(vx);
    EXPECT_EQ(events, (std::vector<std::string>{"~x", "~x end", "~z", "~y"}));
    EXPECT_TRUE(table.objects.empty());
    EXPECT_TRUE(table.pending_releases.empty());
}

// With b removed from between a and c, the remaining entries read a then c here.
TEST_F(HandleTable, ObjectsLeaveTheVectorInAnyOrder) {
    add("a");
    uint32_t b = add("b");
    add("c");
    table.release(b);
    ASSERT_EQ(table.objects.size(), 2u);
    EXPECT_EQ(static_cast<probe_t*>(table.objects[0].get())->name, "a");
    EXPECT_EQ(static_cast<probe_t*>(table.objects[1].get())->name, "c");
}

// Only tag 0x100000 handles go, newest first. c's duplicate handle closes with it, so c's hook
// runs once. release_process_handles(0) then also takes the object tagged 0x200000.
TEST_F(HandleTable, ProcessHandlesCloseNewestFirst) {
    table.current_tag = 0x100000;
    add("a");
    add("b");
    table.current_tag = 0x200000;
    uint32_t other = add("other");
    table.current_tag = 0x100000;
    uint32_t c = add("c");
    table.duplicate(c); // a second handle of the same object
    table.release_process_handles(1);
    EXPECT_EQ(events, (std::vector<std::string>{"close c", "~c", "close b", "~b", "close a", "~a"}));
    EXPECT_NE(table.lookup(other), nullptr);
    ASSERT_EQ(table.objects.size(), 1u);
    table.release_process_handles(0);
    EXPECT_TRUE(table.objects.empty());
}

// An object whose handle was already closed, with no pins and one host reference, is destroyed
// without the close hook.
TEST_F(HandleTable, ProcessHandlesReleaseHeldObjectsWhoseHandlesWereClosed) {
    table.current_tag = 0x100000;
    probe_t* object;
    uint32_t value = add("kept", &object);
    // The guest closed it long ago; host code still references it.
    object->pins = 0;
    table.slots[handle_table_t::slot_of(value)].open_count = 0;
    object->references = 1;
    table.release_process_handles(1);
    EXPECT_EQ(events, (std::vector<std::string>{"~kept"}));
}

// Objects of an ending process that only host references still hold go
// newest first, whatever their destructors do: one that releases an older
// object of the process takes it with it (after its own destruction, as the
// release queue has it), and one that registers an object for the process
// has that object go next, before the older ones.
TEST_F(HandleTable, ProcessHandlesStillHeldGoNewestFirstWhateverTheirDestructorsDo) {
    table.current_tag = 0x100000;
    std::vector<probe_t*> probes(5);
    std::vector<uint32_t> values;
    for (size_t i = 0; i < probes.size(); ++i) {
        values.push_back(add(std::string(1, char('a' + i)), &probes[i]));
        // Each probe is left unpinned, its slot closed and one host reference held, so only
        // release_process_handles can free it.
        probes[i]->pins = 0;
        table.slots[handle_table_t::slot_of(values[i])].open_count = 0;
        probes[i]->references = 1;
    }
    probes[3]->release_on_destroy = {values[1]}; // d takes b
    probes[2]->create_on_destroy = "n";          // c registers n
    table.release_process_handles(1);
    // Trace: e goes first. d's destructor releases b, which is destroyed after "~d end". c then
    // registers n with tag 0x100000, so n goes before the older a.
    EXPECT_EQ(events, (std::vector<std::string>{"~e", "~d", "~d end", "~b", "~c", "~n", "~a"}));
    EXPECT_TRUE(table.objects.empty());
}

// x's destructor queues ender, then y. While the queue drains, ender ends process 1 fully, closing
// p2 and then p1, before y is destroyed.
TEST_F(HandleTable, ProcessHandleReleaseCompletesInsideADrain) {
    probe_t* x;
    uint32_t vx = add("x", &x);
    table.current_tag = 0x100000;
    add("p1");
    add("p2");
    table.current_tag = 0;
    uint32_t vy = add("y");
    uint32_t ve = table.allocate(std::make_unique<ender_t>(&table, &events));
    x->release_on_destroy = {ve, vy};
    table.release(vx);
    EXPECT_EQ(events, (std::vector<std::string>{"~x", "~x end", "ender", "close p2", "~p2", "close p1", "~p1",
                                                "ender end", "~y"}));
}

// find_name returns the newest registration under a name and flags its slot flag_named. Releasing
// the older one keeps the newer, releasing the last empties names, and a missing name gives 0.
TEST_F(HandleTable, NamesFollowTheNewestRegistration) {
    const qel::wstring_t name = u"Global\\thing";
    uint32_t first = add("first", nullptr, &name);
    EXPECT_EQ(table.find_name(name), first);
    EXPECT_EQ(table.slots[0].flags, handle_table_t::flag_named);
    uint32_t second = add("second", nullptr, &name);
    EXPECT_EQ(table.find_name(name), second);
    table.release(first);
    EXPECT_EQ(table.find_name(name), second);
    table.release(second);
    EXPECT_EQ(table.find_name(name), 0u);
    EXPECT_TRUE(table.names.empty());
    // Names compare exactly.
    add("third", nullptr, &name);
    EXPECT_EQ(table.find_name(u"global\\thing"), 0u);
}

// With all 4096 slots taken, allocate returns 0 and destroys the new object. Duplicate also fails,
// leaving pins at 1 and no alias flag.
TEST_F(HandleTable, FullTableRefusesNewHandles) {
    for (uint32_t slot = 0; slot < 4096; ++slot)
        ASSERT_NE(add("filler"), 0u);
    events.clear();
    probe_t* extra;
    EXPECT_EQ(add("extra", &extra), 0u);
    // The new object is destroyed, not leaked.
    EXPECT_EQ(events, (std::vector<std::string>{"~extra"}));
    EXPECT_EQ(table.objects.size(), 4096u);
    probe_t* first = static_cast<probe_t*>(table.lookup(0xC00));
    EXPECT_EQ(table.duplicate(0xC00), 0u);
    EXPECT_EQ(first->pins, 1);
    EXPECT_EQ(table.slots[0].flags, 0);
    // One freed slot is usable again.
    table.release(0x1000);
    EXPECT_EQ(add("again"), 0x1000u);
}

// handle_allocation_t holds both a reference and a pin. While it holds a, closing the handle
// leaves a pin and no hook runs. Reassigning drops that pin, so a closes and is destroyed.
TEST_F(HandleTable, AllocationPinsWhatItHolds) {
    probe_t *a, *b;
    uint32_t va = add("a", &a);
    uint32_t vb = add("b", &b);
    {
        windows::handle_allocation_t<probe_t> member;
        member.assign(live_handle_t<probe_t>(&table, va));
        EXPECT_EQ(a->pins, 2);
        EXPECT_EQ(a->references, 1u);
        EXPECT_TRUE(table.close(va));
        EXPECT_EQ(a->closes, 0);
        member.assign(live_handle_t<probe_t>(&table, vb));
        // a lost its last pin: closed and released.
        EXPECT_EQ(events, (std::vector<std::string>{"close a", "~a"}));
        EXPECT_EQ(b->pins, 2);
        EXPECT_EQ(b->references, 1u);
    }
    // Leaving the scope dropped the allocation's pin and reference on b.
    EXPECT_EQ(b->pins, 1);
    EXPECT_EQ(b->references, 0u);
    EXPECT_TRUE(table.close(vb));
    EXPECT_EQ(events, (std::vector<std::string>{"close a", "~a", "close b", "~b"}));
}

// drop_reference gives up only the reference: the allocation tests false, yet its pin stays.
TEST_F(HandleTable, AllocationDropReferenceKeepsThePin) {
    probe_t* a;
    uint32_t va = add("a", &a);
    windows::handle_allocation_t<probe_t> member;
    member.assign(live_handle_t<probe_t>(&table, va));
    member.drop_reference();
    EXPECT_FALSE(member);
    EXPECT_EQ(a->pins, 2);
    EXPECT_EQ(a->references, 0u);
}

// extract_reference removes the first list entry with moving's handle and keeps the rest in order.
// Of the three references to a, one stays in the list and one is returned.
TEST_F(HandleTable, ExtractReferenceMovesBetweenLists) {
    uint32_t va = add("a");
    uint32_t vb = add("b");
    std::vector<live_handle_t<probe_t>> list;
    list.emplace_back(&table, va);
    list.emplace_back(&table, vb);
    list.emplace_back(&table, va);
    live_handle_t<probe_t> moving(&table, va);
    live_handle_t<probe_t> moved = windows::extract_reference(list, moving);
    EXPECT_FALSE(moving);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].handle, vb);
    EXPECT_EQ(list[1].handle, va);
    EXPECT_EQ(moved.handle, va);
    EXPECT_EQ(moved->references, 2u);
}

// close_all takes every object whatever its tag, newest first, and each one's hook runs before its
// destruction.
TEST_F(HandleTable, CloseAllReleasesEverything) {
    table.current_tag = 0x100000;
    add("a");
    table.current_tag = 0;
    add("b");
    table.close_all();
    EXPECT_TRUE(table.objects.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"close b", "~b", "close a", "~a"}));
}

// The object is built directly, not registered in the table. describe appends to the existing
// text: lowercase hex, an "h" suffix, then the type name in brackets.
TEST(HandleBase, DescribeWritesTheValueInLowerCase) {
    handle_table_t table;
    other_t object(&table);
    qel::string_t text = "> ";
    object.describe(text, 0xC04);
    EXPECT_EQ(text, "> c04h[Unknown]");
    text.clear();
    object.describe(text, 0x200ABC);
    EXPECT_EQ(text, "200abch[Unknown]");
}

} // namespace

// The waitable object classes: the poll protocol (try_wait) with its waiter
// list, mutexes with recursion, auto- and manual-reset events, mappings that
// never signal, trace texts, and the pinning member that holds a thread's
// queue event.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "windows/core/handles.h"
#include "windows/core/thread.h"
#include "windows/kernel/sync_objects.h"

namespace {

using windows::event_t;
using windows::handle_table_t;
using windows::live_handle_t;
using windows::mapping_t;
using windows::mutex_t;
using windows::syncobj_t;
using windows::thread_t;

// Each test gets its own handle table, so handles start at C00h and every thread and object made
// here lives only in it.
class SyncObjects : public ::testing::Test {
protected:
    handle_table_t table;

    uint32_t add(std::unique_ptr<windows::handle_base_t> object) { return table.allocate(std::move(object)); }
    uint32_t new_thread() { return add(std::make_unique<thread_t>(&table)); }
    // Gives a counted reference to the thread. The one made for each poll is a temporary, so after
    // the poll only references kept by a waiter list stay counted.
    live_handle_t<thread_t> ref(uint32_t thread) { return live_handle_t<thread_t>(&table, thread); }
    // Dereferences without a check, so the handle must name a sync object in the table.
    syncobj_t& object(uint32_t handle) { return *table.find<syncobj_t>(handle); }
    // try_wait returns true when the thread gets the object; when it does not, the thread goes on
    // the object's waiter list.
    bool poll(uint32_t object_handle, uint32_t thread) { return windows::try_wait(object(object_handle), ref(thread)); }
    // Copies the thread handles of the waiter list in list order.
    std::vector<uint32_t> waiters(uint32_t handle) {
        std::vector<uint32_t> out;
        for (const auto& entry : object(handle).waiters) out.push_back(entry.handle);
        return out;
    }
};

TEST_F(SyncObjects, AMutexIsTakenRecursivelyAndListsOtherThreadsOnce) {
    const uint32_t t1 = new_thread(), t2 = new_thread(), t3 = new_thread();
    // Owner 0 and count 0 mean it is created unowned, so it starts signalled.
    const uint32_t m = add(std::make_unique<mutex_t>(&table, 0, 0));
    mutex_t& mutex = *table.find<mutex_t>(m);
    EXPECT_TRUE(mutex.is_signalled());
    EXPECT_TRUE(poll(m, t1));
    EXPECT_EQ(mutex.owner, t1);
    EXPECT_EQ(mutex.recursion_count, 1u);
    EXPECT_FALSE(mutex.is_signalled());
    // A second poll by the owner only raises the count, to 2, and does not list the owner as a
    // waiter.
    EXPECT_TRUE(poll(m, t1));
    EXPECT_EQ(mutex.recursion_count, 2u);
    // Three failed polls by t2 list it once; t3 follows, so the list keeps the order of first
    // polls.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(poll(m, t2));
    EXPECT_FALSE(poll(m, t3));
    EXPECT_EQ(waiters(m), (std::vector<uint32_t>{t2, t3}));
    // The list holds the waiting threads.
    EXPECT_EQ(table.find<thread_t>(t2)->references, 1u);
    // Released: the next poll of t3 takes it, and only its entry goes.
    mutex.owner = 0;
    mutex.recursion_count = 0;
    EXPECT_TRUE(poll(m, t3));
    EXPECT_EQ(mutex.owner, t3);
    EXPECT_EQ(waiters(m), (std::vector<uint32_t>{t2}));
    // t3's list entry held its only counted reference, so leaving the list drops the count back to
    // 0.
    EXPECT_EQ(table.find<thread_t>(t3)->references, 0u);
}

TEST_F(SyncObjects, AMutexCreatedOwnedBelongsToItsCreator) {
    const uint32_t t1 = new_thread(), t2 = new_thread();
    // Created owned by t1 with count 1: t2 is refused, and t1's poll takes it again, to 2.
    const uint32_t m = add(std::make_unique<mutex_t>(&table, t1, 1));
    EXPECT_FALSE(poll(m, t2));
    EXPECT_TRUE(poll(m, t1));
    EXPECT_EQ(table.find<mutex_t>(m)->recursion_count, 2u);
}

struct event_case_t {
    bool manual_reset;
    // Outcome of five polls of a signalled event by two threads in turn.
    std::vector<bool> polls;
    // Compared with event_t::signalled after the fifth poll: 0 means cleared, 1 still set.
    uint8_t signalled_after;
};

class SyncEvents : public SyncObjects, public ::testing::WithParamInterface<event_case_t> {};

TEST_P(SyncEvents, PollsOfASignalledEvent) {
    const event_case_t& c = GetParam();
    const uint32_t t1 = new_thread(), t2 = new_thread();
    const uint32_t e = add(std::make_unique<event_t>(&table, c.manual_reset, true));
    std::vector<bool> outcomes;
    // Even polls go to t1 and odd ones to t2: t1, t2, t1, t2, t1.
    for (int i = 0; i < 5; ++i) outcomes.push_back(poll(e, i % 2 ? t2 : t1));
    EXPECT_EQ(outcomes, c.polls);
    EXPECT_EQ(table.find<event_t>(e)->signalled, c.signalled_after);
    EXPECT_EQ(object(e).is_signalled(), c.signalled_after != 0);
}

// With auto-reset, the first poll takes the signal and clears it, so the other four fail. With
// manual reset, the event stays set and all five succeed.
INSTANTIATE_TEST_SUITE_P(Resets, SyncEvents,
                         ::testing::Values(event_case_t{false, {true, false, false, false, false}, 0},
                                           event_case_t{true, {true, true, true, true, true}, 1}));

TEST_F(SyncObjects, ANonSignalledEventListsItsWaitersInOrder) {
    const uint32_t t1 = new_thread(), t2 = new_thread(), t3 = new_thread();
    const uint32_t e = add(std::make_unique<event_t>(&table, false, false));
    EXPECT_FALSE(poll(e, t1));
    EXPECT_FALSE(poll(e, t2));
    EXPECT_FALSE(poll(e, t3));
    // t1's second failed poll adds no second entry.
    EXPECT_FALSE(poll(e, t1));
    table.find<event_t>(e)->signalled = 1;
    // Once signalled, t2's poll succeeds and takes only t2 out, leaving t1 and t3 in their order.
    EXPECT_TRUE(poll(e, t2));
    EXPECT_EQ(waiters(e), (std::vector<uint32_t>{t1, t3}));
    // remove_waiter takes an entry out by thread object, whatever the value.
    windows::remove_waiter(object(e), table.find<thread_t>(t3));
    EXPECT_EQ(waiters(e), (std::vector<uint32_t>{t1}));
}

TEST_F(SyncObjects, AMappingNeverSignals) {
    const uint32_t t1 = new_thread();
    // Covers 500000h up to 510000h, and no poll ever gets it.
    const uint32_t m = add(std::make_unique<mapping_t>(&table, 0x500000, 0x510000, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(poll(m, t1));
    EXPECT_FALSE(object(m).is_signalled());
    // Three failed polls still list t1 only once.
    EXPECT_EQ(waiters(m), (std::vector<uint32_t>{t1}));
}

TEST_F(SyncObjects, AThreadSignalsOnceItHasExited) {
    const uint32_t t = new_thread(), w = new_thread();
    EXPECT_FALSE(poll(t, w));
    // exit_cleanup makes the thread signalled. Both later polls succeed, and the waiter entry from
    // the first poll is gone.
    table.find<thread_t>(t)->exit_cleanup();
    EXPECT_TRUE(poll(t, w));
    EXPECT_TRUE(poll(t, w));
    EXPECT_TRUE(waiters(t).empty());
}

TEST_F(SyncObjects, HeadersAndTraceTexts) {
    // The three objects take the serials that follow, in the order they are added.
    const uint32_t serial = table.next_serial;
    const uint32_t m = add(std::make_unique<mutex_t>(&table, 0, 0));
    const uint32_t e = add(std::make_unique<event_t>(&table, true, false));
    const uint32_t p = add(std::make_unique<mapping_t>(&table, 0x500000, 0x510000, nullptr));
    struct expected_t {
        uint32_t handle;
        uint8_t type;
        const char* text;
    };
    // Types are 5, 6 and 7, with handles four apart from C00h. The mapping's text gives its base
    // and size: 510000h - 500000h = 10000h.
    const expected_t cases[] = {{m, 5, "C00h[Mutex]"}, {e, 6, "C04h[Event]"}, {p, 7, "C08h[Mapping:500000h@10000h]"}};
    for (uint32_t i = 0; i < 3; ++i) {
        const windows::handle_base_t& o = *table.lookup(cases[i].handle);
        EXPECT_EQ(o.type, cases[i].type);
        EXPECT_EQ(o.category, 1);
        // Every kind has one pin from creation and no references yet.
        EXPECT_EQ(o.pins, 1);
        EXPECT_EQ(o.references, 0u);
        EXPECT_EQ(o.serial, serial + i);
        qel::string_t text;
        o.describe(text, o.handle);
        EXPECT_EQ(std::string(text.c_str()), cases[i].text);
    }
}

TEST_F(SyncObjects, ThePinningMemberClosesItsEventWhenItGoes) {
    const uint32_t e = add(std::make_unique<event_t>(&table, false, false));
    // other holds its own reference, so the event outlives the member.
    live_handle_t<event_t> other(&table, e);
    {
        windows::handle_allocation_t<event_t> member;
        // Takes over the creation pin.
        member.copy_assign(live_handle_t<event_t>(&table, e));
        EXPECT_EQ(table.find<event_t>(e)->pins, 1);
        EXPECT_EQ(table.find<event_t>(e)->references, 2u);
    }
    // Unpinned and closed, but still held by the other reference.
    ASSERT_NE(table.find<event_t>(e), nullptr);
    // When the member went, it dropped the pin to 0 and its reference, closing the event, but
    // other's reference keeps it findable.
    EXPECT_EQ(table.find<event_t>(e)->pins, 0);
    // Dropping the last reference removes the entry, so lookup then returns null.
    other.reset();
    EXPECT_EQ(table.lookup(e), nullptr);
}

} // namespace

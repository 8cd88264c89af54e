// Cothreads: the pool's lists and reuse order, parking and resuming, the
// canary, failures handed to the main fiber, and destruction that unwinds a
// parked handler.
#include "windows/core/cothread.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel/exception.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Sanitized builds enlarge fiber stacks, so the stack-depth check below only asks for a lower
// bound there.
#define COTHREAD_TEST_SANITIZED 1
#endif
#endif

namespace {

using windows::cothread_pool_t;
using windows::cothread_t;
using windows::windows_process_t;

// Processes are only stored and compared here; any distinct addresses do.
int process_tokens[3];
// Each token's address is turned into a distinct process pointer that is never dereferenced.
windows_process_t* process(int i) {
    return reinterpret_cast<windows_process_t*>(&process_tokens[i]);
}

// Sets its flag when destroyed: shows that a frame was unwound.
struct sentinel_t {
    bool* flag;
    ~sentinel_t() { *flag = true; }
};

class Cothreads : public testing::Test {
protected:
    using handler_t = std::function<void(cothread_t&)>;

    // A guest's call of an export, as the dispatcher makes it: a cothread is
    // taken and the handler runs there until it finishes or parks.
    cothread_t* call(handler_t handler, windows_process_t* p = process(0)) {
        // The handler is stored in next before the run, and the runner moves it out. run is given
        // the process and a null row; a busy cothread keeps that process until its handler
        // finishes.
        next = std::move(handler);
        cothread_t* c = pool.take();
        pool.run(c, p, nullptr);
        return c;
    }
    // The guest reached the return-from-guest stub: the parked call goes on.
    void resume(cothread_t* c) { pool.run(c, c->process, c->row); }

    // Borrows raw pointers from the pool's owning lists so they can be compared with the pointers
    // call returns.
    std::vector<cothread_t*> list(const std::vector<std::unique_ptr<cothread_t>>& cothreads) {
        std::vector<cothread_t*> out;
        for (const auto& c : cothreads) out.push_back(c.get());
        return out;
    }

    fiber_set_t fibers;
    handler_t next;
    // The runner: the handler of the call being started.
    cothread_pool_t pool{fibers, [this](cothread_t& c) {
                             handler_t handler = std::move(next);
                             next = nullptr;
                             if (handler) handler(c);
                         }};
};

// The first run converts the host thread into the main fiber, and later calls keep that same
// converted fiber. A finished cothread has its process reset to null and goes back on the free
// list, so ten more calls all reuse it with a single created fiber.
TEST_F(Cothreads, FirstCallConvertsTheThreadAndLaterCallsReuseOneCothread) {
    EXPECT_TRUE(fibers.on_main());
    EXPECT_EQ(fibers.main->fiber, nullptr);
    bool ran_on_cothread = false;
    cothread_t* first = call([&](cothread_t& c) {
        ran_on_cothread = !fibers.on_main() && fibers.current == c.fiber && c.process == process(0);
    });
    EXPECT_TRUE(ran_on_cothread);
    EXPECT_TRUE(fibers.on_main());
    ASSERT_NE(fibers.main->fiber, nullptr);
    const host::fiber_t* converted = fibers.main->fiber.get();
    EXPECT_EQ(first->process, nullptr);
    EXPECT_EQ(list(pool.free_cothreads()), std::vector<cothread_t*>{first});
    EXPECT_TRUE(pool.busy_cothreads().empty());

    int calls = 0;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(call([&](cothread_t&) { ++calls; }), first);
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(fibers.fibers.size(), 1u);
    EXPECT_EQ(pool.free_cothreads().size(), 1u);
    EXPECT_EQ(fibers.main->fiber.get(), converted);
}

// The main fiber's record has no entry, canary or depth. A created fiber runs its cothread as its
// argument and keeps the 0xFACEBEEFFACEBEEF pattern in the lowest 8-byte word of its stack.
// stack_depth counts 8-byte words, so 8192 gives a 64 KiB stack, and sanitized builds get at least
// four times that.
TEST_F(Cothreads, RecordsOfTheMainFiberAndOfACreatedOne) {
    cothread_t* c = call([](cothread_t&) {});
    const fiber_t* main = fibers.main.get();
    EXPECT_EQ(main->entry, nullptr);
    EXPECT_EQ(main->canary, nullptr);
    EXPECT_EQ(main->stack_depth, 0u);

    const fiber_t* f = c->fiber;
    ASSERT_EQ(fibers.fibers.size(), 1u);
    EXPECT_EQ(fibers.fibers[0].get(), f);
    EXPECT_NE(f->entry, nullptr);
    EXPECT_EQ(f->argument, c);
    EXPECT_EQ(*f->canary, 0xFACEBEEFFACEBEEFull);
    // The canary is the lowest word of the stack, stack_depth words below its top.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(f->canary), f->fiber->stack_bottom());
    EXPECT_EQ(uint64_t(f->stack_depth) * 8, f->fiber->stack_size());
#if defined(COTHREAD_TEST_SANITIZED)
    EXPECT_GE(f->stack_depth, 4u * 8192);
#else
    EXPECT_EQ(f->stack_depth, 8192u);
#endif
}

TEST_F(Cothreads, SwitchToTheRunningFiberDoesNothing) {
    // Switching to the current fiber is a no-op, both on the main fiber and inside a cothread.
    fibers.switch_to(fibers.current);
    EXPECT_TRUE(fibers.on_main());
    bool stayed = false;
    call([&](cothread_t& c) {
        fibers.switch_to(c.fiber);
        stayed = fibers.current == c.fiber;
    });
    EXPECT_TRUE(stayed);
}

TEST_F(Cothreads, NestedCallGivesBackInnerThenOuter) {
    std::string trail;
    // The outer handler calls a guest window procedure: it parks.
    cothread_t* outer = call([&](cothread_t& c) {
        trail += "outer ";
        c.park();
        trail += "outer-resumed";
    });
    EXPECT_EQ(list(pool.busy_cothreads()), std::vector<cothread_t*>{outer});
    EXPECT_TRUE(pool.free_cothreads().empty());
    // The window procedure makes an API call of its own.
    cothread_t* inner = call([&](cothread_t&) { trail += "inner "; });
    EXPECT_NE(inner, outer);
    EXPECT_EQ(list(pool.free_cothreads()), std::vector<cothread_t*>{inner});
    // The window procedure returns to the outer handler.
    resume(outer);
    EXPECT_EQ(trail, "outer inner outer-resumed");
    // Freed cothreads are appended in the order their calls finish, and take hands out the last
    // one freed.
    EXPECT_EQ(list(pool.free_cothreads()), (std::vector<cothread_t*>{inner, outer}));
    EXPECT_TRUE(pool.busy_cothreads().empty());
    // Last in, first out.
    EXPECT_EQ(pool.take(), outer);
}

TEST_F(Cothreads, EachParkedCallHoldsACothread) {
    // Two guest threads wait in GetMessage; a third thread calls the API.
    int woken = 0;
    auto waits = [&](cothread_t& c) {
        c.park();
        ++woken;
    };
    // Each parked call keeps its own cothread busy, so the third call needs a third fiber.
    // Resuming second before first puts them on the free list in that finishing order.
    cothread_t* first = call(waits, process(0));
    cothread_t* second = call(waits, process(1));
    cothread_t* third = call([](cothread_t&) {});
    EXPECT_EQ(fibers.fibers.size(), 3u);
    EXPECT_EQ(list(pool.busy_cothreads()), (std::vector<cothread_t*>{first, second}));
    EXPECT_EQ(list(pool.free_cothreads()), std::vector<cothread_t*>{third});
    resume(second);
    resume(first);
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(list(pool.free_cothreads()), (std::vector<cothread_t*>{third, second, first}));
}

TEST_F(Cothreads, AParkedHandlerKeepsItsStateAcrossManyResumptions) {
    constexpr int rounds = 1000;
    int bad = 0;
    cothread_t* c = call([&](cothread_t& self) {
        // sum, scale and text live on the cothread's stack; each round they must survive a park
        // and resume unchanged. scale *= 1.0 keeps 1.5, and after round i text holds "x" plus i +
        // 1 letters, i.e. i + 2 characters.
        uint64_t sum = 0;
        double scale = 1.5;
        std::string text = "x";
        for (int i = 0; i < rounds; ++i) {
            sum += uint64_t(i);
            scale *= 1.0;
            text += char('a' + i % 26);
            self.park();
            if (scale != 1.5 || text.size() != size_t(i) + 2 || fibers.current != self.fiber) ++bad;
        }
        if (sum != uint64_t(rounds) * (rounds - 1) / 2) ++bad;
    });
    for (int i = 0; i < rounds; ++i) {
        EXPECT_EQ(c->process, process(0));
        resume(c);
    }
    EXPECT_EQ(bad, 0);
    // While parked the cothread keeps process(0); only the finished call clears it and frees the
    // cothread.
    EXPECT_EQ(c->process, nullptr);
    EXPECT_EQ(list(pool.free_cothreads()), std::vector<cothread_t*>{c});
}

TEST_F(Cothreads, GiveBackMovesOnlyFinishedCothreads) {
    // Taken, then the call was refused before it ran: nothing to wait for.
    cothread_t* refused = pool.take();
    EXPECT_EQ(list(pool.busy_cothreads()), std::vector<cothread_t*>{refused});
    pool.give_back(refused);
    EXPECT_EQ(list(pool.free_cothreads()), std::vector<cothread_t*>{refused});

    cothread_t* parked = call([](cothread_t& c) { c.park(); });
    pool.give_back(parked);
    EXPECT_EQ(list(pool.busy_cothreads()), std::vector<cothread_t*>{parked});
    resume(parked);
    EXPECT_TRUE(pool.busy_cothreads().empty());
}

TEST_F(Cothreads, RunRefusesWhatIsNotACallOfABusyCothread) {
    cothread_t* idle = call([](cothread_t&) {});
    // run refuses a free cothread and a null process. The nested try shows it is also refused from
    // inside a cothread, leaving other busy.
    EXPECT_THROW(pool.run(idle, process(0), nullptr), qel::string_exception_t);
    cothread_t* taken = pool.take();
    EXPECT_THROW(pool.run(taken, nullptr, nullptr), qel::string_exception_t);
    // Only the main fiber runs cothreads.
    cothread_t* other = pool.take();
    bool refused = false;
    next = [&](cothread_t&) {
        try {
            pool.run(other, process(0), nullptr);
        } catch (const qel::string_exception_t&) {
            refused = true;
        }
    };
    pool.run(taken, process(0), nullptr);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(fibers.on_main());
}

// --- Failures ---------------------------------------------------------------------------------

TEST_F(Cothreads, AnExceptionLeavingTheBodyIsRaisedOnTheMainFiber) {
    struct case_t {
        const char* name;
        std::function<void()> raise;
        std::string text;
    };
    // A standard exception's what() and a library exception's text arrive unchanged; any other
    // thrown value becomes a fixed message. Every case reaches the main fiber as
    // qel::string_exception_t.
    const case_t cases[] = {
        {"standard", [] { throw std::runtime_error("boom"); }, "boom"},
        {"library", [] { throw qel::string_exception_t("Unable to %s", "go on"); }, "Unable to go on"},
        {"other", [] { throw 42; }, "An unhandled exception has occurred."},
    };
    for (const case_t& c : cases) {
        std::string raised;
        try {
            call([&](cothread_t&) { c.raise(); });
        } catch (const qel::string_exception_t& e) {
            raised = e.what();
        }
        EXPECT_EQ(raised, c.text) << c.name;
        EXPECT_TRUE(fibers.on_main()) << c.name;
        // The broken cothread is not reused.
        EXPECT_TRUE(pool.busy_cothreads().empty()) << c.name;
        EXPECT_TRUE(pool.free_cothreads().empty()) << c.name;
        EXPECT_TRUE(fibers.fibers.empty()) << c.name;
    }
    int ran = 0;
    call([&](cothread_t&) { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST_F(Cothreads, AnOverwrittenCanaryStopsTheSwitchAway) {
    std::string text;
    bool stayed = false, parked_later = false;
    cothread_t* c = call([&](cothread_t& self) {
        // Zeroing the canary makes park throw on the cothread itself instead of switching away.
        // Restoring the saved word lets the second park succeed, so the call returns with the
        // cothread parked and busy.
        const uint64_t saved = *self.fiber->canary;
        *self.fiber->canary = 0;
        try {
            self.park();
        } catch (const qel::string_exception_t& e) {
            text = e.what();
            stayed = fibers.current == self.fiber;
        }
        *self.fiber->canary = saved;
        self.park();
        parked_later = true;
    });
    EXPECT_EQ(text, "Cothread stack overrun!");
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(parked_later);
    EXPECT_EQ(list(pool.busy_cothreads()), std::vector<cothread_t*>{c});
    resume(c);
    EXPECT_TRUE(parked_later);
}

TEST_F(Cothreads, AnOverrunSeenByACatchAllRunnerStillReachesTheMainFiber) {
    // As the dispatcher's runner does: every handler exception is recorded
    // and the call finishes; the body's own switch then fails again.
    std::string recorded;
    // This runner catches the overrun, so the body finishes normally. Its final switch back to
    // main sees the canary still changed and raises again on the main fiber, and the cothread is
    // discarded.
    next = [&](cothread_t& self) {
        try {
            *self.fiber->canary = 0x1234;
            self.park();
        } catch (const std::exception& e) {
            recorded = e.what();
        }
    };
    std::string raised;
    try {
        pool.run(pool.take(), process(0), nullptr);
    } catch (const qel::string_exception_t& e) {
        raised = e.what();
    }
    EXPECT_EQ(recorded, "Cothread stack overrun!");
    EXPECT_EQ(raised, "Cothread stack overrun!");
    EXPECT_TRUE(fibers.on_main());
    EXPECT_TRUE(pool.busy_cothreads().empty());
    EXPECT_TRUE(pool.free_cothreads().empty());
    EXPECT_TRUE(fibers.fibers.empty());
}

// --- Destruction --------------------------------------------------------------------------

TEST_F(Cothreads, DestroyingAParkedCothreadUnwindsItsHandler) {
    bool unwound = false, continued = false;
    // Destroying a parked cothread unwinds its stack from the park, running the sentinel's
    // destructor without executing the code after park. Its fiber is removed, and the pool serves
    // later calls normally.
    cothread_t* c = call([&](cothread_t& self) {
        sentinel_t on_stack{&unwound};
        self.park();
        continued = true;
    });
    EXPECT_FALSE(unwound);
    pool.destroy(c);
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(continued);
    EXPECT_TRUE(fibers.on_main());
    EXPECT_TRUE(pool.busy_cothreads().empty());
    EXPECT_TRUE(fibers.fibers.empty());
    // The pool carries on.
    int ran = 0;
    call([&](cothread_t&) { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST_F(Cothreads, AnExitingThreadDestroysItsParkedCothreadFromItsOwn) {
    bool unwound = false;
    cothread_t* parked = call([&](cothread_t& self) {
        sentinel_t on_stack{&unwound};
        self.park();
    });
    bool back_on_own = false;
    // Here destroy is called from another cothread; after the parked stack unwinds, control comes
    // back to that caller's own fiber, which then finishes and is freed, leaving one fiber.
    cothread_t* exiting = call([&](cothread_t& self) {
        pool.destroy(parked);
        back_on_own = unwound && fibers.current == self.fiber;
    });
    EXPECT_TRUE(back_on_own);
    EXPECT_TRUE(pool.busy_cothreads().empty());
    EXPECT_EQ(list(pool.free_cothreads()), std::vector<cothread_t*>{exiting});
    EXPECT_EQ(fibers.fibers.size(), 1u);
}

TEST_F(Cothreads, DestroyingWhileTheMainFiberUnwindsStillUnwindsTheCothread) {
    bool unwound = false, continued = false;
    cothread_t* c = call([&](cothread_t& self) {
        sentinel_t on_stack{&unwound};
        self.park();
        continued = true;
    });
    // destroy runs from a destructor while the main fiber is itself unwinding an exception; the
    // parked cothread is still unwound and its fiber removed.
    struct destroy_on_exit_t {
        cothread_pool_t& pool;
        cothread_t* c;
        ~destroy_on_exit_t() { pool.destroy(c); }
    };
    try {
        destroy_on_exit_t guard{pool, c};
        throw std::runtime_error("machine start failed");
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(continued);
    EXPECT_TRUE(fibers.fibers.empty());
}

TEST_F(Cothreads, AHandlerThatSwallowsTheUnwindingIsUnwoundAtItsNextSwitch) {
    bool unwound = false, reached_end = false;
    int swallowed = 0;
    // The catch (...) swallows the unwinding once. The handler's next park resumes the unwinding
    // instead of switching, so the end is never reached and the sentinel still fires.
    cothread_t* c = call([&](cothread_t& self) {
        sentinel_t on_stack{&unwound};
        try {
            self.park();
        } catch (...) {
            ++swallowed;
        }
        self.park();
        reached_end = true;
    });
    pool.destroy(c);
    EXPECT_EQ(swallowed, 1);
    EXPECT_FALSE(reached_end);
    EXPECT_TRUE(unwound);
    EXPECT_TRUE(fibers.on_main());
    EXPECT_TRUE(fibers.fibers.empty());
}

TEST_F(Cothreads, ASwitchFromADestructorDuringTheUnwindingReturnsAtOnce) {
    bool returned = false;
    // While a cothread is being unwound by destroy, a park from a destructor returns at once, so
    // the destructor runs to completion.
    struct parks_when_destroyed_t {
        cothread_t& c;
        bool* returned;
        ~parks_when_destroyed_t() {
            c.park();
            *returned = true;
        }
    };
    cothread_t* c = call([&](cothread_t& self) {
        parks_when_destroyed_t guard{self, &returned};
        self.park();
    });
    pool.destroy(c);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(fibers.on_main());
    EXPECT_TRUE(fibers.fibers.empty());
}

TEST_F(Cothreads, ACothreadParkedByADestructorWhileUnwindingFinishesTheUnwinding) {
    // A handler fails, and a destructor on its way out calls guest code.
    struct parks_when_destroyed_t {
        cothread_t& c;
        bool* finished;
        ~parks_when_destroyed_t() {
            c.park();
            *finished = true;
        }
    };
    // The handler throws, and the guard's destructor parks while that ordinary exception unwinds,
    // so the call returns parked with finished still false. Resuming or destroying both let the
    // destructor return and the unwinding complete; only the resume reports the handler's failure.
    for (const bool destroy : {false, true}) {
        bool unwound = false, finished = false;
        cothread_t* c = call([&](cothread_t& self) {
            sentinel_t on_stack{&unwound};
            parks_when_destroyed_t guard{self, &finished};
            throw std::runtime_error("handler failed");
        });
        EXPECT_FALSE(finished) << destroy;
        std::string raised;
        try {
            if (destroy)
                pool.destroy(c);
            else
                resume(c);
        } catch (const qel::string_exception_t& e) {
            raised = e.what();
        }
        EXPECT_TRUE(finished) << destroy;
        EXPECT_TRUE(unwound) << destroy;
        // Only a call that was not destroyed reports its failure.
        EXPECT_EQ(raised, destroy ? "" : "handler failed");
        EXPECT_TRUE(fibers.on_main()) << destroy;
        EXPECT_TRUE(fibers.fibers.empty()) << destroy;
    }
}

TEST_F(Cothreads, TerminatingAProcessDestroysOnlyItsParkedCothreads) {
    bool unwound[3] = {};
    auto parks = [&](int i) {
        return [&, i](cothread_t& self) {
            sentinel_t on_stack{&unwound[i]};
            self.park();
        };
    };
    // Cothreads parked by process(1) are unwound and removed; the one parked by process(2) stays
    // busy until destroyed directly.
    call(parks(0), process(1));
    cothread_t* other = call(parks(1), process(2));
    call(parks(2), process(1));
    pool.destroy_process(process(1));
    EXPECT_TRUE(unwound[0]);
    EXPECT_FALSE(unwound[1]);
    EXPECT_TRUE(unwound[2]);
    EXPECT_EQ(list(pool.busy_cothreads()), std::vector<cothread_t*>{other});
    EXPECT_EQ(fibers.fibers.size(), 1u);
    pool.destroy(other);
    EXPECT_TRUE(unwound[1]);
}

TEST_F(Cothreads, TheRunningCothreadCannotBeDestroyed) {
    std::string pool_text, set_text;
    // Both the pool and the fiber set refuse to destroy the running cothread or fiber with an
    // exception. The handler catches both and finishes normally, so its cothread returns to the
    // free list.
    call([&](cothread_t& self) {
        try {
            pool.destroy(&self);
        } catch (const qel::string_exception_t& e) {
            pool_text = e.what();
        }
        try {
            fibers.destroy(self.fiber);
        } catch (const qel::string_exception_t& e) {
            set_text = e.what();
        }
    });
    EXPECT_EQ(pool_text, "The running cothread cannot be destroyed");
    EXPECT_EQ(set_text, "The running fiber cannot be destroyed");
    EXPECT_EQ(pool.free_cothreads().size(), 1u);
}

TEST(CothreadPool, DestroyingThePoolUnwindsItsParkedCothreads) {
    fiber_set_t fibers;
    bool unwound = false;
    {
        // Every call of this runner parks. When the pool is destroyed it unwinds both parked
        // cothreads, removes their fibers and leaves the thread on the main fiber.
        cothread_pool_t pool(fibers, [&](cothread_t& self) {
            sentinel_t on_stack{&unwound};
            self.park();
        });
        pool.run(pool.take(), process(0), nullptr);
        pool.run(pool.take(), process(0), nullptr);
        EXPECT_EQ(pool.busy_cothreads().size(), 2u);
        EXPECT_EQ(fibers.fibers.size(), 2u);
    }
    EXPECT_TRUE(unwound);
    EXPECT_TRUE(fibers.fibers.empty());
    EXPECT_TRUE(fibers.on_main());
}

TEST(CothreadPool, DestroyingTheFiberSetUnwindsItsStartedFibers) {
    bool unwound = false;
    struct rig_t {
        fiber_set_t* fibers;
        bool* unwound;
    };
    {
        fiber_set_t fibers;
        rig_t rig{&fibers, &unwound};
        // f switches back to main while its sentinel is still alive, leaving a started, suspended
        // stack. The second fiber is never started. Destroying the set must unwind f and discard
        // both fibers.
        fiber_t* f = fibers.create(
            [](void* argument) {
                rig_t* rig = static_cast<rig_t*>(argument);
                sentinel_t on_stack{rig->unwound};
                rig->fibers->switch_to(rig->fibers->main.get());
            },
            &rig);
        fibers.create([](void*) {}, nullptr); // never started
        fibers.switch_to(f);
        EXPECT_EQ(fibers.fibers.size(), 2u);
    }
    EXPECT_TRUE(unwound);
}

// --- Guard region ---------------------------------------------------------------------------

__attribute__((noinline)) int use_stack(int depth) {
    // The volatile 1 KiB array, the empty asm that uses it with a memory clobber, noinline and the
    // use of block[0] after the call together keep every frame real. The depth bound is never
    // reached, so the recursion runs until the stack runs out.
    volatile char block[1024];
    block[0] = char(depth);
    asm volatile("" : : "r"(block) : "memory");
    if (depth > 100'000'000) return 0; // far beyond any stack here
    return use_stack(depth + 1) + block[0];
}

TEST(CothreadPoolDeathTest, AHandlerRunningOffItsStackIsStoppedAsAnOverrun) {
    // The threadsafe style runs the death statement in a freshly started child, away from this
    // process's fibers. A handler that recurses off its cothread stack must end the child with the
    // overrun message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            fiber_set_t fibers;
            cothread_pool_t pool(fibers, [](cothread_t&) { use_stack(0); });
            pool.run(pool.take(), process(0), nullptr);
        },
        "Cothread stack overrun!");
}

} // namespace

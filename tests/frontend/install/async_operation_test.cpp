// Background operations: how a job's end sets state, progress and messages;
// the busy indicator's steps; cancellation at a checkpoint; restarting; and
// that destroying an operation waits for its job.
#include "frontend/install/async_operation.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "qel/exception.h"

namespace {

// What one job should leave behind: state, progress, queued messages and the result future's
// value.
struct JobCase {
    const char* name;
    std::function<bool(async_operation_t&)> job;
    int32_t state;
    float progress;
    std::vector<std::string> messages;
    bool result;
};

// A clean return leaves state 1 and progress 1.0; any message or throw gives state 2, even when
// the job returned true, and a throw keeps the progress the job had reached.
TEST(AsyncOperation, JobEndings) {
    const JobCase cases[] = {
        {"normal return", [](async_operation_t&) { return true; }, 1, 1.0f, {}, true},
        {"message, then return",
         [](async_operation_t& op) {
             op.add_message("GAME.DAT is not a recognized image file or directory");
             return true;
         },
         2,
         1.0f,
         {"GAME.DAT is not a recognized image file or directory"},
         true},
        {"standard exception keeps the progress it had",
         [](async_operation_t& op) -> bool {
             op.progress.store(0.25f);
             throw std::runtime_error("disk read error");
         },
         2,
         0.25f,
         {"disk read error"},
         false},
        {"own exception, text with a percent sign kept verbatim",
         [](async_operation_t& op) -> bool { throw qel::string_exception_t(qel::string_t("100% done %d")); },
         2,
         0.0f,
         {"100% done %d"},
         false},
        {"other object after one message",
         [](async_operation_t& op) -> bool {
             op.add_message("first");
             throw 42;
         },
         2,
         0.0f,
         {"first"},
         false},
        {"other object alone",
         [](async_operation_t&) -> bool { throw 42; },
         2,
         0.0f,
         {"Unexpected exception error."},
         false},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        async_operation_t op(nullptr, nullptr);
        // The job's return value, or its exception, arrives through op.result, whose get waits for
        // the end.
        op.start("Scanning directories\xE2\x80\xA6", [&op, &c] { return c.job(op); });
        EXPECT_EQ(op.result.get(), c.result);
        EXPECT_EQ(op.state.load(), c.state);
        EXPECT_FLOAT_EQ(op.progress.load(), c.progress);
        std::vector<std::string> messages;
        while (op.message_count() != 0)
            messages.push_back(op.pop_message());
        EXPECT_EQ(messages, c.messages);
        // The title given to start stays in the display after the job ends.
        EXPECT_EQ(op.display().title, "Scanning directories\xE2\x80\xA6");
    }
}

TEST(AsyncOperation, ConstructedIdleAndEmpty) {
    async_operation_t op(nullptr, nullptr);
    EXPECT_EQ(op.state.load(), 1);
    EXPECT_FALSE(op.cancel_requested.load());
    EXPECT_EQ(op.display(), (async_operation_t::display_t{"", "", 0.0f}));
    // An empty queue gives an empty text and leaves the state alone.
    EXPECT_EQ(op.pop_message(), "");
    EXPECT_EQ(op.state.load(), 1);
}

TEST(AsyncOperation, BusyIndicatorSteps) {
    async_operation_t op(nullptr, nullptr);
    // Times are in nanoseconds: the first pulse steps at once, later ones only 16 ms after the
    // last step.
    const int64_t t0 = 5'000'000'000;
    op.pulse_at(t0);
    EXPECT_FLOAT_EQ(op.progress.load(), -0.01f);
    op.pulse_at(t0 + 10'000'000); // 10 ms later: no step
    EXPECT_FLOAT_EQ(op.progress.load(), -0.01f);
    op.pulse_at(t0 + 15'999'999); // still within 16 ms
    EXPECT_FLOAT_EQ(op.progress.load(), -0.01f);
    op.pulse_at(t0 + 16'000'000);
    EXPECT_FLOAT_EQ(op.progress.load(), -0.02f);
    // A known fraction turns into the busy run from its magnitude.
    op.progress.store(0.5f);
    op.pulse_at(t0 + 40'000'000);
    // 0.5 becomes −0.5 and then takes one step of −0.01.
    EXPECT_FLOAT_EQ(op.progress.load(), -0.51f);
    // Past -1 the run starts again at 0.
    op.progress.store(-0.995f);
    op.pulse_at(t0 + 80'000'000);
    // −0.995 minus 0.01 passes −1, so the run wraps to 0.
    EXPECT_EQ(op.progress.load(), 0.0f);
}

TEST(AsyncOperation, ReportDetailSetsTheLineAndPulses) {
    async_operation_t op(nullptr, nullptr);
    report_detail(op, "Z:\\SETUP");
    EXPECT_EQ(op.display().detail, "Z:\\SETUP");
    EXPECT_LT(op.progress.load(), 0.0f);
    op.cancel_requested.store(true);
    try {
        report_detail(op, "Z:\\DATA");
        ADD_FAILURE() << "no exception";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Operation cancelled.");
    }
    // The detail is set before the cancellation check, so it shows the path being handled when the
    // throw happened.
    EXPECT_EQ(op.display().detail, "Z:\\DATA");
}

TEST(AsyncOperation, CancelBeforeTheFirstCheckpoint) {
    async_operation_t op(nullptr, nullptr);
    // The gate holds the job before its first checkpoint, so the test sees state 3 and requests
    // cancellation while it runs.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    bool went_past = false;
    op.start("Matching files\xE2\x80\xA6", [&] {
        opened.wait();
        report_detail(op, "first");
        went_past = true;
        return true;
    });
    EXPECT_EQ(op.state.load(), 3);
    op.cancel_requested.store(true);
    gate.set_value();
    // report_detail threw at the checkpoint, so the job ended with result false, state 2 and the
    // cancellation text as its one message.
    EXPECT_FALSE(op.result.get());
    EXPECT_FALSE(went_past);
    EXPECT_EQ(op.state.load(), 2);
    ASSERT_EQ(op.message_count(), 1u);
    EXPECT_EQ(op.pop_message(), "Operation cancelled.");
}

TEST(AsyncOperation, StartAgainResetsEverything) {
    async_operation_t op(nullptr, nullptr);
    op.start("First", [&op] {
        op.set_detail("one");
        op.add_message("failed once");
        return false;
    });
    // The first job must end before start is called again.
    op.wait();
    EXPECT_EQ(op.state.load(), 2);
    op.cancel_requested.store(true);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    op.start("Second", [&] {
        opened.wait();
        return true;
    });
    // Everything is reset before the second job runs.
    EXPECT_EQ(op.state.load(), 3);
    EXPECT_FALSE(op.cancel_requested.load());
    EXPECT_EQ(op.message_count(), 0u);
    EXPECT_EQ(op.display(), (async_operation_t::display_t{"Second", "", 0.0f}));
    gate.set_value();
    EXPECT_TRUE(op.result.get());
    EXPECT_EQ(op.state.load(), 1);
}

// An operation with a member its job writes, as the identification's results.
struct ResultOperation : async_operation_t {
    // The derived destructor waits before its members are destroyed; waiting only in the base
    // destructor would come after `results` and `finished` were already gone.
    ResultOperation(bool& finished_at_destruction)
        : async_operation_t(nullptr, nullptr), seen(finished_at_destruction) {}
    ~ResultOperation() {
        wait();
        seen = finished.load();
    }
    std::atomic<bool> finished{false};
    std::vector<int> results;
    bool& seen;
};

TEST(AsyncOperation, DestructionWaitsForTheJob) {
    bool finished_at_destruction = false;
    auto op = std::make_unique<ResultOperation>(finished_at_destruction);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    ResultOperation* raw = op.get();
    // Captures the raw pointer and the shared future by value, because op is reset on another
    // thread.
    op->start("Copying files\xE2\x80\xA6", [raw, opened] {
        opened.wait();
        raw->results.assign(1000, 7);
        raw->finished.store(true);
        return true;
    });
    // Destroyed on another thread while the job may still be at its gate:
    // destruction completes only after the job has returned.
    std::thread destroyer([&op] { op.reset(); });
    gate.set_value();
    destroyer.join();
    EXPECT_TRUE(finished_at_destruction);
}

} // namespace

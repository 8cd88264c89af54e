// Events, mutexes, critical sections, Interlocked, handle services, named
// objects and file mappings as a program meets them under win-run. The
// guest program prints what it finds; the expected lines are worked out by
// hand from what Windows answers (258 = 102h is WAIT_TIMEOUT, 183 = B7h is
// ERROR_ALREADY_EXISTS, 6 is ERROR_INVALID_HANDLE).
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/win_run_rig.h"

namespace {

using win_run_test::WinRun;

struct part_t {
    const char* argument;
    const char* expected;
};

const part_t parts[] = {
    // Two threads wait on a manual-reset event: one SetEvent ends both waits,
    // and the event stays signalled.
    {"manual",
     "before=00000000\nset=00000001\nwoken=00000002\nresults=00000000\nafter=00000000\nreset=00000001\n"
     "cleared=00000102\nend\n"},
    // With an auto-reset event one waiter takes it (0), the other times out
    // (258), and the event is clear again.
    {"auto",
     "before=00000000\nset=00000001\nwoken=00000001\nresults=00000102\nafter=00000102\nreset=00000001\n"
     "cleared=00000102\nend\n"},
    // Created owned and waited once more: two releases free it; a release by
    // a thread that does not own it answers TRUE and changes nothing; the
    // wrong handle types answer FALSE.
    {"mutex",
     "own=00000000\nother=00000102\nrelease1=00000001\nother1=00000102\nrelease2=00000001\nother2=00000000\n"
     "notowner=00000001\nstill=00000102\nwrongtype=00000000\nend\n"},
    // Entered twice; another thread's leave changes nothing; two leaves free
    // it; deleted twice; zero-filled structures return at once.
    {"critsec",
     "fields=00000000\nnamed=00000001\nheld=00000102\nheld1=00000102\nfree=00000000\ndeleted=00000000\n"
     "again=00000000\nzero ok\nend\n"},
    {"interlocked", "inc=80000000\na=80000000\ndec=FFFFFFFF\nb=FFFFFFFF\nend\n"},
    // A duplicate of the current-thread pseudo handle closes without harm;
    // a second close of one value fails with 6 and leaves the duplicate's
    // object alive; a running thread's handle closes and the thread runs on.
    {"handles",
     "dup=00000001\nreal=00000001\nclose=00000001\nclose2=00000000\nerror=00000006\ndup2=00000001\n"
     "closee=00000001\nclosee2=00000000\nerror2=00000006\nsetd=00000001\nclosed=00000001\nsetgone=00000000\n"
     "close0=00000060\ncloseff=00000060\ndupbad=00000000\ntarget=00001234\nclosethread=00000001\n"
     "ranon=00000001\nend\n"},
    // A named mapping twice (0, then 183 with another handle), a wait on it
    // timing out, an unnamed one leaving the last error alone, the name free
    // again once both handles are closed.
    {"mapping",
     "first=00000000\nsecond=000000B7\ndiffer=00000001\nwait=00000102\nunnamed=00000001\ncloses=00000003\n"
     "again=00000000\nend\n"},
    // Named events: the second create shares the first's object and ignores
    // its values; names differ by case; an empty name is a name; an event
    // name that a mutex holds gives the mutex (183) and SetEvent fails on
    // it; OpenEventW of an unknown name leaves the last error (1234 = 4D2h).
    {"named",
     "e1=00000000\ne2=000000B7\nedistinct=00000001\nestate=00000102\neshared=00102000\ncase=00000000\n"
     "empty1=00000000\nempty2=000000B7\nm=00000000\neonm=000000B7\nseteonm=00000000\nopen=00000001\n"
     "opennone=00000000\nopenerror=000004D2\nfresh=00000000\nend\n"},
};

TEST_F(WinRun, K2SynchronisationAndHandleParts) {
    put("k2_sync", "SYNC.EXE");
    for (const part_t& part : parts) {
        const win_run_test::outcome_t o = run_program("SYNC.EXE", part.argument);
        EXPECT_EQ(o.exit_code, 0) << part.argument << "\n" << o.err;
        EXPECT_EQ(o.out, part.expected) << part.argument << "\n" << o.err;
    }
}

// CloseHandle of a heap: FALSE and ERROR_INVALID_HANDLE (6), and the program
// goes on.
TEST_F(WinRun, K2CloseHandleOfAHeapIsRefused) {
    put("k2_sync", "SYNC.EXE");
    const win_run_test::outcome_t o = run_program("SYNC.EXE", "heap");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "closing heap\nclose=00000000\nerror=00000006\nend\n");
}

TEST_F(WinRun, K2OpenEventOfTheSteamLockRefusesTheGame) {
    put("k2_sync", "SYNC.EXE");
    const win_run_test::outcome_t o = run_program("SYNC.EXE", "steam");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "asking\n");
    EXPECT_NE(o.err.find("Steam Not Supported\nThis game is attempting to talk to the Steam client. "
                         "Unfortunately, BRANOX doesn't currently have Steam support, so you won't be able to "
                         "run this version of the game.\n\nTip: The versions you can find at "),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("don't have this limitation.\n"), std::string::npos) << o.err;
}

} // namespace

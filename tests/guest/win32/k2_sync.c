/* Events, mutexes, critical sections, Interlocked, handle services, named
   objects and mappings, one part per argument. Each part prints what it
   finds; the test compares the lines with values worked out by hand. */
#include "k2_guest.h"

#define W(text) ((const u16*)L##text)

static handle_t shared_event;
static volatile u32 woken;

/* Waits on the shared event; the wait's result is the exit code. */
static u32 __stdcall event_waiter(void* timeout) {
    u32 result = WaitForSingleObject(shared_event, (u32)timeout);
    if (result == 0) InterlockedIncrement(&woken);
    return result;
}

static void events(int manual) {
    shared_event = CreateEventA(0, manual, 0, 0);
    woken = 0;
    u32 timeout = manual ? INFINITE : 200;
    handle_t a = spawn(event_waiter, (void*)timeout);
    handle_t b = spawn(event_waiter, (void*)timeout);
    Sleep(20); /* both are waiting now */
    show("before", woken);
    show("set", SetEvent(shared_event));
    Sleep(20);
    show("woken", woken);
    u32 ra = join(a), rb = join(b);
    show("results", ra + rb);
    /* A manual event stays signalled, an auto event was cleared by its one waiter. */
    show("after", WaitForSingleObject(shared_event, 0));
    show("reset", ResetEvent(shared_event));
    show("cleared", WaitForSingleObject(shared_event, 0));
}

/* One try of the object from another thread, with time-out 0. */
static u32 __stdcall try_once(void* object) {
    return WaitForSingleObject(object, 0);
}

static u32 probe(handle_t object) {
    return join(spawn(try_once, object));
}

static void mutexes(void) {
    handle_t m = CreateMutexA(0, 1, 0);
    show("own", WaitForSingleObject(m, 0)); /* count 2 */
    show("other", probe(m));
    show("release1", ReleaseMutex(m));
    show("other1", probe(m));
    show("release2", ReleaseMutex(m));
    /* This thread takes it and ends owning it; its handle stays open, so no
       later thread reuses its handle value. */
    handle_t taker = spawn(try_once, m);
    WaitForSingleObject(taker, INFINITE);
    u32 taken = 0xDEADDEAD;
    GetExitCodeThread(taker, &taken);
    show("other2", taken);
    show("notowner", ReleaseMutex(m));
    show("still", probe(m));
    CloseHandle(taker);
    handle_t e = CreateEventA(0, 1, 1, 0);
    show("wrongtype", ReleaseMutex(e) | (SetEvent(m) << 4) | (ResetEvent(m) << 8));
    CloseHandle(e);
    CloseHandle(m);
}

static u32 section[6];

static u32 __stdcall leave_from_elsewhere(void* unused) {
    (void)unused;
    LeaveCriticalSection(section);
    return 0;
}

static void critical_sections(void) {
    for (int i = 0; i < 6; ++i) section[i] = 0x55555555;
    InitializeCriticalSection(section);
    show("fields", section[0] | section[1] | section[2] | section[3] | section[5]);
    show("named", section[4] != 0);
    handle_t lock = (handle_t)section[4];
    EnterCriticalSection(section);
    EnterCriticalSection(section);
    join(spawn(leave_from_elsewhere, 0));
    show("held", probe(lock));
    LeaveCriticalSection(section);
    show("held1", probe(lock));
    LeaveCriticalSection(section);
    show("free", probe(lock)); /* the probe ends owning it */
    DeleteCriticalSection(section);
    show("deleted", section[4]);
    DeleteCriticalSection(section);
    show("again", section[4]);
    EnterCriticalSection(section); /* no mutex: returns at once */
    LeaveCriticalSection(section);
    u32 zero[6] = {0, 0, 0, 0, 0, 0};
    EnterCriticalSection(zero);
    LeaveCriticalSection(zero);
    DeleteCriticalSection(zero);
    DeleteCriticalSection(zero);
    put("zero ok\n");
}

static void interlocked(void) {
    volatile u32 a = 0x7FFFFFFF, b = 0;
    show("inc", InterlockedIncrement(&a));
    show("a", a);
    show("dec", InterlockedDecrement(&b));
    show("b", b);
}

static volatile u32 ran_on;

static u32 __stdcall late_thread(void* unused) {
    (void)unused;
    Sleep(50);
    ran_on = 1;
    return 7;
}

static void handles(void) {
    handle_t me = 0;
    show("dup", DuplicateHandle((handle_t)-1, (handle_t)-2, (handle_t)-1, &me, 0, 0, 0));
    show("real", me != (handle_t)-2 && me != 0);
    show("close", CloseHandle(me));
    SetLastError(0);
    show("close2", CloseHandle(me));
    show("error", GetLastError());
    handle_t again = 0;
    show("dup2", DuplicateHandle((handle_t)-1, (handle_t)-2, (handle_t)-1, &again, 0, 0, 0));
    CloseHandle(again);
    /* A second close of one value leaves the duplicate's object alone. */
    handle_t e = CreateEventA(0, 1, 0, 0);
    handle_t d = 0;
    DuplicateHandle((handle_t)-1, e, (handle_t)-1, &d, 0, 0, 0);
    show("closee", CloseHandle(e));
    SetLastError(0);
    show("closee2", CloseHandle(e));
    show("error2", GetLastError());
    show("setd", SetEvent(d));
    show("closed", CloseHandle(d));
    show("setgone", SetEvent(d));
    SetLastError(0);
    show("close0", CloseHandle(0) | (GetLastError() << 4));
    SetLastError(0);
    show("closeff", CloseHandle((handle_t)-1) | (GetLastError() << 4));
    handle_t untouched = (handle_t)0x1234;
    show("dupbad", DuplicateHandle((handle_t)-1, (handle_t)0x10, (handle_t)-1, &untouched, 0, 0, 0));
    show("target", (u32)untouched);
    /* The handle of a running thread: closing it does not stop the thread. */
    handle_t t = spawn(late_thread, 0);
    show("closethread", CloseHandle(t));
    Sleep(100);
    show("ranon", ran_on);
}

/* A heap is HeapDestroy's to close: CloseHandle refuses it. */
static void heap_close(void) {
    handle_t heap = HeapCreate(0, 0, 0);
    put("closing heap\n");
    SetLastError(0);
    show("close", CloseHandle(heap));
    show("error", GetLastError());
}

static void mappings(void) {
    handle_t a = CreateFileMappingA((handle_t)-1, 0, 4, 0, 4096, "k2 map");
    show("first", GetLastError());
    handle_t b = CreateFileMappingW((handle_t)-1, 0, 4, 0, 4096, W("k2 map"));
    show("second", GetLastError());
    show("differ", a != b && a && b);
    show("wait", WaitForSingleObject(a, 0));
    SetLastError(77);
    handle_t u = CreateFileMappingA((handle_t)-1, 0, 4, 0, 65536, 0);
    show("unnamed", u != 0 && GetLastError() == 77);
    show("closes", CloseHandle(a) + CloseHandle(b) + CloseHandle(u));
    /* Once released, the name is free again. */
    handle_t c = CreateFileMappingA((handle_t)-1, 0, 4, 0, 4096, "k2 map");
    show("again", GetLastError());
    CloseHandle(c);
}

static void named(void) {
    handle_t e1 = CreateEventA(0, 0, 0, "k2 event");
    show("e1", GetLastError());
    handle_t e2 = CreateEventW(0, 1, 1, W("k2 event"));
    show("e2", GetLastError());
    show("edistinct", e1 != e2);
    /* The second call's values are unused: still an auto event, not signalled. */
    show("estate", WaitForSingleObject(e1, 0));
    SetEvent(e2);
    show("eshared", WaitForSingleObject(e1, 0) | (WaitForSingleObject(e1, 0) << 12));
    handle_t upper = CreateEventA(0, 0, 0, "K2 EVENT");
    show("case", GetLastError());
    handle_t empty1 = CreateEventA(0, 0, 0, "");
    show("empty1", GetLastError());
    handle_t empty2 = CreateEventA(0, 0, 0, "");
    show("empty2", GetLastError());
    handle_t m = CreateMutexA(0, 0, "k2 mutex");
    show("m", GetLastError());
    handle_t em = CreateEventA(0, 0, 0, "k2 mutex");
    show("eonm", GetLastError());
    show("seteonm", SetEvent(em));
    handle_t o = OpenEventA(0x1F0003, 0, "k2 event");
    show("open", o != 0 && o != e1 && o != e2);
    SetLastError(1234);
    show("opennone", (u32)OpenEventW(0x1F0003, 0, W("k2 none")));
    show("openerror", GetLastError());
    CloseHandle(o);
    CloseHandle(em);
    CloseHandle(m);
    CloseHandle(empty2);
    CloseHandle(empty1);
    CloseHandle(upper);
    CloseHandle(e2);
    CloseHandle(e1);
    /* Both handles closed: the name is gone with its object. */
    handle_t fresh = CreateEventA(0, 0, 0, "k2 event");
    show("fresh", GetLastError());
    CloseHandle(fresh);
}

static void steam(void) {
    put("asking\n");
    OpenEventA(0x1F0003, 0, "Global\\SteamStart_SharedMemLock");
    put("not reached\n");
}

void start(void) {
    const char* part = arguments_of(GetCommandLineA());
    if (same_word(part, "manual")) events(1);
    else if (same_word(part, "auto")) events(0);
    else if (same_word(part, "mutex")) mutexes();
    else if (same_word(part, "critsec")) critical_sections();
    else if (same_word(part, "interlocked")) interlocked();
    else if (same_word(part, "handles")) handles();
    else if (same_word(part, "heap")) heap_close();
    else if (same_word(part, "mapping")) mappings();
    else if (same_word(part, "named")) named();
    else if (same_word(part, "steam")) steam();
    else put("unknown part\n");
    put("end\n");
    ExitProcess(0);
}

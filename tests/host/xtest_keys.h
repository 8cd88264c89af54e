// Key presses and pointer moves made through the X server's XTEST
// extension, as a keyboard and a mouse would make them, for the tests that
// drive the real window under Xvfb.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <thread>

namespace host_test {

// The client side of XTEST, loaded at run time so that the test program
// links no X library (nor includes its headers, whose macros clash with the
// test framework's names): a display is an opaque pointer, a key symbol an
// unsigned long, a key code a byte, a boolean an int.
class xtest_t {
public:
    bool open(const std::string& display_name) {
        x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr) return false;
        open_display = reinterpret_cast<decltype(open_display)>(dlsym(x11, "XOpenDisplay"));
        close_display = reinterpret_cast<decltype(close_display)>(dlsym(x11, "XCloseDisplay"));
        string_to_keysym = reinterpret_cast<decltype(string_to_keysym)>(dlsym(x11, "XStringToKeysym"));
        keysym_to_keycode = reinterpret_cast<decltype(keysym_to_keycode)>(dlsym(x11, "XKeysymToKeycode"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
        fake_key = reinterpret_cast<decltype(fake_key)>(dlsym(xtst, "XTestFakeKeyEvent"));
        fake_motion = reinterpret_cast<decltype(fake_motion)>(dlsym(xtst, "XTestFakeMotionEvent"));
        default_root = reinterpret_cast<decltype(default_root)>(dlsym(x11, "XDefaultRootWindow"));
        query_pointer = reinterpret_cast<decltype(query_pointer)>(dlsym(x11, "XQueryPointer"));
        if (!open_display || !close_display || !string_to_keysym || !keysym_to_keycode || !flush ||
            !fake_key || !fake_motion || !default_root || !query_pointer)
            return false;
        // Xlib's default handler ends the process on any protocol error,
        // and SDL's requests to a server without a window manager can draw
        // one now and then; an error is ignored instead, and the test's own
        // checks decide.
        auto set_error_handler =
            reinterpret_cast<void* (*)(int (*)(void*, void*))>(dlsym(x11, "XSetErrorHandler"));
        if (set_error_handler == nullptr) return false;
        set_error_handler([](void*, void*) { return 0; });
        display = open_display(display_name.c_str());
        return display != nullptr;
    }
    ~xtest_t() {
        if (display != nullptr) close_display(display);
        if (xtst != nullptr) dlclose(xtst);
        if (x11 != nullptr) dlclose(x11);
    }
    // A key by its X name ("d", "Return"), pressed or released.
    void key(const char* name, bool press) {
        fake_key(display, keysym_to_keycode(display, string_to_keysym(name)), press ? 1 : 0, 0);
        flush(display);
    }
    void move_pointer(int x, int y) {
        fake_motion(display, -1, x, y, 0);
        flush(display);
    }
    // Whether a mapped window lies under the pointer: without a window
    // manager the keyboard goes there, and keys typed before it is mapped
    // are lost.
    bool window_under_pointer() {
        unsigned long root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!query_pointer(display, default_root(display), &root, &child, &root_x, &root_y, &x, &y, &mask))
            return false;
        return child != 0;
    }
    // Puts the pointer at (x, y) and waits up to `seconds` for a window to
    // be mapped there, then half a second more for the program to take the
    // focus; false when none came.
    bool wait_for_window(int x, int y, int seconds) {
        move_pointer(x, y);
        for (int waited = 0; !window_under_pointer() && waited < seconds * 10; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!window_under_pointer()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }

private:
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    void* (*open_display)(const char*) = nullptr;
    int (*close_display)(void*) = nullptr;
    unsigned long (*string_to_keysym)(const char*) = nullptr;
    unsigned char (*keysym_to_keycode)(void*, unsigned long) = nullptr;
    int (*flush)(void*) = nullptr;
    int (*fake_key)(void*, unsigned int, int, unsigned long) = nullptr;
    int (*fake_motion)(void*, int, int, int, unsigned long) = nullptr;
    unsigned long (*default_root)(void*) = nullptr;
    int (*query_pointer)(void*, unsigned long, unsigned long*, unsigned long*, int*, int*, int*, int*,
                         unsigned int*) = nullptr;
};

} // namespace host_test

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
        set_input_focus = reinterpret_cast<decltype(set_input_focus)>(dlsym(x11, "XSetInputFocus"));
        get_input_focus = reinterpret_cast<decltype(get_input_focus)>(dlsym(x11, "XGetInputFocus"));
        intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(x11, "XInternAtom"));
        get_window_property = reinterpret_cast<decltype(get_window_property)>(dlsym(x11, "XGetWindowProperty"));
        x_free = reinterpret_cast<decltype(x_free)>(dlsym(x11, "XFree"));
        if (!open_display || !close_display || !string_to_keysym || !keysym_to_keycode || !flush ||
            !fake_key || !fake_motion || !default_root || !query_pointer || !set_input_focus ||
            !get_input_focus || !intern_atom || !get_window_property || !x_free)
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
    // The top-level window under the pointer (0: none is mapped there).
    unsigned long window_under_pointer() {
        unsigned long root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!query_pointer(display, default_root(display), &root, &child, &root_x, &root_y, &x, &y, &mask))
            return 0;
        return child;
    }
    // The window that has the keyboard: 1 (PointerRoot) when it follows the
    // pointer, 0 when nobody has it.
    unsigned long input_focus() {
        unsigned long focus = 0;
        int revert = 0;
        get_input_focus(display, &focus, &revert);
        return focus;
    }
    // Puts the pointer at (x, y), waits up to `seconds` for a window to be
    // mapped there and gives it the keyboard (the server has no window
    // manager to do so), until the server says that window has the focus.
    // The window, or 0 when none came or it never took the focus.
    unsigned long wait_for_window(int x, int y, int seconds) {
        unsigned long window = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            move_pointer(x, y);
            window = window_under_pointer();
            if (window != 0) {
                // Should the program unmap the window (as some full-screen
                // switches do), the keyboard follows the pointer again.
                constexpr int revert_to_pointer_root = 1;
                set_input_focus(display, window, revert_to_pointer_root, 0);
                flush(display);
                if (input_focus() == window) return window;
            }
            if (std::chrono::steady_clock::now() >= end) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The window's title as the program set it (_NET_WM_NAME, UTF-8).
    std::string title(unsigned long window) {
        const unsigned long name = intern_atom(display, "_NET_WM_NAME", 0);
        unsigned long type = 0, count = 0, after = 0;
        int format = 0;
        unsigned char* value = nullptr;
        constexpr unsigned long any_property_type = 0;
        if (get_window_property(display, window, name, 0, 1024, 0, any_property_type, &type, &format, &count,
                                &after, &value) != 0 ||
            value == nullptr)
            return {};
        std::string text(reinterpret_cast<const char*>(value), format == 8 ? count : 0);
        x_free(value);
        return text;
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
    int (*set_input_focus)(void*, unsigned long, int, unsigned long) = nullptr;
    int (*get_input_focus)(void*, unsigned long*, int*) = nullptr;
    unsigned long (*intern_atom)(void*, const char*, int) = nullptr;
    int (*get_window_property)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*,
                               int*, unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*x_free)(void*) = nullptr;
};

} // namespace host_test

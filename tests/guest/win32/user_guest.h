/* USER32's structures as the window programs of the tests pass them. */
#ifndef USER_GUEST_H
#define USER_GUEST_H

#include "k1_guest.h"

/* WNDCLASSA. */
typedef struct {
    u32 style;
    void* procedure;
    int class_extra;
    int window_extra;
    u32 instance, icon, cursor, background;
    const char* menu_name;
    const char* class_name;
} wndclass_t;

/* MSG. */
typedef struct {
    u32 window, message, wparam, lparam, time;
    int x, y;
} msg_t;

#endif

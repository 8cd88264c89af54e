; A 16-bit program that loads what it shows from its own resources - a menu,
; a string, an accelerator table and an icon, written out below in their
; 16-bit forms - takes the built-in arrow cursor, and paints its client area
; in WM_PAINT: the system background colour over the top of the client
; rectangle (the class's COLOR_WINDOW + 1 background, erased by BEGINPAINT,
; shows below it), a red band moved with OFFSETRECT, the loaded string and
; the icon. It tries
; the rectangle, menu, string and system-information functions on the way,
; answers a message box and asks for help twice (once only to close it).
; Each result goes out as "label=hex" (report16.inc); the window stays on the
; screen and the program ends with exit code 0 after its first paint.
%define NE_SHIFT 4
%define NE_RES_SHIFT 4
%include "app16.inc"

DOS3CALL        equ 102
TEXTOUT         equ 33
CREATESOLIDBRUSH equ 66
DELETEOBJECT    equ 69
SETBKMODE       equ 2

MESSAGEBOX      equ 1
POSTQUITMESSAGE equ 6
GETWINDOWRECT   equ 32
GETCLIENTRECT   equ 33
BEGINPAINT      equ 39
ENDPAINT        equ 40
OFFSETRECT      equ 77
PTINRECT        equ 76
FILLRECT        equ 81
DRAWICON        equ 84
LOADMENU        equ 150
GETSUBMENU      equ 159
WINHELP         equ 171
LOADCURSOR      equ 173
LOADICON        equ 174
LOADSTRING      equ 176
LOADACCELERATORS equ 177
TRANSLATEACCELERATOR equ 178
GETSYSCOLOR     equ 180
GETMENUITEMCOUNT equ 263
GETMENUITEMID   equ 264
GETFREESYSTEMRESOURCES equ 284
LSTRCMP         equ 430
ANSIUPPER       equ 431
ANSINEXT        equ 472

WM_PAINT        equ 000Fh
WM_COMMAND      equ 0111h
COLOR_BACKGROUND equ 1
COLOR_WINDOW    equ 5
HELP_QUIT       equ 2
HELP_CONTENTS   equ 3
TRANSPARENT     equ 1

    APP16_BEGIN
    NE_RESOURCES
    NE_RESOURCE_SHIFT NE_RES_SHIFT
    NE_RESTYPE 8004h, 1                         ; RT_MENU
    NE_RESOURCE res_menu, res_menu_end, 0, 8001h
    NE_RESTYPE 8006h, 1                         ; RT_STRING, strings 0-15
    NE_RESOURCE res_strings, res_strings_end, 0, 8001h
    NE_RESTYPE 8009h, 1                         ; RT_ACCELERATOR
    NE_RESOURCE res_accel, res_accel_end, 0, 8001h
    NE_RESTYPE 8003h, 1                         ; RT_ICON
    NE_RESOURCE res_icon, res_icon_end, 0, 8001h
    NE_RESTYPE 800Eh, 1                         ; RT_GROUP_ICON
    NE_RESOURCE res_group, res_group_end, 0, 8001h
    NE_RESOURCES_END
    APP16_NAMES 'USER16P'

seg1:
start:
    mov V(v_instance), di

    ; String 1: "Hello, Win16", 12 characters; with room for one byte only
    ; the terminator alone.
    push word V(v_instance)
    push word 1
    PUSH_FAR text_buffer
    push word 32
    UCALL LOADSTRING
    REPORT 'string_length'
    mov al, V(text_buffer + 7)
    xor ah, ah
    REPORT 'string_char'
    push word V(v_instance)
    push word 1
    PUSH_FAR small_buffer
    push word 1
    UCALL LOADSTRING
    REPORT 'string_one'
    mov al, V(small_buffer)
    xor ah, ah
    REPORT 'string_one_byte'

    ; The menu: "&File" (a pop-up holding "E&xit", 101) and "&Help" (200).
    push word V(v_instance)
    push word 0
    push word 1
    UCALL LOADMENU
    mov V(v_menu), ax
    SAME_AS 0
    xor ax, 1
    REPORT 'menu'
    push word V(v_menu)
    UCALL GETMENUITEMCOUNT
    REPORT 'menu_count'
    push word V(v_menu)
    push word 0
    UCALL GETSUBMENU
    push ax
    push word 0
    UCALL GETMENUITEMID
    REPORT 'exit_id'
    push word V(v_menu)
    push word 1
    UCALL GETMENUITEMID
    REPORT 'help_id'
    push word V(v_menu)
    push word 0
    UCALL GETMENUITEMID
    mov V(v_word), dx
    REPORT 'popup_id_ax'
    mov ax, V(v_word)
    REPORT 'popup_id_dx'

    ; The accelerators, the icon and the arrow cursor (twice the same).
    push word V(v_instance)
    push word 0
    push word 1
    UCALL LOADACCELERATORS
    mov V(v_accel), ax
    SAME_AS 0
    xor ax, 1
    REPORT 'accelerators'
    push word V(v_instance)
    push word 0
    push word 1
    UCALL LOADICON
    mov V(v_icon), ax
    SAME_AS 0
    xor ax, 1
    REPORT 'icon'
    push word 0
    push word 0
    push word 7F00h
    UCALL LOADCURSOR
    mov V(v_cursor), ax
    push word 0
    push word 0
    push word 7F00h
    UCALL LOADCURSOR
    SAME_AS V(v_cursor)
    REPORT 'arrow_again'
    push word 0
    push word 0
    push word 7F01h
    UCALL LOADCURSOR
    SAME_AS V(v_cursor)
    REPORT 'ibeam_is_arrow'

    ; Strings and system information.
    PUSH_FAR upper_text
    UCALL ANSIUPPER
    SAME_AS upper_text - DATA
    REPORT 'upper_pointer'
    mov ax, V(upper_text)
    REPORT 'upper_ab'
    mov ax, V(upper_text + 2)
    REPORT 'upper_kept'
    PUSH_FAR upper_text
    UCALL ANSINEXT
    sub ax, upper_text - DATA
    REPORT 'next_step'
    PUSH_FAR compare_abc
    PUSH_FAR compare_abd
    UCALL LSTRCMP
    REPORT 'compare'
    push word 0
    UCALL GETFREESYSTEMRESOURCES
    REPORT 'free'
    push word COLOR_WINDOW
    UCALL GETSYSCOLOR
    mov ax, dx
    REPORT 'window_colour_dx'

    ; A rectangle of no window: the caller's words stay.
    push word 0FFCh
    PUSH_FAR guard_rect
    UCALL GETWINDOWRECT
    REPORT 'no_window_rect'
    mov ax, V(guard_rect + 6)
    REPORT 'guard_kept'

    ; The class: the icon, the arrow, the window colour behind.
    mov ax, V(v_icon)
    mov V(wc_icon), ax
    mov ax, V(v_cursor)
    mov V(wc_cursor), ax
    mov word V(wc_background), COLOR_WINDOW + 1
    REGISTER_CLASS window_procedure, class_name

    ; The window with the loaded menu.
    PUSH_FAR class_name
    PUSH_FAR title
    SHOW_NEW_WINDOW 00CFh, 20, 30, 240, 160, V(v_menu); WS_OVERLAPPEDWINDOW

    ; F1 in a key-down to the active window is command 300; the MSG comes
    ; back unchanged.
    mov ax, V(v_window)
    mov V(accel_msg), ax
    push word V(v_window)
    push word V(v_accel)
    PUSH_FAR accel_msg
    UCALL TRANSLATEACCELERATOR
    REPORT 'accel'
    mov ax, V(v_command)
    REPORT 'accel_command'
    mov ax, V(accel_msg + 4)
    REPORT 'accel_msg_key'

    ; The box waits for Enter, IDOK; help is refused once in a box that
    ; waits for Enter too, closed silently once. The window paints while
    ; they wait, and again as each goes; only the paint after them ends
    ; the program.
    push word V(v_window)
    PUSH_FAR box_text
    PUSH_FAR box_caption
    push word 0
    UCALL MESSAGEBOX
    REPORT 'box'
    push word V(v_window)
    PUSH_FAR help_file
    push word HELP_QUIT
    push word 0
    push word 0
    UCALL WINHELP
    REPORT 'help_quit'
    push word V(v_window)
    PUSH_FAR help_file
    push word HELP_CONTENTS
    push word 0
    push word 0
    UCALL WINHELP
    REPORT 'help_contents'
    mov word V(v_boxes_done), 1

message_loop:
    PUSH_FAR msg
    push word 0
    push word 0
    push word 0
    UCALL GETMESSAGE
    cmp ax, 0
    je L_quit
    push word V(v_window)
    push word V(v_accel)
    PUSH_FAR msg
    UCALL TRANSLATEACCELERATOR
    cmp ax, 0
    jne message_loop
    PUSH_FAR msg
    UCALL TRANSLATEMESSAGE
    PUSH_FAR msg
    UCALL DISPATCHMESSAGE
    jmp message_loop
L_quit:
    mov ax, V(v_paints)
    REPORT 'paints'
    mov ax, V(v_paint_dc)
    REPORT 'paint_dc'
    mov ax, V(client_rect + 4)
    REPORT 'client_right'
    mov ax, V(client_rect + 6)
    REPORT 'client_bottom'
    mov ax, V(v_band_in)
    REPORT 'band_in'
    mov ax, V(v_band_out)
    REPORT 'band_out'
    mov ax, V(band_rect)
    REPORT 'band_left'
    mov ax, V(v_fill)
    REPORT 'fill'
    mov ax, V(v_draw_icon)
    REPORT 'draw_icon'
    mov ax, V(v_end_paint)
    REPORT 'end_paint'
    mov ax, 4C00h
    KCALL DOS3CALL

window_procedure:
    ENTER_CALLBACK
    mov ax, MSG
    cmp ax, WM_PAINT
    je L_paint
    cmp ax, WM_COMMAND
    je L_command
    DEFAULT_PROCEDURE
    LEAVE_CALLBACK 10

L_command:
    mov ax, WPARAM
    mov V(v_command), ax
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

L_paint:
    inc word V(v_paints)
    push word HWND
    PUSH_FAR paint
    UCALL BEGINPAINT
    mov V(v_dc), ax
    SAME_AS V(paint)
    mov V(v_paint_dc), ax
    push word HWND
    PUSH_FAR client_rect
    UCALL GETCLIENTRECT

    ; The top 60 rows of the client area in the desktop's blue; below them
    ; the class background (COLOR_WINDOW + 1) that BEGINPAINT erased stays.
    mov ax, V(client_rect + 4)
    mov V(blue_rect + 4), ax
    push word COLOR_BACKGROUND
    UCALL GETSYSCOLOR
    push dx
    push ax
    GCALL CREATESOLIDBRUSH
    mov V(v_brush), ax
    push word V(v_dc)
    PUSH_FAR blue_rect
    push word V(v_brush)
    UCALL FILLRECT
    mov V(v_fill), ax
    push word V(v_brush)
    GCALL DELETEOBJECT

    ; A red band from (10, 10) - (110, 30), moved by (0, 60); set afresh
    ; for every paint, since the move is made in place.
    mov word V(band_rect), 10
    mov word V(band_rect + 2), 10
    mov word V(band_rect + 4), 110
    mov word V(band_rect + 6), 30
    push word 0
    push word 00FFh
    GCALL CREATESOLIDBRUSH
    mov V(v_brush), ax
    PUSH_FAR band_rect
    push word 0
    push word 60
    UCALL OFFSETRECT
    PUSH_FAR band_rect
    push word 80                        ; y, then x
    push word 10
    UCALL PTINRECT
    mov V(v_band_in), ax
    PUSH_FAR band_rect
    push word 90
    push word 110
    UCALL PTINRECT
    mov V(v_band_out), ax
    push word V(v_dc)
    PUSH_FAR band_rect
    push word V(v_brush)
    UCALL FILLRECT
    push word V(v_brush)
    GCALL DELETEOBJECT

    ; The string over the blue, and the icon at (150, 20).
    push word V(v_dc)
    push word TRANSPARENT
    GCALL SETBKMODE
    push word V(v_dc)
    push word 10
    push word 20
    PUSH_FAR text_buffer
    push word 12
    GCALL TEXTOUT
    push word V(v_dc)
    push word 150
    push word 20
    push word V(v_icon)
    UCALL DRAWICON
    mov V(v_draw_icon), ax

    push word HWND
    PUSH_FAR paint
    UCALL ENDPAINT
    mov V(v_end_paint), ax
    cmp word V(v_boxes_done), 0
    je L_paint_done
    push word 0
    UCALL POSTQUITMESSAGE
L_paint_done:
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

    APP16_SEGMENT_SWITCH
v_instance:     dw 0
v_menu:         dw 0
v_accel:        dw 0
v_icon:         dw 0
v_cursor:       dw 0
v_window:       dw 0
v_word:         dw 0
v_command:      dw 0
v_paints:       dw 0
v_boxes_done:   dw 0
v_paint_dc:     dw 0
v_dc:           dw 0
v_brush:        dw 0
v_fill:         dw 0
v_band_in:      dw 0
v_band_out:     dw 0
v_draw_icon:    dw 0
v_end_paint:    dw 0
guard_rect:     dw 0A5A5h, 0A5A5h, 0A5A5h, 0A5A5h
client_rect:    dw 0, 0, 0, 0
band_rect:      dw 10, 10, 110, 30
blue_rect:      dw 0, 0, 0, 60
paint:          times 32 db 0
; hwnd, WM_KEYDOWN, VK_F1, lParam, time, pt
accel_msg:      dw 0, 0100h, 0070h, 0001h, 003Bh, 0, 0, 0, 0
upper_text:     db 'ab', 0E9h, 81h, 'c', 0
compare_abc:    db 'abc', 0
compare_abd:    db 'abd', 0
box_caption:    db 'User16 box', 0
box_text:       db 'Painted it', 0
help_file:      db 'GAME.HLP', 0
class_name:     db 'Win16Paint', 0
title:          db 'Win16 Paint', 0
wndclass:       dw 0003h                        ; CS_VREDRAW | CS_HREDRAW
wc_procedure:   dw 0, 0
                dw 0, 0                         ; cbClsExtra, cbWndExtra
wc_instance:    dw 0
wc_icon:        dw 0
wc_cursor:      dw 0
wc_background:  dw 0
                dw 0, 0                         ; lpszMenuName
wc_class_name:  dw 0, 0
msg:            times 18 db 0
text_buffer:    times 32 db 0
small_buffer:   db 'Z', 'Z'
seg2_end:

; --- Resources, in their 16-bit forms ---

    NE_RES_ALIGN
; Menu: version 0, header size 0; a pop-up item has no id; MF_END (80h)
; closes a level, MF_POPUP (10h) opens one.
res_menu:
    dw 0, 0
    dw 0010h
    db '&File', 0
    dw 0080h, 101
    db 'E&xit', 0
    dw 0080h, 200
    db '&Help', 0
res_menu_end:

    NE_RES_ALIGN
; Strings 0 to 15: a length byte and the text each; only string 1 is set.
res_strings:
    db 0
    db 12, 'Hello, Win16'
    times 14 db 0
res_strings_end:

    NE_RES_ALIGN
; Accelerators: flags byte (FVIRTKEY 1, last entry 80h), key, command.
res_accel:
    db 81h
    dw 0070h, 300
res_accel_end:

    NE_RES_ALIGN
; A 32 x 32 two-colour icon: a frame and a cross, opaque. A two-colour
; icon is a monochrome one: it shows white on black whatever its colour table.
res_icon:
    dd 40, 32, 64                               ; header size, width, height (both masks)
    dw 1, 1                                     ; planes, bits per pixel
    dd 0, 256, 0, 0, 2, 0                       ; no compression, image size, ..., 2 colours
    db 0, 0, 0, 0                               ; black
    db 0, 0, 0FFh, 0                            ; red (blue, green, red)
%assign row 0
%rep 32
%if row == 0 || row == 31
%assign bits 0FFFFFFFFh
%else
%assign bits 80000001h | (1 << row) | (1 << (31 - row))
%endif
    db (bits >> 24) & 0FFh, (bits >> 16) & 0FFh, (bits >> 8) & 0FFh, bits & 0FFh
%assign row row + 1
%endrep
    times 128 db 0                              ; AND mask: every pixel drawn
res_icon_end:

    NE_RES_ALIGN
; The icon directory: one 32 x 32 two-colour image, icon 1.
res_group:
    dw 0, 1, 1
    db 32, 32, 2, 0
    dw 1, 1
    dd res_icon_end - res_icon
    dw 1
res_group_end:

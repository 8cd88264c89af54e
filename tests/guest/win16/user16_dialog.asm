; A 16-bit program with a modeless dialog from its own RT_DIALOG resource,
; written out below in its 16-bit form (a static text, a check box, a
; horizontal scroll-bar control and two push buttons), over a window with a
; vertical scroll bar. It sets and reads the window's bar and the control's
; (a -1 range end or position is 65535 there), looks the dialog's items up,
; makes the dialog once more for an instance handle nothing knows (the
; program's own resource serves) and asks for a template it does not have.
; Each result goes out as "label=hex" (report16.inc); a timer ends the
; message loop once everything has painted, with exit code 0.
%define NE_SHIFT 4
%define NE_RES_SHIFT 4
%include "app16.inc"

DOS3CALL        equ 102
CREATESOLIDBRUSH equ 66

POSTQUITMESSAGE equ 6
SETTIMER        equ 10
KILLTIMER       equ 12
DESTROYWINDOW   equ 53
SETSCROLLPOS    equ 62
GETSCROLLPOS    equ 63
SETSCROLLRANGE  equ 64
GETSCROLLRANGE  equ 65
CREATEDIALOG    equ 89
GETDLGITEM      equ 91
SHOWSCROLLBAR   equ 267

WM_INITDIALOG   equ 0110h
WM_TIMER        equ 0113h
SB_VERT         equ 1
SB_CTL          equ 2

    APP16_BEGIN
    NE_RESOURCES
    NE_RESOURCE_SHIFT NE_RES_SHIFT
    NE_RESTYPE 8005h, 1                         ; RT_DIALOG
    NE_RESOURCE res_dialog, res_dialog_end, 0, 8001h
    NE_RESOURCES_END
    APP16_NAMES 'USER16D'

seg1:
start:
    mov V(v_instance), di

    ; The class: white behind.
    push word 00FFh
    push word 0FFFFh
    GCALL CREATESOLIDBRUSH
    mov V(wc_background), ax
    REGISTER_CLASS window_procedure, class_name

    ; An overlapped window with a vertical scroll bar.
    PUSH_FAR class_name
    PUSH_FAR title
    SHOW_NEW_WINDOW 00EFh, 20, 30, 320, 240; WS_OVERLAPPEDWINDOW | WS_VSCROLL

    ; The window's vertical bar: 0 to 100, at 40.
    push word V(v_window)
    push word SB_VERT
    push word 0
    push word 100
    push word 0
    UCALL SETSCROLLRANGE
    REPORT 'range_set'
    push word V(v_window)
    push word SB_VERT
    push word 40
    push word 1
    UCALL SETSCROLLPOS
    REPORT 'pos_set'
    push word V(v_window)
    push word SB_VERT
    UCALL GETSCROLLPOS
    REPORT 'pos'
    push word V(v_window)
    push word SB_VERT
    PUSH_FAR range_min
    PUSH_FAR range_max
    UCALL GETSCROLLRANGE
    REPORT 'range'
    mov ax, V(range_min)
    REPORT 'range_min'
    mov ax, V(range_max)
    REPORT 'range_max'
    ; No window: the caller's words stay.
    push word 0FFCh
    push word SB_VERT
    PUSH_FAR guard_min
    PUSH_FAR guard_max
    UCALL GETSCROLLRANGE
    REPORT 'no_window_range'
    mov ax, V(guard_min)
    REPORT 'guard_min'
    mov ax, V(guard_max)
    REPORT 'guard_max'
    ; The vertical bar shown again: it is there already, nothing changes.
    push word V(v_window)
    push word SB_VERT
    push word 1
    UCALL SHOWSCROLLBAR
    REPORT 'show_bar'

    ; The dialog for an instance handle nothing knows: the program's own
    ; template; then a template the program does not have.
    push word 1234h
    push word 0
    push word 1
    push word V(v_window)
    PUSH_PROC dialog_procedure
    UCALL CREATEDIALOG
    mov V(v_other), ax
    SAME_AS 0
    xor ax, 1
    REPORT 'dialog_unknown_instance'
    push word V(v_other)
    UCALL DESTROYWINDOW
    push word V(v_instance)
    push word 0
    push word 9
    push word V(v_window)
    PUSH_PROC dialog_procedure
    UCALL CREATEDIALOG
    REPORT 'dialog_missing'

    ; The dialog that stays.
    push word V(v_instance)
    push word 0
    push word 1
    push word V(v_window)
    PUSH_PROC dialog_procedure
    UCALL CREATEDIALOG
    mov V(v_dialog), ax
    SAME_AS 0
    xor ax, 1
    REPORT 'dialog'
    mov ax, V(v_init_hwnd)
    SAME_AS V(v_dialog)
    REPORT 'init_hwnd'
    mov ax, V(v_inits)
    REPORT 'inits'

    ; Its items by id.
    push word V(v_dialog)
    push word 101
    UCALL GETDLGITEM
    mov V(v_bar), ax
    SAME_AS 0
    xor ax, 1
    REPORT 'item'
    push word V(v_dialog)
    push word 55
    UCALL GETDLGITEM
    REPORT 'item_missing'
    push word 0FFCh
    push word 101
    UCALL GETDLGITEM
    REPORT 'item_no_dialog'

    ; The control: ends and positions are ints, -100 to -1 at -1.
    push word V(v_bar)
    push word SB_CTL
    push word 0FF9Ch
    push word 0FFFFh
    push word 0
    UCALL SETSCROLLRANGE
    push word V(v_bar)
    push word SB_CTL
    push word 0FFFFh
    push word 0
    UCALL SETSCROLLPOS
    push word V(v_bar)
    push word SB_CTL
    UCALL GETSCROLLPOS
    REPORT 'ctl_pos'
    push word V(v_bar)
    push word SB_CTL
    PUSH_FAR range_min
    PUSH_FAR range_max
    UCALL GETSCROLLRANGE
    mov ax, V(range_min)
    REPORT 'ctl_min'
    mov ax, V(range_max)
    REPORT 'ctl_max'
    ; Then 0 to 10 at 5, for the picture.
    push word V(v_bar)
    push word SB_CTL
    push word 0
    push word 10
    push word 1
    UCALL SETSCROLLRANGE
    push word V(v_bar)
    push word SB_CTL
    push word 5
    push word 1
    UCALL SETSCROLLPOS
    push word V(v_bar)
    push word SB_CTL
    UCALL GETSCROLLPOS
    REPORT 'ctl_pos_after'

    ; Everything paints before the timer's message comes.
    push word V(v_window)
    push word 1
    push word 200
    push word 0
    push word 0
    UCALL SETTIMER

    MESSAGE_LOOP msg
    mov ax, V(v_inits)
    REPORT 'inits_at_end'
    mov ax, 4C00h
    KCALL DOS3CALL

window_procedure:
    ENTER_CALLBACK
    cmp word MSG, WM_TIMER
    je L_timer
    DEFAULT_PROCEDURE
    LEAVE_CALLBACK 10

L_timer:
    push word HWND
    push word 1
    UCALL KILLTIMER
    push word 0
    UCALL POSTQUITMESSAGE
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

; The dialog procedure: counts WM_INITDIALOG and lets the default focus
; stand; everything else is left to the default processing.
dialog_procedure:
    ENTER_CALLBACK
    xor ax, ax
    cmp word MSG, WM_INITDIALOG
    jne L_dialog_done
    inc word V(v_inits)
    mov ax, HWND
    mov V(v_init_hwnd), ax
    mov ax, 1
L_dialog_done:
    xor dx, dx
    LEAVE_CALLBACK 10

    APP16_SEGMENT_SWITCH
v_instance:     dw 0
v_window:       dw 0
v_dialog:       dw 0
v_other:        dw 0
v_bar:          dw 0
v_inits:        dw 0
v_init_hwnd:    dw 0
range_min:      dw 0A5A5h
range_max:      dw 0A5A5h
guard_min:      dw 0A5A5h
guard_max:      dw 0A5A5h
class_name:     db 'Win16Dialog', 0
title:          db 'Win16 Dialog', 0
wndclass:       dw 0003h                        ; CS_VREDRAW | CS_HREDRAW
wc_procedure:   dw 0, 0
                dw 0, 0                         ; cbClsExtra, cbWndExtra
wc_instance:    dw 0
                dw 0, 0                         ; hIcon, hCursor
wc_background:  dw 0
                dw 0, 0                         ; lpszMenuName
wc_class_name:  dw 0, 0
msg:            times 18 db 0
seg2_end:

; --- Resources, in their 16-bit forms ---

    NE_RES_ALIGN
; Dialog 1: style, a byte item count, the rectangle in dialog units, no
; menu, the dialog class, the caption. Each item: rectangle, id, style, a
; predefined class byte (80h button, 82h static, 84h scroll bar), its text
; and a byte count of creation data.
res_dialog:
    dd 90C80080h                    ; WS_POPUP|WS_VISIBLE|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME
    db 5
    dw 10, 10, 120, 74
    db 0, 0
    db 'Level 16', 0
    dw 8, 8, 104, 10, 0FFFFh
    dd 50000000h                    ; WS_CHILD|WS_VISIBLE, SS_LEFT
    db 82h, 'Pick a level:', 0, 0
    dw 8, 22, 60, 12, 100
    dd 50010003h                    ; WS_TABSTOP, BS_AUTOCHECKBOX
    db 80h, '&Sound', 0, 0
    dw 8, 38, 104, 10, 101
    dd 50000000h                    ; SBS_HORZ
    db 84h, 0, 0
    dw 8, 54, 40, 14, 1
    dd 50010001h                    ; BS_DEFPUSHBUTTON
    db 80h, 'OK', 0, 0
    dw 72, 54, 40, 14, 2
    dd 50010000h                    ; BS_PUSHBUTTON
    db 80h, 'Cancel', 0, 0
res_dialog_end:

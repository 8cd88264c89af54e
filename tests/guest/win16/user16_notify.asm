; A 16-bit program whose window holds built-in controls (an edit, a list box
; with LBS_NOTIFY and a vertical scroll bar) and records what reaches its
; window procedure from them in the 16-bit packing: WM_COMMAND with the id
; in wParam and MAKELONG(control, code) in lParam, WM_PARENTNOTIFY of a
; child's creation the same way, WM_CTLCOLOR with the control and its type,
; WM_VSCROLL with the code in wParam and MAKELONG(position, control). It
; also sets the bar's range and position to negative ints. Each result goes
; out as "label=hex" (report16.inc); the program ends with exit code 0.
%define NE_SHIFT 4
%include "app16.inc"

; CHILD class, style high word, style low word, y, id: a 100 x 40 child of
; the window at (10, y); the handle into AX.
%macro CHILD 5
    PUSH_FAR %1
    push word 0
    push word 0
    push word %2
    push word %3
    push word 10
    push word %4
    push word 100
    push word 40
    push word V(v_window)
    push word %5
    push word V(v_instance)
    push word 0
    push word 0
    UCALL CREATEWINDOW
%endmacro
; SENDMESSAGE(window, message, wParam, lParam high, lParam low)
%macro SEND 5
    push word %1
    push word %2
    push word %3
    push word %4
    push word %5
    UCALL SENDMESSAGE
%endmacro

DOS3CALL        equ 102

DESTROYWINDOW   equ 53
SETSCROLLPOS    equ 62
GETSCROLLPOS    equ 63
SETSCROLLRANGE  equ 64
SENDMESSAGE     equ 111

WM_CTLCOLOR     equ 0019h
WM_KEYDOWN      equ 0100h
WM_CHAR         equ 0102h
WM_COMMAND      equ 0111h
WM_VSCROLL      equ 0115h
WM_PARENTNOTIFY equ 0210h
LB_ADDSTRING16  equ 0401h
VK_DOWN         equ 28h
SB_CTL          equ 2
EDIT_ID         equ 101
LIST_ID         equ 102
BAR_ID          equ 103

    APP16_BEGIN
    APP16_NAMES 'USER16N'

seg1:
start:
    mov V(v_instance), di
    REGISTER_CLASS window_procedure, class_name

    PUSH_FAR class_name
    PUSH_FAR title
    SHOW_NEW_WINDOW 00CFh, 20, 30, 240, 200; WS_OVERLAPPEDWINDOW

    ; WS_CHILD | WS_VISIBLE | WS_BORDER; WS_CHILD | WS_VISIBLE | LBS_NOTIFY;
    ; WS_CHILD | WS_VISIBLE | SBS_VERT.
    CHILD edit_class, 5080h, 0, 10, EDIT_ID
    mov V(v_edit), ax
    CHILD list_class, 5000h, 1, 60, LIST_ID
    mov V(v_list), ax
    CHILD bar_class, 5000h, 1, 110, BAR_ID
    mov V(v_bar), ax

    ; A typed character changes the edit's text: EN_CHANGE (300h).
    SEND V(v_edit), WM_CHAR, 'q', 0, 0
    ; Two items, then the down arrow selects the first: LBN_SELCHANGE (1).
    push word V(v_list)
    push word LB_ADDSTRING16
    push word 0
    PUSH_FAR item_one
    UCALL SENDMESSAGE
    push word V(v_list)
    push word LB_ADDSTRING16
    push word 0
    PUSH_FAR item_two
    UCALL SENDMESSAGE
    SEND V(v_list), WM_KEYDOWN, VK_DOWN, 0, 0

    ; The bar's range -10 to 10 and position -5 are ints.
    push word V(v_bar)
    push word SB_CTL
    push word -10
    push word 10
    push word 0
    UCALL SETSCROLLRANGE
    push word V(v_bar)
    push word SB_CTL
    push word -5
    push word 0
    UCALL SETSCROLLPOS
    REPORT 'setscrollpos'
    push word V(v_bar)
    push word SB_CTL
    UCALL GETSCROLLPOS
    REPORT 'getscrollpos'
    ; The down arrow on the bar: WM_VSCROLL with SB_LINEDOWN (1).
    SEND V(v_bar), WM_KEYDOWN, VK_DOWN, 0, 0

    mov ax, V(v_edit_id)
    REPORT 'edit_id'
    mov ax, V(v_edit_code)
    REPORT 'edit_code'
    mov ax, V(v_edit_control)
    SAME_AS V(v_edit)
    REPORT 'edit_control'
    mov ax, V(v_list_id)
    REPORT 'list_id'
    mov ax, V(v_list_code)
    REPORT 'list_code'
    mov ax, V(v_list_control)
    SAME_AS V(v_list)
    REPORT 'list_control'
    mov ax, V(v_created_event)
    REPORT 'parentnotify_event'
    mov ax, V(v_created_child)
    SAME_AS V(v_edit)
    REPORT 'parentnotify_child'
    mov ax, V(v_ctlcolor_edit)
    SAME_AS V(v_edit)
    REPORT 'ctlcolor_edit'
    mov ax, V(v_ctlcolor_list)
    SAME_AS V(v_list)
    REPORT 'ctlcolor_list'
    mov ax, V(v_scroll_code)
    REPORT 'vscroll_code'
    mov ax, V(v_scroll_control)
    SAME_AS V(v_bar)
    REPORT 'vscroll_control'

    push word V(v_window)
    UCALL DESTROYWINDOW
    mov ax, 4C00h
    KCALL DOS3CALL

; The window procedure: notes what the controls tell it, the rest to
; DEFWINDOWPROC.
window_procedure:
    ENTER_CALLBACK
    mov ax, MSG
    cmp ax, WM_COMMAND
    je L_command
    cmp ax, WM_PARENTNOTIFY
    je L_parentnotify
    cmp ax, WM_CTLCOLOR
    je L_ctlcolor
    cmp ax, WM_VSCROLL
    je L_vscroll
L_default:
    DEFAULT_PROCEDURE
    LEAVE_CALLBACK 10

L_command:
    mov ax, WPARAM
    mov bx, LPARAM_HI
    mov cx, LPARAM_LO
    cmp ax, EDIT_ID
    jne L_command_list
    mov V(v_edit_id), ax
    mov V(v_edit_code), bx
    mov V(v_edit_control), cx
    jmp L_zero
L_command_list:
    cmp ax, LIST_ID
    jne L_zero
    mov V(v_list_id), ax
    mov V(v_list_code), bx
    mov V(v_list_control), cx
L_zero:
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

L_parentnotify:
    cmp word LPARAM_HI, EDIT_ID
    jne L_zero
    mov ax, WPARAM
    mov V(v_created_event), ax
    mov ax, LPARAM_LO
    mov V(v_created_child), ax
    jmp L_zero

L_ctlcolor:
    mov ax, LPARAM_LO
    cmp word LPARAM_HI, 1               ; CTLCOLOR_EDIT
    jne L_ctlcolor_list
    mov V(v_ctlcolor_edit), ax
L_ctlcolor_list:
    cmp word LPARAM_HI, 2               ; CTLCOLOR_LISTBOX
    jne L_default
    mov V(v_ctlcolor_list), ax
    jmp L_default

L_vscroll:
    mov ax, WPARAM
    mov V(v_scroll_code), ax
    mov ax, LPARAM_HI
    mov V(v_scroll_control), ax
    jmp L_zero

    APP16_SEGMENT_SWITCH
v_instance:         dw 0
v_window:           dw 0
v_edit:             dw 0
v_list:             dw 0
v_bar:              dw 0
v_edit_id:          dw 0
v_edit_code:        dw 0
v_edit_control:     dw 0
v_list_id:          dw 0
v_list_code:        dw 0
v_list_control:     dw 0
v_created_event:    dw 0
v_created_child:    dw 0
v_ctlcolor_edit:    dw 0
v_ctlcolor_list:    dw 0
v_scroll_code:      dw 0FFFFh
v_scroll_control:   dw 0
class_name:         db 'Notify16', 0
title:              db 'Notify16 Window', 0
edit_class:         db 'EDIT', 0
list_class:         db 'LISTBOX', 0
bar_class:          db 'SCROLLBAR', 0
item_one:           db 'one', 0
item_two:           db 'two', 0
wndclass:           dw 0003h                ; CS_VREDRAW | CS_HREDRAW
wc_procedure:       dw 0, 0
                    dw 0, 0                 ; cbClsExtra, cbWndExtra
wc_instance:        dw 0
                    dw 0, 0                 ; hIcon, hCursor
                    dw 6                    ; COLOR_WINDOW + 1
                    dw 0, 0                 ; lpszMenuName
wc_class_name:      dw 0, 0
seg2_end:

; What a 16-bit program's window procedure and hooks answer under win-run:
; DISPATCHMESSAGE gives back the procedure's DX:AX, and CALLNEXTHOOKEX calls
; the hook behind the caller in the chain and gives back its DX:AX, 0 at the
; end of the chain. Two WH_CBT hooks watch a SETFOCUS that takes the focus
; from the program's window; unhooking frees a hook's handle. Results go
; out as "label=hex" (report16.inc); exit code 0.
%define NE_SHIFT 4
%include "app16.inc"

DOS3CALL        equ 102

SETFOCUS        equ 22
DESTROYWINDOW   equ 53
POSTMESSAGE     equ 110
SETWINDOWSHOOKEX equ 291
UNHOOKWINDOWSHOOKEX equ 292
CALLNEXTHOOKEX  equ 293

WM_USER         equ 0400h
WH_CBT          equ 5
HCBT_SETFOCUS   equ 9

    APP16_BEGIN
    APP16_NAMES 'USER16H'

seg1:
start:
    mov V(v_instance), di

    REGISTER_CLASS window_procedure, class_name
    cmp ax, 0
    mov ax, 0
    je L_no_class
    inc ax
L_no_class:
    REPORT 'registered'

    ; A pop-up, shown: it becomes the active window with the focus.
    PUSH_FAR class_name
    PUSH_FAR title
    SHOW_NEW_WINDOW 8000h, 10, 10, 100, 80; WS_POPUP

    ; Posted, retrieved and dispatched: the procedure's DX:AX comes back.
    push word V(v_window)
    push word WM_USER
    push word 7
    push word 0
    push word 0
    UCALL POSTMESSAGE
    PUSH_FAR msg
    push word 0
    push word 0
    push word 0
    UCALL GETMESSAGE
    PUSH_FAR msg
    UCALL DISPATCHMESSAGE
    mov V(v_high), dx
    REPORT 'dispatch_ax'
    mov ax, V(v_high)
    REPORT 'dispatch_dx'

    ; Two CBT hooks, the second the newer.
    push word WH_CBT
    PUSH_PROC first_hook
    push word V(v_instance)
    push word 0
    UCALL SETWINDOWSHOOKEX
    mov V(v_first), ax
    mov V(v_first + 2), dx
    push word WH_CBT
    PUSH_PROC second_hook
    push word V(v_instance)
    push word 0
    UCALL SETWINDOWSHOOKEX
    mov V(v_second), ax
    mov V(v_second + 2), dx

    ; The focus taken from the window: one HCBT_SETFOCUS for the chain.
    push word 0
    UCALL SETFOCUS
    mov ax, V(v_second_calls)
    REPORT 'second_calls'
    mov ax, V(v_first_calls)
    REPORT 'first_calls'
    mov ax, V(v_second_got)
    REPORT 'second_got_ax'
    mov ax, V(v_second_got + 2)
    REPORT 'second_got_dx'
    mov ax, V(v_first_got)
    REPORT 'first_got_ax'
    mov ax, V(v_first_got + 2)
    REPORT 'first_got_dx'

    ; Unhooking frees the handle: the second time it is no hook.
    push word V(v_second + 2)
    push word V(v_second)
    UCALL UNHOOKWINDOWSHOOKEX
    REPORT 'unhook_second'
    push word V(v_second + 2)
    push word V(v_second)
    UCALL UNHOOKWINDOWSHOOKEX
    REPORT 'unhook_second_again'
    push word V(v_first + 2)
    push word V(v_first)
    UCALL UNHOOKWINDOWSHOOKEX
    REPORT 'unhook_first'

    push word V(v_window)
    UCALL DESTROYWINDOW
    mov ax, 4C00h
    KCALL DOS3CALL

; The class's procedure: WM_USER answers 1234h:5600h + wParam.
window_procedure:
    ENTER_CALLBACK
    cmp word MSG, WM_USER
    jne L_default
    mov ax, 5600h
    add ax, WPARAM
    mov dx, 1234h
    LEAVE_CALLBACK 10
L_default:
    DEFAULT_PROCEDURE
    LEAVE_CALLBACK 10

; The hooks: code, wParam, lParam (4 words). Both hand every call on with
; CALLNEXTHOOKEX and keep, for HCBT_SETFOCUS, a count and the answer they
; got. The newer answers 0 (the focus may move), the older 00B2h:00A1h.
second_hook:
    ENTER_CALLBACK
    push word V(v_second + 2)
    push word V(v_second)
    push word [bp + 12]
    push word [bp + 10]
    push word [bp + 8]
    push word [bp + 6]
    UCALL CALLNEXTHOOKEX
    cmp word [bp + 12], HCBT_SETFOCUS
    jne L_second_done
    inc word V(v_second_calls)
    mov V(v_second_got), ax
    mov V(v_second_got + 2), dx
L_second_done:
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 8

first_hook:
    ENTER_CALLBACK
    push word V(v_first + 2)
    push word V(v_first)
    push word [bp + 12]
    push word [bp + 10]
    push word [bp + 8]
    push word [bp + 6]
    UCALL CALLNEXTHOOKEX
    cmp word [bp + 12], HCBT_SETFOCUS
    jne L_first_done
    inc word V(v_first_calls)
    mov V(v_first_got), ax
    mov V(v_first_got + 2), dx
L_first_done:
    mov ax, 00A1h
    mov dx, 00B2h
    LEAVE_CALLBACK 8

    APP16_SEGMENT_SWITCH
v_instance:     dw 0
v_window:       dw 0
v_high:         dw 0
v_first:        dw 0, 0
v_second:       dw 0, 0
v_first_calls:  dw 0
v_second_calls: dw 0
v_first_got:    dw 0EEEEh, 0EEEEh
v_second_got:   dw 0EEEEh, 0EEEEh
msg:            times 18 db 0
class_name:     db 'Win16Hooks', 0
title:          db 'Hooks 16', 0
wndclass:       dw 0
wc_procedure:   dw 0, 0
                dw 0, 0                         ; cbClsExtra, cbWndExtra
wc_instance:    dw 0
                dw 0, 0                         ; hIcon, hCursor
                dw 0                            ; hbrBackground
                dw 0, 0                         ; lpszMenuName
wc_class_name:  dw 0, 0
seg2_end:

; A 16-bit program with a window: it registers a class with its own window
; procedure and a teal background, watches the window's creation through a
; CBT hook, creates and shows the window, subclasses it with a second
; procedure that hands every message on through CALLWINDOWPROC, sends and
; posts messages of its own, sets a timer with a callback and one without,
; and runs a GETMESSAGE / TRANSLATEMESSAGE / DISPATCHMESSAGE loop that the
; third WM_TIMER ends with POSTQUITMESSAGE. Each result goes out as
; "label=hex" (report16.inc); the window stays on the screen and the program
; ends with exit code 0.
%define NE_SHIFT 4
%include "app16.inc"

; SENDMESSAGE(the dialog, message, wParam, 0).
%macro DIALOG_SEND 2
    push word V(v_dialog)
    push word %1
    push word %2
    push word 0
    push word 0
    UCALL SENDMESSAGE
%endmacro

DOS3CALL        equ 102
CREATESOLIDBRUSH equ 66

POSTQUITMESSAGE equ 6
SETTIMER        equ 10
KILLTIMER       equ 12
GETCURSORPOS    equ 17
GETWINDOWTEXT   equ 36
FINDWINDOW      equ 50
PEEKMESSAGE     equ 109
POSTMESSAGE     equ 110
SENDMESSAGE     equ 111
CALLWINDOWPROC  equ 122
GETWINDOWLONG   equ 135
SETWINDOWLONG   equ 136
GETASYNCKEYSTATE equ 249
SETWINDOWSHOOKEX equ 291
UNHOOKWINDOWSHOOKEX equ 292
GETCLASSINFO    equ 404

WM_CREATE       equ 0001h
WM_GETTEXTLENGTH equ 000Eh
WM_INITDIALOG   equ 0110h
WM_COMMAND      equ 0111h
DWL_MSGRESULT   equ 0
DWL_DLGPROC     equ 4
WM_TIMER        equ 0113h
WM_APP_SEND     equ 0405h
WM_APP_POST     equ 0407h
WM_APP_PEEK     equ 0501h
WH_CBT          equ 5
HCBT_CREATEWND  equ 3
HCBT_ACTIVATE   equ 5
GWL_WNDPROC     equ -4
PM_REMOVE       equ 1

    APP16_BEGIN
    APP16_NAMES 'USER16W'

seg1:
start:
    mov V(v_instance), di

    ; The CBT hook watches the creation.
    push word WH_CBT
    PUSH_PROC hook_procedure
    push word V(v_instance)
    push word 0
    UCALL SETWINDOWSHOOKEX
    mov V(v_hook), ax
    mov V(v_hook + 2), dx

    ; The class: its own procedure and a teal brush.
    push word 0080h                     ; RGB(0, 128, 128): blue, then green and red
    push word 8000h
    GCALL CREATESOLIDBRUSH
    mov V(wc_background), ax
    REGISTER_CLASS window_procedure, class_name
    mov V(v_atom), ax
    cmp ax, 0
    mov ax, 0
    je L_no_class
    inc ax
L_no_class:
    REPORT 'registered'

    ; GETCLASSINFO answers the far address the class was given.
    push word V(v_instance)
    PUSH_FAR class_name
    PUSH_FAR class_info
    UCALL GETCLASSINFO
    REPORT 'classinfo'
    mov ax, V(class_info + 2)
    SAME_AS window_procedure - CODE
    REPORT 'classinfo_offset'
    mov ax, V(class_info + 4)
    mov bx, cs
    SAME_AS bx
    REPORT 'classinfo_selector'

    ; CREATEWINDOW by the class atom (0000:atom).
    push word 0
    push word V(v_atom)
    PUSH_FAR title
    SHOW_NEW_WINDOW 00CFh, 20, 30, 200, 120; WS_OVERLAPPEDWINDOW
    push word V(v_hook + 2)
    push word V(v_hook)
    UCALL UNHOOKWINDOWSHOOKEX
    REPORT 'unhook'
    mov ax, V(v_hook_codes)
    REPORT 'cbt_createwnd'
    mov ax, V(v_hook_cx)
    REPORT 'cbt_cx'
    mov ax, V(v_hook_activations)
    REPORT 'cbt_activate'
    mov ax, V(v_hook_mouse)
    REPORT 'cbt_activate_mouse'
    mov ax, V(v_create_cx)
    REPORT 'create_cx'
    mov al, V(v_create_initial)
    xor ah, ah
    REPORT 'create_title'

    ; FINDWINDOW by the title finds it.
    push word 0
    push word 0
    PUSH_FAR title
    UCALL FINDWINDOW
    SAME_AS V(v_window)
    REPORT 'findwindow'

    ; WM_GETTEXT reaches the procedure through the thunks and comes back.
    push word V(v_window)
    PUSH_FAR text_buffer
    push word 32
    UCALL GETWINDOWTEXT
    REPORT 'text_length'
    mov al, V(text_buffer + 6)
    xor ah, ah
    REPORT 'text_char'

    ; Subclassing: the new procedure hands every message on.
    push word V(v_window)
    push word GWL_WNDPROC
    PUSH_PROC subclass_procedure
    UCALL SETWINDOWLONG
    mov V(v_previous), ax
    mov V(v_previous + 2), dx
    SAME_AS window_procedure - CODE
    REPORT 'previous_offset'
    push word V(v_window)
    push word GWL_WNDPROC
    UCALL GETWINDOWLONG
    SAME_AS subclass_procedure - CODE
    REPORT 'subclassed'

    ; A hidden window of the dialog class, whose procedure in a 16-bit
    ; process is DEFDLGPROCA, given a 16-bit dialog procedure.
    PUSH_FAR dialog_class
    PUSH_FAR dialog_title
    push word 8000h                     ; WS_POPUP
    push word 0
    push word 0
    push word 0
    push word 100
    push word 50
    push word 0
    push word 0
    push word V(v_instance)
    push word 0
    push word 0
    UCALL CREATEWINDOW
    mov V(v_dialog), ax
    cmp ax, 0
    mov ax, 0
    je L_no_dialog
    inc ax
L_no_dialog:
    REPORT 'dialog'
    push word V(v_dialog)
    push word DWL_DLGPROC
    PUSH_PROC dialog_procedure
    UCALL SETWINDOWLONG
    ; WM_INITDIALOG answers what the procedure answers, 0 included.
    DIALOG_SEND WM_INITDIALOG, 0
    REPORT 'initdialog_0'
    DIALOG_SEND WM_INITDIALOG, 5
    REPORT 'initdialog_5'
    ; WM_COMMAND answered 1: DWL_MSGRESULT, which the procedure set for id 1
    ; and which was cleared before the call for id 2.
    DIALOG_SEND WM_COMMAND, 1
    push dx
    REPORT 'command_result_ax'
    pop ax
    REPORT 'command_result_dx'
    DIALOG_SEND WM_COMMAND, 2
    REPORT 'command_cleared'
    ; Answered 0: the default processing answers (the title's length).
    DIALOG_SEND WM_GETTEXTLENGTH, 0
    REPORT 'dialog_default'
    mov ax, V(v_dialog_calls)
    REPORT 'dialog_calls'

    ; WM_COMMAND left to DEFWINDOWPROC crosses into the 32-bit default
    ; procedure with its code moved back into wParam.
    push word V(v_window)
    push word WM_COMMAND
    push word 77h
    push word 5
    push word V(v_window)
    UCALL SENDMESSAGE
    REPORT 'command_default'

    ; SENDMESSAGE: the words arrive unchanged, DX:AX comes back.
    push word V(v_window)
    push word WM_APP_SEND
    push word 1234h
    push word 5678h
    push word 9ABCh
    UCALL SENDMESSAGE
    push dx
    REPORT 'send_ax'
    pop ax
    REPORT 'send_dx'

    ; PEEKMESSAGE that finds nothing leaves the MSG alone; one that finds a
    ; posted message fills it.
    PUSH_FAR peek_msg
    push word V(v_window)
    push word WM_APP_PEEK
    push word WM_APP_PEEK
    push word PM_REMOVE
    UCALL PEEKMESSAGE
    REPORT 'peek_none'
    mov ax, V(peek_msg + 14)
    REPORT 'peek_untouched'
    push word V(v_window)
    push word WM_APP_PEEK
    push word 7
    push word 0
    push word 0
    UCALL POSTMESSAGE
    PUSH_FAR peek_msg
    push word V(v_window)
    push word WM_APP_PEEK
    push word WM_APP_PEEK
    push word PM_REMOVE
    UCALL PEEKMESSAGE
    REPORT 'peek_found'
    mov ax, V(peek_msg + 2)
    REPORT 'peek_message'

    ; A posted message goes through the loop to the procedure.
    push word V(v_window)
    push word WM_APP_POST
    push word 42h
    push word 0
    push word 0
    UCALL POSTMESSAGE

    ; Timer 1 ends the loop; timer 2 has its own procedure.
    push word V(v_window)
    push word 1
    push word 50
    push word 0
    push word 0
    UCALL SETTIMER
    REPORT 'timer1'
    push word V(v_window)
    push word 2
    push word 30
    PUSH_PROC timer_procedure
    UCALL SETTIMER
    REPORT 'timer2'

    MESSAGE_LOOP msg
    mov ax, V(msg + 2)
    REPORT 'quit_message'
    mov ax, V(msg + 4)
    REPORT 'quit_code'
    mov ax, V(v_posted)
    REPORT 'posted'
    mov ax, V(v_timer_calls)
    REPORT 'timer_callbacks'
    mov ax, V(v_kill2)
    REPORT 'kill2'
    mov ax, V(v_kill_first)
    REPORT 'kill_first'
    mov ax, V(v_kill_again)
    REPORT 'kill_again'
    mov ax, V(v_key_dx)
    REPORT 'space_dx'
    mov ax, V(v_key_ax)
    REPORT 'space_ax'
    mov ax, V(v_key_high)
    REPORT 'space_high_byte'
    mov ax, V(cursor)
    REPORT 'cursor_x'
    mov ax, V(cursor + 2)
    REPORT 'cursor_y'
    mov ax, V(v_subclass_calls)
    cmp ax, 0
    mov ax, 0
    je L_not_subclassed
    inc ax
L_not_subclassed:
    REPORT 'subclass_reached'

    mov ax, 4C00h
    KCALL DOS3CALL

; The CBT hook: code, wParam, lParam (4 words). HCBT_CREATEWND's lParam is a
; far CBT_CREATEWND whose first field is the far CREATESTRUCT; its cx lies
; at offset 12.
hook_procedure:
    ENTER_CALLBACK
    mov ax, [bp + 12]
    cmp ax, HCBT_ACTIVATE
    jne L_not_activate
    ; CBTACTIVATESTRUCT: fMouse, then hWndActive.
    inc word V(v_hook_activations)
    push es
    les bx, [bp + 6]
    mov ax, [es:bx]
    mov V(v_hook_mouse), ax
    pop es
    jmp L_done
L_not_activate:
    cmp ax, HCBT_CREATEWND
    jne L_done
    inc word V(v_hook_codes)
    push es
    les bx, [bp + 6]
    les bx, [es:bx]
    mov ax, [es:bx + 12]
    mov V(v_hook_cx), ax
    pop es
L_done:
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 8

; The class's window procedure.
window_procedure:
    ENTER_CALLBACK
    mov ax, MSG
    cmp ax, WM_CREATE
    je L_create
    cmp ax, WM_APP_SEND
    je L_send
    cmp ax, WM_APP_POST
    je L_post
    cmp ax, WM_TIMER
    je L_timer
L_default:
    DEFAULT_PROCEDURE
    LEAVE_CALLBACK 10

L_create:
    ; The 16-bit CREATESTRUCT: cx at 12, the title's far pointer at 22.
    push es
    les bx, LPARAM_LO
    mov ax, [es:bx + 12]
    mov V(v_create_cx), ax
    les bx, [es:bx + 22]
    mov al, [es:bx]
    mov V(v_create_initial), al
    pop es
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

L_send:
    mov ax, WPARAM
    xor ax, LPARAM_LO
    mov dx, LPARAM_HI
    LEAVE_CALLBACK 10

L_post:
    mov ax, WPARAM
    mov V(v_posted), ax
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

L_timer:
    cmp word WPARAM, 1
    jne L_default
    inc word V(v_ticks)
    cmp word V(v_ticks), 3
    jne L_timer_done
    ; The last tick: the state of the space bar and of the cursor, timer 1
    ; killed twice, then the quit.
    push word 20h
    UCALL GETASYNCKEYSTATE
    mov V(v_key_ax), ax
    mov V(v_key_dx), dx
    push word 0120h
    UCALL GETASYNCKEYSTATE
    mov V(v_key_high), ax
    PUSH_FAR cursor
    UCALL GETCURSORPOS
    push word HWND
    push word 1
    UCALL KILLTIMER
    mov V(v_kill_first), ax
    push word HWND
    push word 1
    UCALL KILLTIMER
    mov V(v_kill_again), ax
    push word 9
    UCALL POSTQUITMESSAGE
L_timer_done:
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

; The dialog procedure: WM_INITDIALOG answers its wParam; WM_COMMAND 1 sets
; DWL_MSGRESULT and answers 1, WM_COMMAND 2 answers 1 alone; the rest 0.
dialog_procedure:
    ENTER_CALLBACK
    inc word V(v_dialog_calls)
    xor dx, dx
    mov ax, MSG
    cmp ax, WM_INITDIALOG
    jne L_not_init
    mov ax, WPARAM
    LEAVE_CALLBACK 10
L_not_init:
    cmp ax, WM_COMMAND
    jne L_unclaimed
    cmp word WPARAM, 1
    jne L_claimed
    push word HWND
    push word DWL_MSGRESULT
    push word 7777h
    push word 1234h
    UCALL SETWINDOWLONG
L_claimed:
    mov ax, 1
    xor dx, dx
    LEAVE_CALLBACK 10
L_unclaimed:
    xor ax, ax
    LEAVE_CALLBACK 10

; The subclassing procedure: counts, then hands on to the class's.
subclass_procedure:
    ENTER_CALLBACK
    inc word V(v_subclass_calls)
    push word V(v_previous + 2)
    push word V(v_previous)
    push word HWND
    push word MSG
    push word WPARAM
    push word LPARAM_HI
    push word LPARAM_LO
    UCALL CALLWINDOWPROC
    LEAVE_CALLBACK 10

; Timer 2's procedure: hWnd, WM_TIMER, id, the time (5 words). It kills its
; timer the first time.
timer_procedure:
    ENTER_CALLBACK
    inc word V(v_timer_calls)
    cmp word V(v_timer_calls), 1
    jne L_again
    push word HWND
    push word 2
    UCALL KILLTIMER
    mov V(v_kill2), ax
L_again:
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

    APP16_SEGMENT_SWITCH
v_instance:     dw 0
v_hook:         dw 0, 0
v_atom:         dw 0
v_window:       dw 0
v_previous:     dw 0, 0
v_hook_codes:   dw 0
v_hook_cx:      dw 0
v_hook_activations: dw 0
v_hook_mouse:   dw 0FFFFh
v_create_cx:    dw 0
v_create_initial: db 0, 0
v_posted:       dw 0
v_ticks:        dw 0
v_timer_calls:  dw 0
v_kill2:        dw 0
v_kill_first:   dw 0
v_kill_again:   dw 0
v_key_ax:       dw 0
v_key_dx:       dw 0
v_key_high:     dw 0
v_subclass_calls: dw 0
v_dialog:       dw 0
v_dialog_calls: dw 0
dialog_class:   db '#32770', 0
dialog_title:   db 'Dlg16', 0
cursor:         dw 0, 0
class_name:     db 'Win16Class', 0
title:          db 'Win16 Window', 0
wndclass:       dw 0003h                        ; CS_VREDRAW | CS_HREDRAW
wc_procedure:   dw 0, 0
                dw 0, 0                         ; cbClsExtra, cbWndExtra
wc_instance:    dw 0
                dw 0, 0                         ; hIcon, hCursor
wc_background:  dw 0
                dw 0, 0                         ; lpszMenuName
wc_class_name:  dw 0, 0
class_info:     times 26 db 0
msg:            times 18 db 0
peek_msg:       times 18 db 0A5h
text_buffer:    times 32 db 0
seg2_end:

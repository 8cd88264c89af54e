; A 16-bit program with a modal dialog from its own RT_DIALOG resource and a
; message box. DIALOGBOX is given an instance handle nothing knows, so the
; program's own template serves; the dialog procedure ends the dialog from
; WM_COMMAND with the button's id or'ed with 7700h, and tries ENDDIALOG on a
; handle that is no window. A template the program does not have gives 0.
; Then a message box with OK and Cancel waits for its answer. The host's
; input (a click, a key) closes both; each result goes out as "label=hex"
; (report16.inc) and the program ends with exit code 0.
%define NE_SHIFT 4
%define NE_RES_SHIFT 4
%include "app16.inc"

DOS3CALL        equ 102
CREATESOLIDBRUSH equ 66

MESSAGEBOX      equ 1
DIALOGBOX       equ 87
ENDDIALOG       equ 88

WM_COMMAND      equ 0111h
WM_INITDIALOG   equ 0110h
MB_OKCANCEL     equ 1

    APP16_BEGIN
    NE_RESOURCES
    NE_RESOURCE_SHIFT NE_RES_SHIFT
    NE_RESTYPE 8005h, 1                         ; RT_DIALOG
    NE_RESOURCE res_dialog, res_dialog_end, 0, 8001h
    NE_RESOURCES_END
    APP16_NAMES 'USER16M'

seg1:
start:
    mov V(v_instance), di

    ; The class: white behind.
    push word 00FFh
    push word 0FFFFh
    GCALL CREATESOLIDBRUSH
    mov V(wc_background), ax
    REGISTER_CLASS window_procedure, class_name

    PUSH_FAR class_name
    PUSH_FAR title
    SHOW_NEW_WINDOW 00CFh, 20, 30, 320, 240; WS_OVERLAPPEDWINDOW

    ; The modal dialog, for an instance handle nothing knows: the
    ; program's own template. It returns once the procedure has ended it.
    push word 1234h
    push word 0
    push word 1
    push word V(v_window)
    PUSH_PROC dialog_procedure
    UCALL DIALOGBOX
    mov V(v_high), dx
    REPORT 'dialog_result'
    mov ax, V(v_high)
    REPORT 'dialog_result_dx'
    mov ax, V(v_inits)
    REPORT 'inits'
    mov ax, V(v_end)
    REPORT 'end_dialog'
    mov ax, V(v_end_no_window)
    REPORT 'end_no_window'

    ; A template the program does not have: 0 at once, no dialog.
    push word V(v_instance)
    push word 0
    push word 9
    push word V(v_window)
    PUSH_PROC dialog_procedure
    UCALL DIALOGBOX
    REPORT 'dialog_missing'
    mov ax, V(v_inits)
    REPORT 'inits_after_missing'

    ; The message box: IDOK or IDCANCEL, as the user chose.
    push word V(v_window)
    PUSH_FAR box_text
    PUSH_FAR box_caption
    push word MB_OKCANCEL
    UCALL MESSAGEBOX
    REPORT 'box'

    mov ax, 4C00h
    KCALL DOS3CALL

window_procedure:
    ENTER_CALLBACK
    DEFAULT_PROCEDURE
    LEAVE_CALLBACK 10

; The dialog procedure: counts WM_INITDIALOG and lets the default focus
; stand; a button's WM_COMMAND ends the dialog with its id or'ed with
; 7700h. Everything else is left to the default processing.
dialog_procedure:
    ENTER_CALLBACK
    cmp word MSG, WM_INITDIALOG
    je L_init
    cmp word MSG, WM_COMMAND
    je L_command
    xor ax, ax
    jmp L_dialog_done
L_init:
    inc word V(v_inits)
    mov ax, 1
    jmp L_dialog_done
L_command:
    push word 0FFCh
    push word 1
    UCALL ENDDIALOG
    mov V(v_end_no_window), ax
    mov ax, WPARAM
    or ax, 7700h
    push word HWND
    push ax
    UCALL ENDDIALOG
    mov V(v_end), ax
    mov ax, 1
L_dialog_done:
    xor dx, dx
    LEAVE_CALLBACK 10

    APP16_SEGMENT_SWITCH
v_instance:     dw 0
v_window:       dw 0
v_high:         dw 0
v_inits:        dw 0
v_end:          dw 0A5A5h
v_end_no_window: dw 0A5A5h
class_name:     db 'Win16Modal', 0
title:          db 'Win16 Modal', 0
box_caption:    db 'Modal16 box', 0
box_text:       db 'Save the level?', 0
wndclass:       dw 0003h                        ; CS_VREDRAW | CS_HREDRAW
wc_procedure:   dw 0, 0
                dw 0, 0                         ; cbClsExtra, cbWndExtra
wc_instance:    dw 0
                dw 0, 0                         ; hIcon, hCursor
wc_background:  dw 0
                dw 0, 0                         ; lpszMenuName
wc_class_name:  dw 0, 0
seg2_end:

; --- Resources, in their 16-bit forms ---

    NE_RES_ALIGN
; Dialog 1: style, a byte item count, the rectangle in dialog units, no
; menu, the dialog class, the caption. Each item: rectangle, id, style, a
; predefined class byte (80h button, 82h static), its text and a byte
; count of creation data.
res_dialog:
    dd 90C80080h                    ; WS_POPUP|WS_VISIBLE|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME
    db 3
    dw 10, 10, 120, 50
    db 0, 0
    db 'Quit 16', 0
    dw 8, 8, 104, 10, 0FFFFh
    dd 50000000h                    ; WS_CHILD|WS_VISIBLE, SS_LEFT
    db 82h, 'Leave the game?', 0, 0
    dw 8, 28, 40, 14, 1
    dd 50010001h                    ; BS_DEFPUSHBUTTON
    db 80h, 'OK', 0, 0
    dw 72, 28, 40, 14, 2
    dd 50010000h                    ; BS_PUSHBUTTON
    db 80h, 'Cancel', 0, 0
res_dialog_end:

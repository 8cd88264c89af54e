; A 16-bit game-style program that draws through WinG: it asks for the
; recommended DIB format, makes a WinG DC and a 320 x 200 8-bit top-down
; bitmap, writes every pixel itself through the bitmap's selector (a white
; band across the top 16 rows, a black one down the left 16 columns, a
; diagonal ramp elsewhere), sets the 256 colours with WINGSETDIBCOLORTABLE
; and copies the picture to its window with WINGBITBLT in WM_PAINT. On the
; way it tries KEYBOARD.DRV's ANSITOOEM, WIN87EM.DLL's __FPMATH and
; COMMDLG.DLL's GETFILETITLE. Each result goes out as "label=hex"
; (report16.inc); the window stays on the screen and the program ends with
; exit code 0 after its first paint.
%define NE_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
USER_REF equ 2
GDI_REF equ 3
WING_REF equ 4
KEYBOARD_REF equ 5
WIN87EM_REF equ 6
COMMDLG_REF equ 7
%include "report16.inc"

%include "user16_calls.inc"

%macro WCALL 1
    NE_CALL_ORD WING_REF, %1
%endmacro
; AX := 1 when AX is not 0, else 0.
%macro NONZERO 0
    cmp ax, 0
    mov ax, 0
    je %%zero
    mov ax, 1
%%zero:
%endmacro

DOS3CALL        equ 102
SELECTOBJECT    equ 45
POSTQUITMESSAGE equ 6
BEGINPAINT      equ 39
ENDPAINT        equ 40
WINGCREATEDC    equ 1001
WINGRECOMMENDDIBFORMAT equ 1002
WINGCREATEBITMAP equ 1003
WINGGETDIBPOINTER equ 1004
WINGSETDIBCOLORTABLE equ 1006
WINGCREATEHALFTONEPALETTE equ 1007
WINGBITBLT      equ 1010
ANSITOOEM       equ 5
FPMATH          equ 1
GETFILETITLE    equ 27

WM_PAINT        equ 000Fh
COLOR_WINDOW    equ 5
WIDTH           equ 320
HEIGHT          equ 200
BAND            equ 16

    NE_BEGIN 0, 2, 400h, 2000h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 0
    NE_RESIDENT_NAMES 'WING16', 0
    NE_IMPORTS 'KERNEL', 'USER', 'GDI', 'WING', 'KEYBOARD', 'WIN87EM', 'COMMDLG'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    mov V(v_instance), di
    cld

    ; KEYBOARD.DRV: "CAF", E9h and 81h come through unchanged; the result
    ; is -1.
    PUSH_FAR ansi_text
    PUSH_FAR oem_buffer
    NE_CALL_ORD KEYBOARD_REF, ANSITOOEM
    mov V(v_word), dx
    REPORT 'ansitooem'
    mov ax, V(v_word)
    REPORT 'ansitooem_dx'
    mov ax, V(oem_buffer)
    REPORT 'oem_ca'
    mov ax, V(oem_buffer + 2)
    REPORT 'oem_f_eacute'
    mov ax, V(oem_buffer + 4)
    REPORT 'oem_81_end'

    ; WIN87EM.DLL: function 2 answers 0.
    mov ax, 0FFFFh
    mov bx, 2
    NE_CALL_ORD WIN87EM_REF, FPMATH
    REPORT 'fpmath'

    ; COMMDLG.DLL: the file part of a path.
    PUSH_FAR save_path
    PUSH_FAR title_buffer
    push word 16
    NE_CALL_ORD COMMDLG_REF, GETFILETITLE
    REPORT 'file_title'
    mov ax, V(title_buffer)
    REPORT 'title_sa'

    ; The recommended format: 1 x -1 at 8 bits.
    PUSH_FAR bmi
    WCALL WINGRECOMMENDDIBFORMAT
    REPORT 'recommend'
    mov ax, V(bmi + 8)
    REPORT 'recommend_height_lo'
    mov ax, V(bmi + 10)
    REPORT 'recommend_height_hi'
    mov ax, V(bmi + 14)
    REPORT 'recommend_bits'

    ; The same header grown to 320 x -200; its colours are all mid grey
    ; until WINGSETDIBCOLORTABLE puts the real ones in.
    mov word V(bmi + 4), WIDTH
    mov word V(bmi + 8), -HEIGHT
    mov word V(bmi + 10), 0FFFFh
    mov di, colours - DATA
    mov cx, 256
grey:
    mov word [di], 8080h
    mov word [di + 2], 0080h
    add di, 4
    loop grey

    WCALL WINGCREATEDC
    mov V(v_wing_dc), ax
    NONZERO
    REPORT 'wing_dc'
    WCALL WINGCREATEHALFTONEPALETTE
    NONZERO
    REPORT 'halftone'

    push word V(v_wing_dc)
    PUSH_FAR bmi
    PUSH_FAR dib_bits
    WCALL WINGCREATEBITMAP
    mov V(v_bitmap), ax
    NONZERO
    REPORT 'bitmap'
    mov ax, V(dib_bits)
    REPORT 'bits_offset'
    push word V(v_bitmap)
    push word 0
    push word 0
    WCALL WINGGETDIBPOINTER
    mov V(v_word), ax
    mov ax, dx
    SAME_AS V(dib_bits + 2)
    REPORT 'pointer_selector'
    mov ax, V(v_word)
    REPORT 'pointer_offset'

    push word V(v_wing_dc)
    push word V(v_bitmap)
    GCALL SELECTOBJECT

    ; Colour i: red i, green 255 - i, blue 128; black 0 and white 255.
    mov di, colours - DATA
    xor cx, cx
ramp:
    mov al, 128
    mov [di], al
    mov al, 255
    sub al, cl
    mov [di + 1], al
    mov [di + 2], cl
    mov byte [di + 3], 0
    add di, 4
    inc cx
    cmp cx, 256
    jb ramp
    mov word V(colours), 0
    mov word V(colours + 2), 0
    mov word V(colours + 255 * 4), 0FFFFh
    mov word V(colours + 255 * 4 + 2), 00FFh
    push word V(v_wing_dc)
    push word 0
    push word 256
    PUSH_FAR colours
    WCALL WINGSETDIBCOLORTABLE
    REPORT 'colours_set'

    ; Every pixel through the selector, top row first.
    push es
    mov es, V(dib_bits + 2)
    xor di, di
    xor dx, dx
pixel_row:
    xor cx, cx
pixel:
    mov al, cl
    add al, dl
    cmp dx, BAND
    jae below_band
    mov al, 255
    jmp store
below_band:
    cmp cx, BAND
    jae store
    xor al, al
store:
    stosb
    inc cx
    cmp cx, WIDTH
    jb pixel
    inc dx
    cmp dx, HEIGHT
    jb pixel_row
    pop es

    ; A borderless 320 x 200 window at (20, 30).
    mov word V(wc_background), COLOR_WINDOW + 1
    REGISTER_CLASS window_procedure, class_name
    PUSH_FAR class_name
    PUSH_FAR title
    SHOW_NEW_WINDOW 9000h, 20, 30, WIDTH, HEIGHT; WS_POPUP | WS_VISIBLE

    MESSAGE_LOOP msg
    mov ax, V(v_paints)
    REPORT 'paints'
    mov ax, V(v_blit)
    REPORT 'wingbitblt'
    mov ax, 4C00h
    KCALL DOS3CALL

window_procedure:
    ENTER_CALLBACK
    mov ax, MSG
    cmp ax, WM_PAINT
    je L_paint
    DEFAULT_PROCEDURE
    LEAVE_CALLBACK 10

L_paint:
    inc word V(v_paints)
    push word HWND
    PUSH_FAR paint
    UCALL BEGINPAINT
    mov V(v_dc), ax
    push word V(v_dc)
    push word 0
    push word 0
    push word WIDTH
    push word HEIGHT
    push word V(v_wing_dc)
    push word 0
    push word 0
    WCALL WINGBITBLT
    mov V(v_blit), ax
    push word HWND
    PUSH_FAR paint
    UCALL ENDPAINT
    push word 0
    UCALL POSTQUITMESSAGE
    xor ax, ax
    xor dx, dx
    LEAVE_CALLBACK 10

    REPORT_CODE
seg1_end:
    NE_CALL_RELOCATIONS seg1

    NE_ALIGN
seg2:
    REPORT_DATA
v_instance:     dw 0
v_window:       dw 0
v_word:         dw 0
v_wing_dc:      dw 0
v_bitmap:       dw 0
v_paints:       dw 0
v_dc:           dw 0
v_blit:         dw 0
dib_bits:           dw 0, 0
ansi_text:      db 'CAF', 0E9h, 81h, 0
oem_buffer:     times 8 db 0
save_path:      db 'C:\GAME\SAVE1.SAV', 0
title_buffer:   times 16 db 0
paint:          times 32 db 0
class_name:     db 'Win16WinG', 0
title:          db 'WinG', 0
wndclass:       dw 0003h                        ; CS_VREDRAW | CS_HREDRAW
wc_procedure:   dw 0, 0
                dw 0, 0                         ; cbClsExtra, cbWndExtra
wc_instance:    dw 0
                dw 0, 0                         ; hIcon, hCursor
wc_background:  dw 0
                dw 0, 0                         ; lpszMenuName
wc_class_name:  dw 0, 0
msg:            times 18 db 0
bmi:            times 40 db 0
colours:        times 1024 db 0
seg2_end:

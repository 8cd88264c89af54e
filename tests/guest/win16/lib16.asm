; A 16-bit DLL whose initialisation entry records the registers it gets (DI,
; DS, CX, ES, SI) and counts its calls in its data segment. Its export 1,
; GETREC(index), returns record `index` (0-5), or for index 6 its own data
; selector (the MOV AX the loader puts at an exported routine's start).
%define NE_SHIFT 4
%include "ne.inc"

    NE_BEGIN NE_LIBRARY, 2, 0123h, 0, 1, init - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 100h
    NE_RESIDENT_NAMES 'LIB16', 0, 'GETREC', 1
    NE_IMPORTS
    NE_ENTRIES
    NE_BUNDLE 1, 1
    NE_FIXED 1, getrec - seg1                   ; 1: exported
    NE_ENTRIES_END
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
init:
    mov [rec_di - seg2], di
    mov [rec_ds - seg2], ds
    mov [rec_cx - seg2], cx
    mov [rec_es - seg2], es
    mov [rec_si - seg2], si
    inc word [rec_calls - seg2]
    mov ax, 1
    retf
getrec:
    nop                                         ; becomes MOV AX, data selector
    nop
    nop
    push bp
    mov bp, sp
    push ds
    push bx
    mov ds, ax
    mov bx, [bp + 6]
    cmp bx, 6
    je .own
    shl bx, 1
    mov ax, [bx + rec_di - seg2]
    jmp .done
.own:
    mov ax, ds
.done:
    pop bx
    pop ds
    pop bp
    retf 2
seg1_end:

    NE_ALIGN
seg2:
rec_di:     dw 0
rec_ds:     dw 0
rec_cx:     dw 0
rec_es:     dw 0
rec_si:     dw 0
rec_calls:  dw 0
seg2_end:

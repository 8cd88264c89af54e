; A 16-bit DLL that programs load at run time. Its initialisation entry
; counts its calls in the data segment; export 2, ADDTWO(a, b), returns a + b
; and export 3, INITS(), the count. Ordinal 1 has no entry.
%define NE_SHIFT 4
%include "ne.inc"

    NE_BEGIN NE_LIBRARY, 2, 0, 0, 1, init - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 10h
    NE_RESIDENT_NAMES 'PLUS16', 0, 'ADDTWO', 2, 'INITS', 3
    NE_IMPORTS
    NE_ENTRIES
    NE_BUNDLE 1, 0                              ; ordinal 1: none
    NE_BUNDLE 2, 1
    NE_FIXED 1, addtwo - seg1
    NE_FIXED 1, inits - seg1
    NE_ENTRIES_END
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
init:
    inc word [init_calls - seg2]
    mov ax, 1
    retf
addtwo:
    nop                                         ; becomes MOV AX, data selector
    nop
    nop
    push bp
    mov bp, sp
    mov ax, [bp + 8]
    add ax, [bp + 6]
    pop bp
    retf 4
inits:
    nop
    nop
    nop
    push ds
    mov ds, ax
    mov ax, [init_calls - seg2]
    pop ds
    retf
seg1_end:

    NE_ALIGN
seg2:
init_calls: dw 0
seg2_end:

; A 16-bit program whose GDI.EXE calls take ints: MOVETO answers the
; previous position, and PATBLT and BITBLT read FFFFh and FFFEh as -1 and
; -2, so a negative width reaches left of its origin. It draws into a
; 16 x 8 x 32 bitmap in a memory DC, reads pixels back with GETPIXEL and
; reports each as "label=hex" (report16.inc): FFFFh for white, 00FFh for
; red and 0000h for blue (the COLORREF's low word). It ends with exit code 0.
%define NE_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
GDI_REF equ 2
%include "report16.inc"

%include "user16_calls.inc"

; SELECTOBJECT(dc, object)
%macro SELECT 2
    push word V(%1)
    push word V(%2)
    GCALL SELECTOBJECT
%endmacro
; V(var) := CREATESOLIDBRUSH(00BBGGRRh given as high word, low word)
%macro BRUSH 3
    push word %2
    push word %3
    GCALL CREATESOLIDBRUSH
    mov V(%1), ax
%endmacro
; PATBLT(dc, x, y, width, height, PATCOPY)
%macro PAT 5
    push word V(%1)
    push word %2
    push word %3
    push word %4
    push word %5
    push word PATCOPY_HI
    push word PATCOPY_LO
    GCALL PATBLT
%endmacro
; AX := the low word of GETPIXEL(v_dc, x, y), then "label=hex".
%macro PIXEL 3
    push word V(v_dc)
    push word %1
    push word %2
    GCALL GETPIXEL
    REPORT %3
%endmacro
; MOVETO(v_dc, x, y), then "label=hex" of AX and "label_dx=hex" of DX.
%macro MOVE 4
    push word V(v_dc)
    push word %1
    push word %2
    GCALL MOVETO
    mov V(v_tmp), dx
    REPORT %3
    mov ax, V(v_tmp)
    REPORT %4
%endmacro

DOS3CALL        equ 102

MOVETO          equ 20
PATBLT          equ 29
BITBLT          equ 34
SELECTOBJECT    equ 45
CREATEBITMAP    equ 48
CREATECOMPATIBLEDC equ 52
CREATESOLIDBRUSH equ 66
DELETEDC        equ 68
GETPIXEL        equ 83

PATCOPY_HI      equ 00F0h
PATCOPY_LO      equ 0021h
SRCCOPY_HI      equ 00CCh
SRCCOPY_LO      equ 0020h

    NE_BEGIN 0, 2, 100h, 800h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 200h
    NE_RESIDENT_NAMES 'GDI16INT', 0
    NE_IMPORTS 'KERNEL', 'GDI'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    ; The picture: 16 x 8 x 32, white.
    push word 0
    GCALL CREATECOMPATIBLEDC
    mov V(v_dc), ax
    push word 16
    push word 8
    push word 1
    push word 32
    push word 0
    push word 0
    GCALL CREATEBITMAP
    mov V(v_bmp), ax
    SELECT v_dc, v_bmp
    BRUSH v_white, 00FFh, 0FFFFh
    SELECT v_dc, v_white
    PAT v_dc, 0, 0, 16, 8

    ; MOVETO answers the position before it: y in DX, x in AX.
    MOVE 3, 4, 'move_first', 'move_first_dx'
    MOVE 0FFFEh, 9, 'move_second', 'move_second_dx'
    MOVE 1, 1, 'move_third', 'move_third_dx'

    ; Red, 4 wide to the left of x = 10: columns 6 to 9 of rows 2 and 3.
    BRUSH v_red, 0, 00FFh
    SELECT v_dc, v_red
    PAT v_dc, 10, 2, 0FFFCh, 2
    REPORT 'patblt_left'
    PIXEL 5, 2, 'left_5_2'
    PIXEL 6, 2, 'left_6_2'
    PIXEL 9, 3, 'left_9_3'
    PIXEL 10, 2, 'left_10_2'
    ; FFFFh wide from x = 15 is the one column 14, not 65,535 columns on.
    PAT v_dc, 15, 6, 0FFFFh, 1
    PIXEL 14, 6, 'minus_one_14_6'
    PIXEL 15, 6, 'minus_one_15_6'

    ; BITBLT of a blue 4 x 4 bitmap: 2 wide to the left of x = 4 on row 7,
    ; from source columns 0 and 1 (the source origin moves with it).
    push word V(v_dc)
    GCALL CREATECOMPATIBLEDC
    mov V(v_dc2), ax
    push word 4
    push word 4
    push word 1
    push word 32
    push word 0
    push word 0
    GCALL CREATEBITMAP
    mov V(v_bmp2), ax
    SELECT v_dc2, v_bmp2
    BRUSH v_blue, 00FFh, 0
    SELECT v_dc2, v_blue
    PAT v_dc2, 0, 0, 4, 4
    push word V(v_dc)
    push word 4
    push word 7
    push word 0FFFEh
    push word 1
    push word V(v_dc2)
    push word 2
    push word 1
    push word SRCCOPY_HI
    push word SRCCOPY_LO
    GCALL BITBLT
    REPORT 'bitblt_left'
    PIXEL 1, 7, 'blit_1_7'
    PIXEL 2, 7, 'blit_2_7'
    PIXEL 3, 7, 'blit_3_7'
    PIXEL 4, 7, 'blit_4_7'

    push word V(v_dc2)
    GCALL DELETEDC
    push word V(v_dc)
    GCALL DELETEDC
    mov ax, 4C00h
    KCALL DOS3CALL

    REPORT_CODE
seg1_end:
    NE_CALL_RELOCATIONS seg1

    NE_ALIGN
seg2:
    REPORT_DATA
v_dc:           dw 0
v_dc2:          dw 0
v_bmp:          dw 0
v_bmp2:         dw 0
v_white:        dw 0
v_red:          dw 0
v_blue:         dw 0
v_tmp:          dw 0
seg2_end:

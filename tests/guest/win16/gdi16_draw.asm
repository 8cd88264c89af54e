; A 16-bit program that draws through GDI.EXE: pens, brushes, a font and a
; bitmap made by the program; a pie, a chord, a rounded rectangle, a
; polygon, lines, pixels, text in two background modes and a blitted
; bitmap, into a 128 x 80 x 32 bitmap selected into a memory DC. It writes
; the picture's bits to "BITS.RAW" (GETBITMAPBITS, then DOS3CALL), queries
; objects, metrics, clipping and palettes, and reports each result as
; "label=hex" (report16.inc). It ends with exit code 0.
;
; gdi16_twin.c makes the same drawing calls with the same arguments through
; gdi32; both pictures must be the same bytes.
%define NE_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
GDI_REF equ 2
%include "report16.inc"

%include "user16_calls.inc"

; A COLORREF argument: the high word first.
%macro PUSH_RGB 3
    push word %3
    push word (%2 << 8) | %1
%endmacro
; SELECTOBJECT(dc, object)
%macro SELECT 2
    push word V(%1)
    push word V(%2)
    GCALL SELECTOBJECT
%endmacro
; V(var) := CREATESOLIDBRUSH(RGB(r, g, b))
%macro BRUSH 4
    PUSH_RGB %2, %3, %4
    GCALL CREATESOLIDBRUSH
    mov V(%1), ax
%endmacro

DOS3CALL        equ 102

SETBKCOLOR      equ 1
SETBKMODE       equ 2
SETTEXTCOLOR    equ 9
LINETO          equ 19
MOVETO          equ 20
PIE             equ 26
ROUNDRECT       equ 28
PATBLT          equ 29
SETPIXEL        equ 31
TEXTOUT         equ 33
BITBLT          equ 34
POLYGON         equ 36
SELECTOBJECT    equ 45
CREATEBITMAP    equ 48
CREATECOMPATIBLEDC equ 52
CREATEFONT      equ 56
CREATEPEN       equ 61
CREATESOLIDBRUSH equ 66
DELETEDC        equ 68
DELETEOBJECT    equ 69
GETBITMAPBITS   equ 74
GETCLIPBOX      equ 77
GETDEVICECAPS   equ 80
GETOBJECT       equ 82
GETPIXEL        equ 83
GETSTOCKOBJECT  equ 87
GETTEXTEXTENT   equ 91
GETTEXTMETRICS  equ 93
SETBITMAPBITS   equ 106
CHORD           equ 348
CREATEPALETTE   equ 360
GETPALETTEENTRIES equ 363
ANIMATEPALETTE  equ 367
GETNEARESTPALETTEINDEX equ 370
GETSYSTEMPALETTEENTRIES equ 375

PATCOPY_HI      equ 00F0h
PATCOPY_LO      equ 0021h
SRCCOPY_HI      equ 00CCh
SRCCOPY_LO      equ 0020h

WIDTH           equ 128
HEIGHT          equ 80
BITS_SIZE       equ WIDTH * HEIGHT * 4
BITS_AT         equ 1000h                   ; the picture's bits in the data segment

    NE_BEGIN 0, 2, 100h, 800h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, BITS_AT + BITS_SIZE
    NE_RESIDENT_NAMES 'GDI16DRW', 0
    NE_IMPORTS 'KERNEL', 'GDI'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    ; The picture: a memory DC holding a 128 x 80 x 32 bitmap.
    push word 0
    GCALL CREATECOMPATIBLEDC
    mov V(v_dc), ax
    push word WIDTH
    push word HEIGHT
    push word 1
    push word 32
    push word 0
    push word 0
    GCALL CREATEBITMAP
    mov V(v_bmp), ax
    SELECT v_dc, v_bmp

    ; White background.
    BRUSH v_white, 255, 255, 255
    SELECT v_dc, v_white
    push word V(v_dc)
    push word 0
    push word 0
    push word WIDTH
    push word HEIGHT
    push word PATCOPY_HI
    push word PATCOPY_LO
    GCALL PATBLT
    REPORT 'patblt'

    ; A black pen of width 1 frames the figures.
    push word 0
    push word 1
    PUSH_RGB 0, 0, 0
    GCALL CREATEPEN
    mov V(v_pen), ax
    SELECT v_dc, v_pen

    ; PIE(2, 2, 30, 30, 30, 16, 16, 2) in yellow.
    BRUSH v_yellow, 255, 255, 0
    SELECT v_dc, v_yellow
    push word V(v_dc)
    push word 2
    push word 2
    push word 30
    push word 30
    push word 30
    push word 16
    push word 16
    push word 2
    GCALL PIE
    REPORT 'pie'

    ; CHORD(34, 2, 62, 30, 62, 20, 34, 20) in blue.
    BRUSH v_blue, 0, 0, 255
    SELECT v_dc, v_blue
    push word V(v_dc)
    push word 34
    push word 2
    push word 62
    push word 30
    push word 62
    push word 20
    push word 34
    push word 20
    GCALL CHORD
    REPORT 'chord'

    ; ROUNDRECT(66, 2, 94, 30, 12, 12) in green.
    BRUSH v_green, 0, 160, 0
    SELECT v_dc, v_green
    push word V(v_dc)
    push word 66
    push word 2
    push word 94
    push word 30
    push word 12
    push word 12
    GCALL ROUNDRECT
    REPORT 'roundrect'

    ; POLYGON: the triangle (4, 76), (16, 38), (28, 76) in red.
    BRUSH v_red, 255, 0, 0
    SELECT v_dc, v_red
    push word V(v_dc)
    PUSH_FAR triangle
    push word 3
    GCALL POLYGON
    REPORT 'polygon'

    ; A red pen: MOVETO(2, 33), LINETO(126, 33).
    push word 0
    push word 1
    PUSH_RGB 255, 0, 0
    GCALL CREATEPEN
    mov V(v_red_pen), ax
    SELECT v_dc, v_red_pen
    push word V(v_dc)
    push word 2
    push word 33
    GCALL MOVETO
    mov V(v_tmp), dx
    REPORT 'moveto'
    mov ax, V(v_tmp)
    REPORT 'moveto_dx'
    push word V(v_dc)
    push word 126
    push word 33
    GCALL LINETO
    REPORT 'lineto'

    ; Deleted twice while selected: the second delete is refused, and the
    ; pen still draws the line under the first.
    push word V(v_red_pen)
    GCALL DELETEOBJECT
    REPORT 'delete_selected'
    push word V(v_red_pen)
    GCALL DELETEOBJECT
    REPORT 'delete_again'
    push word V(v_dc)
    push word 2
    push word 35
    GCALL MOVETO
    push word V(v_dc)
    push word 126
    push word 35
    GCALL LINETO
    REPORT 'lineto_after'
    SELECT v_dc, v_pen

    ; Pixels in two corners.
    push word V(v_dc)
    push word 127
    push word 0
    PUSH_RGB 255, 0, 255
    GCALL SETPIXEL
    REPORT 'setpixel'
    push word V(v_dc)
    push word 0
    push word 79
    PUSH_RGB 0, 255, 255
    GCALL SETPIXEL

    ; A font of height 16, weight 700: "GDI16" in purple on the picture,
    ; then "Win16" on yellow.
    push word 16
    push word 0
    push word 0
    push word 0
    push word 700
    push word 0
    push word 0
    push word 0
    push word 0
    push word 0
    push word 0
    push word 0
    push word 0
    PUSH_FAR face
    GCALL CREATEFONT
    mov V(v_font), ax
    SELECT v_dc, v_font
    push word V(v_dc)
    PUSH_RGB 128, 0, 128
    GCALL SETTEXTCOLOR
    push word V(v_dc)
    push word 1
    GCALL SETBKMODE
    REPORT 'bkmode_before'
    push word V(v_dc)
    push word 34
    push word 40
    PUSH_FAR text1
    push word 5
    GCALL TEXTOUT
    REPORT 'textout'
    push word V(v_dc)
    push word 2
    GCALL SETBKMODE
    push word V(v_dc)
    PUSH_RGB 255, 255, 0
    GCALL SETBKCOLOR
    push word V(v_dc)
    push word 34
    push word 58
    PUSH_FAR text2
    push word 5
    GCALL TEXTOUT

    ; A 16 x 16 checker in a second DC, blitted whole and in part.
    push word V(v_dc)
    GCALL CREATECOMPATIBLEDC
    mov V(v_dc2), ax
    push word 16
    push word 16
    push word 1
    push word 32
    push word 0
    push word 0
    GCALL CREATEBITMAP
    mov V(v_bmp2), ax
    SELECT v_dc2, v_bmp2
    SELECT v_dc2, v_blue
    push word V(v_dc2)
    push word 0
    push word 0
    push word 16
    push word 16
    push word PATCOPY_HI
    push word PATCOPY_LO
    GCALL PATBLT
    SELECT v_dc2, v_red
    push word V(v_dc2)
    push word 0
    push word 0
    push word 8
    push word 8
    push word PATCOPY_HI
    push word PATCOPY_LO
    GCALL PATBLT
    push word V(v_dc2)
    push word 8
    push word 8
    push word 8
    push word 8
    push word PATCOPY_HI
    push word PATCOPY_LO
    GCALL PATBLT
    push word V(v_dc)
    push word 100
    push word 40
    push word 16
    push word 16
    push word V(v_dc2)
    push word 0
    push word 0
    push word SRCCOPY_HI
    push word SRCCOPY_LO
    GCALL BITBLT
    REPORT 'bitblt'
    push word V(v_dc)
    push word 104
    push word 60
    push word 12
    push word 12
    push word V(v_dc2)
    push word 4
    push word 4
    push word SRCCOPY_HI
    push word SRCCOPY_LO
    GCALL BITBLT

    ; The corner pixel read back: magenta, 00FF00FFh.
    push word V(v_dc)
    push word 127
    push word 0
    GCALL GETPIXEL
    mov V(v_tmp), dx
    REPORT 'getpixel_ax'
    mov ax, V(v_tmp)
    REPORT 'getpixel_dx'

    ; The picture's bits to BITS.RAW.
    push word V(v_bmp)
    push word 0
    push word BITS_SIZE
    push ds
    push word BITS_AT
    GCALL GETBITMAPBITS
    REPORT 'bits'
    mov ah, 3Ch
    xor cx, cx
    mov dx, bits_name - DATA
    KCALL DOS3CALL
    mov V(v_file), ax
    mov ah, 40h
    mov bx, V(v_file)
    mov cx, BITS_SIZE
    mov dx, BITS_AT
    KCALL DOS3CALL
    REPORT 'written'
    mov ah, 3Eh
    mov bx, V(v_file)
    KCALL DOS3CALL

    ; GETOBJECT: the bitmap's 14 bytes, a short buffer, the pen's 10.
    push word V(v_bmp)
    push word 0
    push word 0
    push word 0
    GCALL GETOBJECT
    REPORT 'bitmap_size'
    push word V(v_bmp)
    push word 14
    PUSH_FAR buf
    GCALL GETOBJECT
    mov ax, V(buf + 2)
    REPORT 'bm_width'
    mov ax, V(buf + 4)
    REPORT 'bm_height'
    mov ax, V(buf + 6)
    REPORT 'bm_width_bytes'
    mov ax, V(buf + 8)
    REPORT 'bm_planes_bits'
    push word V(v_bmp)
    push word 13
    PUSH_FAR buf
    GCALL GETOBJECT
    REPORT 'bitmap_short'
    push word V(v_pen)
    push word 20
    PUSH_FAR buf
    GCALL GETOBJECT
    REPORT 'pen_size'
    push word V(v_yellow)
    push word 8
    PUSH_FAR buf
    GCALL GETOBJECT
    mov ax, V(buf + 2)
    REPORT 'brush_colour_low'
    mov ax, V(buf + 4)
    REPORT 'brush_colour_high'

    ; The font's metrics and the text's extent share the height.
    push word V(v_dc)
    PUSH_FAR metrics
    GCALL GETTEXTMETRICS
    REPORT 'metrics'
    mov al, V(metrics + 31)
    xor ah, ah
    REPORT 'metrics_guard'
    push word V(v_dc)
    PUSH_FAR text1
    push word 5
    GCALL GETTEXTEXTENT
    mov V(v_tmp), ax
    mov ax, dx
    SAME_AS V(metrics)
    REPORT 'extent_height'
    mov ax, V(v_tmp)
    cmp ax, 0
    mov ax, 0
    je extent_no_width
    mov ax, 1
extent_no_width:
    REPORT 'extent_width'

    ; The clip box of the whole picture.
    push word V(v_dc)
    PUSH_FAR rect
    GCALL GETCLIPBOX
    REPORT 'clipbox'
    mov ax, V(rect + 4)
    REPORT 'clip_right'
    mov ax, V(rect + 6)
    REPORT 'clip_bottom'

    push word V(v_dc)
    push word 8                                 ; HORZRES
    GCALL GETDEVICECAPS
    REPORT 'horzres'
    push word 100
    GCALL GETSTOCKOBJECT
    REPORT 'stock_past'

    ; Palettes: two entries, the nearest to a dark green, the system's first.
    PUSH_FAR logpalette
    GCALL CREATEPALETTE
    mov V(v_palette), ax
    push word V(v_palette)
    push word 0
    push word 8
    PUSH_FAR buf
    GCALL GETPALETTEENTRIES
    REPORT 'palette_entries'
    push word V(v_palette)
    PUSH_RGB 0, 100, 0
    GCALL GETNEARESTPALETTEINDEX
    REPORT 'nearest'
    push word V(v_palette)
    push word 1
    push word 1
    PUSH_FAR logpalette + 4
    GCALL ANIMATEPALETTE
    REPORT 'animate'
    push word 0
    push word 0
    push word 1
    PUSH_FAR buf
    GCALL GETSYSTEMPALETTEENTRIES
    REPORT 'system_entries'

    ; The end: DCs and objects go.
    push word V(v_dc2)
    GCALL DELETEDC
    REPORT 'deletedc2'
    push word V(v_dc)
    GCALL DELETEDC
    REPORT 'deletedc'
    push word V(v_bmp)
    GCALL DELETEOBJECT
    REPORT 'delete_bitmap'
    push word V(v_palette)
    GCALL DELETEOBJECT
    REPORT 'delete_palette'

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
v_pen:          dw 0
v_red_pen:      dw 0
v_yellow:       dw 0
v_blue:         dw 0
v_green:        dw 0
v_red:          dw 0
v_font:         dw 0
v_palette:      dw 0
v_file:         dw 0
v_tmp:          dw 0
triangle:       dw 4, 76, 16, 38, 28, 76
face:           db 'System', 0
text1:          db 'GDI16'
text2:          db 'Win16'
bits_name:      db 'BITS.RAW', 0
rect:           dw 0, 0, 0, 0
buf:            times 64 db 0
metrics:        times 31 db 0
                db 0A5h                         ; the guard after the structure
logpalette:     dw 0300h, 2
                db 128, 0, 0, 0
                db 0, 128, 0, 0
seg2_end:

; Loads an 8x16 glyph that is a full block for character 41h ("A") through
; INT 10h AX=1100h into character map MAP, then prints "A" through DOS at row
; 2, column 0. With MAP=1 it also selects map 1 as map B and map 0 as map A
; (AX=1103h BL=01h): attribute 07h (bit 3 clear) shows map B, attribute 0Fh
; map A. Row 0 holds "A" in 07h, "A" in 0Fh and "B" in 07h.
bits 16
org 0x100

%ifndef MAP
%define MAP 0
%endif
    mov ax, 0x1100
    mov bx, 0x1000 | MAP
    mov cx, 1
    mov dx, 0x41
    mov bp, glyph
    int 0x10
%if MAP
    mov ax, 0x1103
    mov bl, 0x01
    int 0x10
%endif
    push ds
    mov ax, 0xB800
    mov ds, ax
    mov word [0], 0x0741
    mov word [2], 0x0F41
    mov word [4], 0x0742
    pop ds
    mov ah, 0x02
    xor bh, bh
    mov dx, 0x0200
    int 0x10
    mov ah, 0x02
    mov dl, 'A'
    int 0x21
    mov ax, 0x4C00
    int 0x21

glyph: times 16 db 0xFF

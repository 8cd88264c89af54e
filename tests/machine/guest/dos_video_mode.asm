; Prints what a program learns of the display at its start: INT 10h AH=0Fh
; (AH columns, AL mode), the CRTC port and the equipment word's display bits
; (4-5) from the BIOS data area, then "Hi" through DOS.
bits 16
org 0x100

    mov ah, 0x0F
    int 0x10
    call print_hex_line
    push ds
    mov ax, 0x40
    mov ds, ax
    mov ax, [0x63]
    mov bx, [0x10]
    pop ds
    push bx
    call print_hex_line
    pop ax
    and ax, 0x30
    call print_hex_line
    mov ah, 0x09
    mov dx, hi
    int 0x21
    mov ax, 0x4C00
    int 0x21

%include "dos_print_hex.inc"

hi: db "Hi", 10, "$"

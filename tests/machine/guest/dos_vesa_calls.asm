; VESA calls as a program makes them: the capabilities of 4F00h (the low
; word), the DAC width of 4F08h (set 8 bits, then get) and functions not
; offered (4F04h, 4F07h, 4F0Ah). Prints AX (and BX for 4F08h) of each.
bits 16
org 0x100

    mov ax, 0x4F00
    mov di, info
    int 0x10
    call print_hex_line
    mov ax, [info + 10]
    call print_hex_line
    mov ax, 0x4F08
    mov bx, 0x0800
    int 0x10
    call print_ax_bx
    mov ax, 0x4F08
    mov bx, 0x0001
    int 0x10
    call print_ax_bx
    mov ax, 0x4F04
    int 0x10
    call print_hex_line
    mov ax, 0x4F07
    int 0x10
    call print_hex_line
    mov ax, 0x4F0A
    int 0x10
    call print_hex_line
    mov ax, 0x4C00
    int 0x21

print_ax_bx:
    push bx
    call print_hex_ax
    mov ah, 0x02
    mov dl, ' '
    int 0x21
    pop ax
%include "dos_print_hex.inc"

info: times 256 db 0

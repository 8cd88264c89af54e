; Prints the extended memory INT 15h AH=88h reports (KB), then the total and
; free expanded-memory pages of INT 67h AH=42h, as hex words.
bits 16
org 0x100

    mov ah, 0x88
    int 0x15
    call print_hex_line
    mov ah, 0x42
    int 0x67
    push bx
    mov ax, dx
    call print_hex_line
    pop ax
    call print_hex_line
    mov ax, 0x4C00
    int 0x21

%include "dos_print_hex.inc"

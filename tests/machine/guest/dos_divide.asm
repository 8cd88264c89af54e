; Prints a line, then divides by zero with no handler of its own.
bits 16
org 0x100

    mov ah, 0x09
    mov dx, text
    int 0x21
    xor bx, bx
    mov ax, 1
    div bl
    mov ax, 0x4C00
    int 0x21

text: db "dividing", 10, "$"

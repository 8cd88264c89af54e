; Prints a line, then divides by zero with no handler of its own; DOS's
; handler ends it, so "went on" never shows.
bits 16
org 0x100

    mov ah, 0x09
    mov dx, text
    int 0x21
    xor bx, bx
    mov ax, 1
    div bl
    mov ah, 0x09
    mov dx, after
    int 0x21
    mov ax, 0x4C00
    int 0x21

text: db "dividing", 10, "$"
after: db "went on", 10, "$"

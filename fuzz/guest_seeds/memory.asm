; Walks the memory services: shrink (4Ah), allocate (48h) too much and then
; what is left, grow and shrink that block, free it (49h) twice.
bits 16
org 0x100
    mov bx, 0x100
    mov ah, 0x4A
    int 0x21
    mov bx, 0xFFFF
    mov ah, 0x48
    int 0x21
    mov ah, 0x48                ; BX holds the largest block now
    int 0x21
    mov es, ax
    mov bx, 0x10
    mov ah, 0x4A
    int 0x21
    mov bx, 0x8000
    mov ah, 0x4A
    int 0x21
    mov ah, 0x49
    int 0x21
    mov ah, 0x49
    int 0x21
    push cs
    pop es
    mov ah, 0x49                ; its own block
    int 0x21
    mov ax, 0x4C00
    int 0x21

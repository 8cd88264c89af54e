; Its first instructions keep FLAGS and wait 18 BIOS ticks on 0040:006Ch
; without an STI: they pass only when DOS started it with interrupts enabled.
; Without a command tail it then runs itself as a child (with the tail " x"),
; which does the same; the parent prints the child's return code.
bits 16
org 0x100

    pushf
    pop word [start_flags]
    push ds
    xor bx, bx
    mov ds, bx
    mov dx, [0x46C]
wait_ticks:
    mov ax, [0x46C]
    sub ax, dx
    cmp ax, 18
    jb wait_ticks
    pop ds

    mov ah, 0x09
    mov dx, flags_text
    int 0x21
    mov ax, [start_flags]
    call print_hex_line
    cmp byte [0x80], 0
    je parent
    mov ax, 0x4C05
    int 0x21

parent:
    mov sp, stack_top
    mov bx, 0x100
    mov ah, 0x4A
    int 0x21
    mov [params + 4], cs
    mov dx, self_name
    mov bx, params
    mov ax, 0x4B00
    int 0x21
    push cs
    pop ds
    mov ah, 0x4D
    int 0x21
    call print_hex_line
    mov ax, 0x4C00
    int 0x21

%include "dos_print_hex.inc"

params:
    dw 0
    dw tail, 0
    dw 0, 0
    dw 0, 0
tail: db 2, " x", 13
self_name: db "FLAGS.COM", 0
flags_text: db "flags=$"
start_flags: dw 0
    align 2
    times 256 db 0
stack_top:

; Shrinks its block, then runs C:\A.COM (this same program) through AH=4Bh
; once, the child seeing a tail and stopping the recursion; then reads the
; child's return code.
bits 16
org 0x100
    mov sp, stack_top
    mov bx, 0x200
    mov ah, 0x4A
    int 0x21
    cmp byte [0x80], 0          ; a child has a tail: end at once
    jne child
    mov [params + 4], cs
    mov dx, name
    mov bx, params
    mov ax, 0x4B00
    int 0x21
    push cs
    pop ds
    mov ah, 0x4D
    int 0x21
    mov ah, 0x4C
    int 0x21
child:
    mov ax, 0x4C07
    int 0x21
name: db "C:\A.COM", 0
tail: db 2, " x", 13
params: dw 0
        dw tail, 0
        dd 0, 0
    times 256 db 0
stack_top:

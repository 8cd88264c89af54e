; Runs a child program with AH=4Bh: first a missing file (error 2), then
; CHILD.COM with a command tail. After the child ends it reads the return
; code with AH=4Dh, prints it in hex and ends with that code plus one.
bits 16
org 0x100

    mov sp, stack_top           ; the stack moves into the program, which
    mov bx, 0x100               ; then gives back all but 4 KB
    mov ah, 0x4A
    int 0x21
    jc failed

    mov dx, missing_name
    mov bx, params
    mov ax, 0x4B00
    int 0x21
    jnc failed
    push ax
    mov ah, 0x09
    mov dx, missing_text
    int 0x21
    pop ax
    call print_hex_line

    mov [params + 4], cs        ; the tail's segment
    mov dx, child_name
    mov bx, params
    mov ax, 0x4B00
    int 0x21
    push cs                     ; everything but CS:IP and SS:SP is the child's
    pop ds
    jc failed
    mov ah, 0x4D
    int 0x21
    mov [code], al
    push ax
    mov ah, 0x09
    mov dx, back_text
    int 0x21
    pop ax
    call print_hex_line
    mov al, [code]
    inc al
    mov ah, 0x4C
    int 0x21

failed:
    push cs
    pop ds
    mov ah, 0x09
    mov dx, failed_text
    int 0x21
    mov ax, 0x4C63
    int 0x21

; AX as four hex digits and a line end.
%include "dos_print_hex.inc"

params:
    dw 0                        ; environment: the parent's
    dw tail, 0                  ; command tail (segment filled in)
    dw 0, 0                     ; FCBs: none
    dw 0, 0
tail: db tail_end - tail - 1, " one two 3"
tail_end: db 13
missing_name: db "MISSING.COM", 0
child_name: db "CHILD.COM", 0
missing_text: db "missing=$"
back_text: db "back=$"
failed_text: db "failed", 10, "$"
code: db 0
    align 2
    times 256 db 0
stack_top:

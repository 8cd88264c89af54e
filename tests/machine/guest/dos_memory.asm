; The memory services from a COM program: it gives back all but 200h
; paragraphs, allocates two blocks, asks for too much, frees both (they join
; the free space again), frees a block that is none, and asks to grow its own
; block to everything. Each step prints a line of hex values.
bits 16
org 0x100

    mov sp, stack_top
    mov bx, 0x200
    mov ah, 0x4A                ; ES = our PSP
    int 0x21
    jc failed

    mov bx, 0x100
    mov ah, 0x48
    int 0x21
    jc failed
    mov [block_a], ax
    mov dl, 'A'
    call print_label_ax

    mov bx, 0x100
    mov ah, 0x48
    int 0x21
    jc failed
    mov [block_b], ax
    mov dl, 'B'
    call print_label_ax

    mov bx, 0xFFFF              ; more than there is: error 8, BX = largest
    mov ah, 0x48
    int 0x21
    jnc failed
    mov dl, 'F'
    call print_label_ax_bx

    mov es, [block_a]
    mov ah, 0x49
    int 0x21
    jc failed
    mov es, [block_b]
    mov ah, 0x49
    int 0x21
    jc failed
    mov bx, 0xFFFF
    mov ah, 0x48
    int 0x21
    jnc failed
    mov dl, 'M'
    call print_label_ax_bx

    mov ax, 0x1234              ; no control block before it
    mov es, ax
    mov ah, 0x49
    int 0x21
    jnc failed
    mov dl, 'I'
    call print_label_ax

    push cs
    pop es
    xor bx, bx                  ; 0 asks for FFFFh paragraphs
    mov ah, 0x4A
    int 0x21
    jnc failed
    mov dl, 'R'
    call print_label_ax_bx

    mov ax, 0x4C00
    int 0x21

failed:
    mov ax, 0x4C63
    int 0x21

; "X=" with X in DL, then AX; the second form adds " " and BX.
print_label_ax:
    xor si, si
    jmp print_label
print_label_ax_bx:
    mov si, 1
print_label:
    push ax
    mov ah, 0x02
    int 0x21
    mov dl, '='
    int 0x21
    pop ax
    call print_hex_ax
    cmp si, 0
    je .end
    mov ah, 0x02
    mov dl, ' '
    int 0x21
    mov ax, bx
    call print_hex_ax
.end:
    mov ah, 0x02
    mov dl, 10
    int 0x21
    ret

%include "dos_print_hex.inc"

block_a: dw 0
block_b: dw 0
    align 2
    times 256 db 0
stack_top:

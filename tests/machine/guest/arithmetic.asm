; Sums 1..10 with LOOP, prints the sum in decimal through a subroutine,
; raises a software interrupt whose handler (installed here) doubles BX, and
; stops. Expected: "sum=55" and a line end; AX = 0037h, BX = 0016h,
; CX = 0, DX = 0005h, SP back at FFFEh.
bits 16
org 0x100

%macro debug_out 0
    db 0x0F, 0x0B, 0xE9, 0x00
%endmacro

    push ds                     ; INT 80h -> CS:double_bx, in the table at 0000:0000
    xor ax, ax
    mov ds, ax
    mov word [0x80 * 4], double_bx
    mov [0x80 * 4 + 2], cs
    pop ds
    mov cx, 10
    xor ax, ax
sum:
    add ax, cx
    loop sum
    push ax
    mov si, prefix
    call print
    pop ax
    push ax
    mov bl, 10
    div bl                      ; AL = 5 (tens), AH = 5 (units)
    mov dx, ax
    mov al, dl
    add al, '0'
    debug_out
    mov al, dh
    add al, '0'
    debug_out
    mov al, 10
    debug_out
    pop ax
    mov dx, 5
    mov bx, 11
    int 0x80
    hlt

; SI: zero-terminated text
print:
    mov al, [si]
    cmp al, 0
    je .done
    debug_out
    inc si
    jmp print
.done:
    ret

double_bx:
    add bx, bx
    iret

prefix: db "sum=", 0

; A COM program that says hello through each DOS output service: AH=09h
; (a '$'-terminated string), AH=02h (one character), AH=40h on handles 1
; (standard output) and 2 (standard error). It ends with AH=4Ch and the
; return code 7, or through INT 20h (-DBY_INT20) or a plain RET to the zero
; word on its stack (-DBY_RET), both return code 0.
bits 16
org 0x100

    mov ah, 0x09
    mov dx, greeting
    int 0x21
    mov ah, 0x02
    mov dl, '!'
    int 0x21
    mov dl, 10
    int 0x21
    mov ah, 0x40
    mov bx, 1
    mov cx, out_len
    mov dx, out_text
    int 0x21
    mov ah, 0x40
    mov bx, 2
    mov cx, err_len
    mov dx, err_text
    int 0x21
%ifdef BY_INT20
    int 0x20
%elifdef BY_RET
    ret
%else
    mov ax, 0x4C07
    int 0x21
%endif

greeting: db "Hello from DOS$"
out_text: db "to stdout", 10
out_len equ $ - out_text
err_text: db "to stderr", 10
err_len equ $ - err_text

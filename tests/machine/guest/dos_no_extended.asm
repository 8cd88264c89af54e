; Asks for what a DOS extender looks for before it starts: an XMS driver
; (INT 2Fh AX=4300h, AL=80h when there is one), a DPMI host (INT 2Fh
; AX=1687h, AX=0000h when there is one), a VCPI server (INT 67h AX=DE00h,
; AH=00h when there is one) and extended memory (INT 15h AH=88h, AX in KB),
; printing AX after each; then reads the disc's volume table through the
; CD-ROM extensions (INT 2Fh AX=1502h), which the machine does not serve: the
; run stops there, before "after".
bits 16
org 0x100

    mov ax, 0x4300
    int 0x2F
    call print_hex_line
    mov ax, 0x1687
    int 0x2F
    call print_hex_line
    mov ax, 0xDE00
    int 0x67
    call print_hex_line
    mov ah, 0x88
    int 0x15
    call print_hex_line
    mov ax, 0x1502
    mov cx, 3                   ; drive D:
    mov bx, buffer
    int 0x2F
    mov ah, 0x09
    mov dx, after_text
    int 0x21
    mov ax, 0x4C00
    int 0x21
%include "dos_print_hex.inc"

after_text: db "after", 10, "$"
buffer: times 64 db 0

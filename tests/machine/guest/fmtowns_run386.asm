; A stand-in for the FM Towns DOS extender RUN386.EXE (a COM image under the
; extender's name). It masks both interrupt controllers, as an extender takes
; them over first, then prints its command tail and what a few FM Towns ports
; answer, and ends with return code 0:
;   tail=[<command tail>]
;   dos=0A03              INT 21h AH=30h: version 3.10
;   p31=0101              IN AX,31h
;   pad=7F7F              IN AX,4D0h with no mouse button down
;   cmos=3000             IN AX,3B99h: CMOS bytes 5CCh and 5CDh
;   crtc=12AB             OUT 440h,AX=1211h selects 12h; OUT 442h,AX=12ABh, IN AX,442h
;   cmosrw=AA55           55h to 3000h, AAh to 3002h, IN AX,3001h
; The tail is written as a sequence of characters, so a missing tail prints
; "tail=[]". With -DWHICH='"name"' the first line is "name", to tell copies
; of the stand-in apart.
bits 16
org 0x100

start:
    cli
    mov al, 0xFF
    out 0x02, al            ; master mask
    out 0x12, al            ; slave mask
    sti

%ifdef WHICH
    mov dx, msg_which
    mov ah, 0x09
    int 0x21
%endif
    mov dx, msg_tail
    mov ah, 0x09
    int 0x21
    xor cx, cx
    mov cl, [0x80]
    mov si, 0x81
.tail:
    jcxz .tail_done
    mov dl, [si]
    mov ah, 0x02
    int 0x21
    inc si
    dec cx
    jmp .tail
.tail_done:
    mov dx, msg_close
    mov ah, 0x09
    int 0x21

    mov dx, msg_dos
    mov ah, 0x09
    int 0x21
    mov ah, 0x30
    int 0x21
    call print_hex_line

    mov dx, msg_p31
    mov ah, 0x09
    int 0x21
    in ax, 0x31
    call print_hex_line

    mov dx, msg_pad
    mov ah, 0x09
    int 0x21
    mov dx, 0x4D0
    in ax, dx
    call print_hex_line

    mov dx, msg_cmos
    mov ah, 0x09
    int 0x21
    mov dx, 0x3B99
    in ax, dx
    call print_hex_line

    mov dx, msg_crtc
    mov ah, 0x09
    int 0x21
    mov dx, 0x440
    mov ax, 0x1211
    out dx, ax
    mov dx, 0x442
    mov ax, 0x12AB
    out dx, ax
    in ax, dx
    call print_hex_line

    mov dx, msg_cmosrw
    mov ah, 0x09
    int 0x21
    mov dx, 0x3000
    mov al, 0x55
    out dx, al
    mov dx, 0x3002
    mov al, 0xAA
    out dx, al
    mov dx, 0x3001
    in ax, dx
    call print_hex_line

    mov ax, 0x4C00
    int 0x21

%include "dos_print_hex.inc"

%ifdef WHICH
msg_which:  db WHICH, 10, "$"
%endif
msg_tail:   db "tail=[$"
msg_close:  db "]", 10, "$"
msg_dos:    db "dos=$"
msg_p31:    db "p31=$"
msg_pad:    db "pad=$"
msg_cmos:   db "cmos=$"
msg_crtc:   db "crtc=$"
msg_cmosrw: db "cmosrw=$"

; Draws one test picture in a VESA mode through the VESA functions of INT 10h
; and stores into the banked windows, then stops on HLT with interrupts
; disabled. The pattern is a formula of the video memory offset, so the test
; can draw the same picture itself.
;   MODE (nasm -D): the VESA mode (101h, 103h).
;   LINE: a logical scan line in pixels (AX = 4F06h, BL = 00h).
;   START: a display start in bytes, through CRTC 0Ch, 0Dh and 69h.
; Byte o of video memory (banks of 64 KB, b = o >> 16) holds the low byte of
; (o AND FFFFh) XOR ((o AND FFFFh) >> 9), plus 37b. Even banks are written
; through window A at A000h, odd ones through window B at B000h. The first
; 640 KB are written.
; It installs its own INT 10h entry: the video service's custom opcode, then
; IRET.
bits 16
org 0x1000

%include "common.inc"

%ifndef MODE
%define MODE 0x101
%endif
%define BANKS 10

start:                          ; interrupts stay disabled from reset
    install_int10_entry
    mov ax, 0x4F02
    mov bx, MODE
    int 0x10
%ifdef LINE
    mov ax, 0x4F06
    mov bl, 0
    mov cx, LINE
    int 0x10
%endif
    call set_dac
    cld
    xor bp, bp                  ; bank
.bank:
    mov ax, 0x4F05
    mov bx, bp
    and bx, 1                   ; window A for even banks, B for odd ones
    mov dx, bp
    int 0x10
    mov ax, 0xA000
    test bp, 1
    jz .window
    mov ax, 0xB000
.window:
    mov es, ax
    mov ax, bp
    mov dl, 37
    mul dl
    mov dl, al                  ; 37b, low byte
    xor di, di
.byte:
    mov ax, di
    mov bx, di
    shr bx, 9
    xor ax, bx
    add al, dl
    stosb
    test di, di
    jnz .byte
    inc bp
    cmp bp, BANKS
    jne .bank
%ifdef START
    mov dx, 0x3D4
    mov ax, 0x4838              ; unlock the S3 registers
    out dx, ax
    mov ax, 0xA539
    out dx, ax
    set_start_address START
    mov dx, 0x3D4
    mov ax, ((START >> 16) << 8) | 0x69
    out dx, ax
%endif
    hlt

    int10_entry_code

; DAC colour i: red i / 4, green 63 - (i AND 63), blue 3i AND 63, built as a
; table at 0000:3000h and loaded with AX = 1012h.
set_dac:
    xor ax, ax
    mov es, ax
    mov di, 0x3000
    xor cx, cx
.colour:
    mov al, cl
    shr al, 2
    stosb
    mov al, cl
    and al, 63
    xor al, 63
    stosb
    mov al, cl
    add al, cl
    add al, cl
    and al, 63
    stosb
    inc cx
    cmp cx, 256
    jne .colour
    mov ax, 0x1012
    xor bx, bx
    mov cx, 256
    mov dx, 0x3000
    int 0x10
    ret

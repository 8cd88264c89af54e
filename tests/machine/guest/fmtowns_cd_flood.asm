; A stand-in for the FM Towns DOS extender RUN386.EXE (a COM image under the
; extender's name) that floods the CD-ROM controller's parameter port 4C4h
; without ever sending a command: BLOCKS x 64 KB of parameter bytes, written
; with REP OUTSD from its own segment. With BLOCKS = 0 it writes nothing.
; It ends with return code 0 and prints "sent=<blocks written, hex>".
; Assemble with -DBLOCKS=n (default 2048, 128 MB).
bits 16
org 0x100

%ifndef BLOCKS
%define BLOCKS 2048
%endif

start:
    cld
    mov dx, 0x4C4
    xor bx, bx
.block:
    cmp bx, BLOCKS
    jae .done
    xor si, si
    mov cx, 0x4000          ; 16,384 dwords: the whole 64 KB segment
    rep outsd
    inc bx
    jmp .block
.done:
    mov dx, msg_sent
    mov ah, 0x09
    int 0x21
    mov ax, bx
    call print_hex_line
    mov ax, 0x4C00
    int 0x21

%include "dos_print_hex.inc"

msg_sent:   db "sent=$"

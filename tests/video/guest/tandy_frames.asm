; Draws one test picture on the Tandy through INT 10h, port writes and direct
; stores, then stops on HLT with interrupts disabled. Every pattern is a
; formula of the memory offset, so the test can draw the same picture itself.
;   MODE (nasm -D): 03h text, 04h, 06h, 08h, 09h, 0Ah graphics.
;   START: a CRTC start address (words) to program at the end.
;   RED15: gate array palette register 1Fh = 04h (value 15 shows red).
; It installs its own INT 10h entry: the video service's custom opcode, then
; IRET.
bits 16
org 0x1000

%include "common.inc"

%ifndef MODE
%define MODE 0x09
%endif

start:                          ; interrupts stay disabled from reset
    install_int10_entry
    mov ax, MODE
    int 0x10
    cld
    mov ax, 0xB800
    mov es, ax
    xor di, di
    call draw
%ifdef START
    set_start_address START
%endif
%ifdef RED15
    mov dx, 0x3DA
    mov al, 0x1F
    out dx, al
    mov dx, 0x3DE
    mov al, 0x04
    out dx, al
%endif
    hlt

    int10_entry_code

%if MODE == 3
; Cell (row r, column c): character c + 16r, attribute 2c + r (low bytes).
    text_cells_routine draw
%else
; The byte at offset o is the low byte of o XOR (o >> 7), over all 32 KB.
draw:
    mov cx, 0x8000
.byte:
    mov ax, di
    mov bx, di
    shr bx, 7
    xor ax, bx
    stosb
    loop .byte
    ret
%endif

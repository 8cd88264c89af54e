; Draws one test picture on the VGA through INT 10h, port writes and direct
; stores, then stops on HLT with interrupts disabled. Every pattern is a
; formula of the position, so the test can draw the same picture itself.
;   MODE (nasm -D): 03h text, 04h and 06h CGA-compatible, 0Dh and 12h
;     16-colour planar, 13h chained 256-colour, 58h the unchained 320 x 240
;     mode ("mode X", set from mode 13h by registers).
;   START: a CRTC start address to program at the end (modes 13h and 58h).
;   SPLIT: a line compare value in scan lines (mode 58h).
; It installs its own INT 10h entry: the video service's custom opcode, then
; IRET.
bits 16
org 0x1000

%include "common.inc"

%ifndef MODE
%define MODE 0x13
%endif

start:                          ; interrupts stay disabled from reset
    install_int10_entry
%if MODE == 0x58
    mov ax, 0x13
%else
    mov ax, MODE
%endif
    int 0x10
    cld
    call draw
%ifdef START
    set_start_address START
%endif
%ifdef SPLIT
    mov dx, 0x3D4
    mov ax, ((SPLIT & 0xFF) << 8) | 0x18
    out dx, ax
    mov ax, ((0x2E | ((SPLIT >> 4) & 0x10)) << 8) | 0x07
    out dx, ax
    mov ax, ((0x01 | ((SPLIT >> 3) & 0x40)) << 8) | 0x09
    out dx, ax
%endif
    hlt

    int10_entry_code

; Graphics controller register AL = AH.
%macro gc 2
    mov dx, 0x3CE
    mov ax, (%2 << 8) | %1
    out dx, ax
%endmacro
%macro seq 2
    mov dx, 0x3C4
    mov ax, (%2 << 8) | %1
    out dx, ax
%endmacro
%macro crtc 2
    mov dx, 0x3D4
    mov ax, (%2 << 8) | %1
    out dx, ax
%endmacro

%if MODE == 3
; Cell (row r, column c): character c + 16r, attribute 2c + r (low bytes).
draw:
    mov ax, 0xB800
    mov es, ax
    xor di, di
    jmp text_cells

    text_cells_routine text_cells

%elif MODE == 4 || MODE == 6
; Row y byte b (CGA layout: even rows from 0, odd rows from 2000h, 80 bytes
; each): mode 04h b + 3y, mode 06h b XOR y (low bytes).
draw:
    mov ax, 0xB800
    mov es, ax
    xor cx, cx                  ; row
.row:
    mov di, cx
    shr di, 1
    mov ax, di
    shl di, 6
    shl ax, 4
    add di, ax                  ; (y / 2) * 80
    test cl, 1
    jz .even
    add di, 0x2000
.even:
    mov bl, 0                   ; byte in the row
.byte:
%if MODE == 4
    mov al, cl
    add al, cl
    add al, cl
    add al, bl
%else
    mov al, cl
    xor al, bl
%endif
    stosb
    inc bl
    cmp bl, 80
    jne .byte
    inc cx
    cmp cx, 200
    jne .row
    ret

%elif MODE == 0x0D || MODE == 0x12
%if MODE == 0x0D
%define BYTES 40
%define LINES 200
%else
%define BYTES 80
%define LINES 480
%endif
; Write mode 2 with every bit: byte b of row y takes colour
; mode 0Dh: (b + y / 8) AND 15; mode 12h: (b / 4 + y / 32) AND 15.
draw:
    mov ax, 0xA000
    mov es, ax
    gc 5, 0x02
    gc 8, 0xFF
    xor di, di
    xor cx, cx                  ; row
.row:
    mov bl, 0
.byte:
    mov al, bl
    mov ah, cl
%if MODE == 0x0D
    mov si, cx
    shr si, 3
    mov ah, 0
    add ax, si
%else
    shr al, 2
    mov si, cx
    shr si, 5
    mov ah, 0
    add ax, si
%endif
    and al, 15
    mov ah, [es:di]             ; latches (every bit is replaced anyway)
    stosb
    inc bl
    cmp bl, BYTES
    jne .byte
    inc cx
    cmp cx, LINES
    jne .row
%if MODE == 0x0D
    ; Rows 190-199, write mode 0 into plane 1 only: F0h sets plane 1 of the
    ; left four pixels of every byte and clears it in the right four.
    gc 5, 0x00
    seq 2, 0x02
    mov di, 190 * 40
.plane1:
    mov byte [es:di], 0xF0
    inc di
    cmp di, 200 * 40
    jne .plane1
    seq 2, 0x0F
%else
    ; Rows 100-103, write mode 3 with set/reset 15 and a rotate of 1: 55h
    ; turns into AAh, so the even pixels take colour 15 and the odd ones
    ; keep the latched colour.
    gc 5, 0x03
    gc 0, 0x0F
    gc 3, 0x01
    mov di, 100 * 80
.mode3:
    mov al, [es:di]
    mov byte [es:di], 0x55
    inc di
    cmp di, 104 * 80
    jne .mode3
    gc 3, 0x00
    gc 5, 0x00
%endif
    ret

%elif MODE == 0x13
; Byte at offset o: (o + o / 256) AND 255, over all 64 KB.
draw:
    call set_dac
    mov ax, 0xA000
    mov es, ax
    xor di, di
.fill:
    mov ax, di
    add al, ah
    stosb
    cmp di, 0
    jne .fill
    ret

%elif MODE == 0x58
; 320 x 240 unchained: byte c of memory row r (80 bytes a row) in plane p
; holds pixel x = 4c + p of that row: (x XOR r) AND 255. Rows 0-818.
draw:
    call set_dac
    seq 4, 0x06                 ; chain-4 off
    crtc 0x11, 0x0E             ; unprotect 00h-07h
    crtc 0x14, 0x00             ; no double-word addressing
    crtc 0x17, 0xE3             ; byte mode
    mov dx, 0x3C2
    mov al, 0xE3
    out dx, al
    crtc 0x06, 0x0D
    crtc 0x07, 0x3E
    crtc 0x10, 0xEA
    crtc 0x12, 0xDF
    crtc 0x15, 0xE7
    crtc 0x16, 0x06
    crtc 0x11, 0xAC
    mov ax, 0xA000
    mov es, ax
    mov bl, 0                   ; plane
.plane:
    mov cl, bl
    mov ah, 1
    shl ah, cl
    mov al, 2
    mov dx, 0x3C4
    out dx, ax
    xor di, di
    xor cx, cx                  ; memory row
.row:
    mov bh, 0                   ; byte in the row
.byte:
    mov al, bh
    shl al, 2
    add al, bl
    xor al, cl
    stosb
    inc bh
    cmp bh, 80
    jne .byte
    inc cx
    cmp cx, 819
    jne .row
    inc bl
    cmp bl, 4
    jne .plane
    ret
%endif

%if MODE == 0x13 || MODE == 0x58
; DAC colour i: red i / 4, green 63 - (i AND 63), blue 3i AND 63.
set_dac:
    mov dx, 0x3C8
    mov al, 0
    out dx, al
    inc dx
    xor cx, cx
.colour:
    mov al, cl
    shr al, 2
    out dx, al
    mov al, cl
    and al, 63
    xor al, 63
    out dx, al
    mov al, cl
    add al, cl
    add al, cl
    and al, 63
    out dx, al
    inc cx
    cmp cx, 256
    jne .colour
    ret
%endif

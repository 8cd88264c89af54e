; Reads the mouse's motion counters once, then runs a few instructions whose
; values stand out in a trace (SI = 1234h, DI = 5678h), prints "traced" and
; ends with code 0. Run with dos-run --log mouse-trace, the instructions after
; the read appear as the CPU's trace lines.
bits 16
org 0x100
    xor ax, ax
    int 0x33            ; reset
    mov ax, 0x000B
    int 0x33            ; motion counters: the trace starts here
    mov si, 0x1234
    mov di, 0x5678
    mov ah, 0x09
    mov dx, message
    int 0x21
    mov ax, 0x4C00
    int 0x21
message: db 'traced', 13, 10, '$'

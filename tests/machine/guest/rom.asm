; A 64 KB ROM image for F0000h: the reset vector at F000:FFF0 jumps to the
; code, which sets up a stack, prints "ROM" and a line end, and stops.
bits 16
org 0

%macro debug_out 0
    db 0x0F, 0x0B, 0xE9, 0x00
%endmacro

start:
    mov ax, 0
    mov ss, ax
    mov sp, 0x7000
    mov ax, cs
    mov ds, ax
    mov si, message
.next:
    mov al, [si]
    cmp al, 0
    je .done
    debug_out
    inc si
    jmp .next
.done:
    mov dx, 0xBEEF
    hlt

message: db "ROM", 10, 0

    times 0xFFF0 - ($ - $$) db 0xFF
reset:
    jmp 0xF000:start
    times 0x10000 - ($ - $$) db 0xFF

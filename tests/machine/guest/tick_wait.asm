; Waits for 40 timer ticks by spinning on the BIOS tick count, the kind of
; busy loop old games wait in, then ends.
bits 16
org 0x100
    sti
    mov ax, 0x40
    mov es, ax
    mov cx, 40
next_tick:
    mov ax, [es:0x6C]
spin:
    cmp ax, [es:0x6C]           ; 26 3B 06 6C 00
    je spin                     ; 74 F9
    loop next_tick
    mov ax, 0x4C00
    int 0x21

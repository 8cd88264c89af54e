; A ROM that is its own BIOS and enables interrupts before it programs the
; chipset, as a real BIOS ROM may: at power-on no timer interrupt may come.
; It spins about 200 ms of emulated time, prints "quiet" when no interrupt
; came, then initialises the master interrupt controller (ICW1-ICW4, vector
; base 08h), unmasks line 0, starts channel 0 of the interval timer (mode 3,
; count 65,536) and waits for its interrupt: "tick". Stops with HLT.
bits 16
org 0

%macro debug_out 0
    db 0x0F, 0x0B, 0xE9, 0x00
%endmacro

start:
    xor ax, ax
    mov ss, ax
    mov sp, 0x7000
    mov ds, ax
    mov word [0x20], on_timer   ; vector 08h
    mov word [0x22], 0xF000
    mov word [0x500], 0
    sti
    mov cx, 0
    mov bx, 8
.spin:                          ; 8 x 65,536 x LOOP: about 2 million instructions
    loop .spin
    dec bx
    jnz .spin
    cmp word [0x500], 0
    jne .noisy
    mov si, quiet_text
    call print
.noisy:
    mov al, 0x11                ; ICW1: edge, cascade, ICW4 follows
    out 0x20, al
    mov al, 0x08                ; ICW2: vectors 08h-0Fh
    out 0x21, al
    mov al, 0x04                ; ICW3: the slave on line 2
    out 0x21, al
    mov al, 0x01                ; ICW4: 8086 mode
    out 0x21, al
    mov al, 0xFE                ; only line 0
    out 0x21, al
    mov al, 0x36                ; channel 0, low then high byte, mode 3
    out 0x43, al
    xor al, al
    out 0x40, al
    out 0x40, al
.wait:
    hlt
    cmp word [0x500], 0
    je .wait
    mov si, tick_text
    call print
    cli
    hlt

print:
    mov al, [cs:si]
    cmp al, 0
    je .done
    debug_out
    inc si
    jmp print
.done:
    ret

on_timer:
    push ax
    inc word [0x500]
    mov al, 0x20
    out 0x20, al
    pop ax
    iret

quiet_text: db "quiet", 10, 0
tick_text: db "tick", 10, 0

    times 0xFFF0 - ($ - $$) db 0xFF
reset:
    jmp 0xF000:start
    times 0x10000 - ($ - $$) db 0xFF

; Counts timer interrupts: hooks IRQ 0 (vector 08h), ends each interrupt with
; a non-specific EOI to port 20h and waits with HLT. The count lives at
; 0000:0600h; the test stops the machine after a second of emulated time.
; Loaded at 0000:1000h with CS = DS = SS = 0.
bits 16
org 0x1000

count equ 0x600

start:
    mov word [0x20], tick       ; vector 08h -> 0000:tick
    mov word [0x22], 0
    mov word [count], 0
    pushf                       ; interrupts on
    pop ax
    or ax, 0x200
    push ax
    popf
idle:
    hlt
    jmp idle

tick:
    push ax
    inc word [count]
    mov al, 0x20                ; non-specific EOI
    out 0x20, al
    pop ax
    iret

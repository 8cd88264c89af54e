; Waits for three timer interrupts with HLT, then stops with interrupts
; disabled. Loaded at 0000:1000h with CS = DS = SS = 0. The count lives at
; 0000:0600h; the machine's timer raises vector 08h.
bits 16
org 0x1000

count equ 0x600

start:
    mov word [0x20], tick       ; vector 08h -> 0000:tick
    mov word [0x22], 0
    mov word [count], 0
    pushf                       ; interrupts on (there is no STI yet)
    pop ax
    or ax, 0x200
    push ax
    popf
idle:
    hlt
    cmp word [count], 3
    jb idle
    pushf                       ; interrupts off, then stop
    pop ax
    and ax, 0xFDFF
    push ax
    popf
    mov bx, [count]
    hlt

tick:
    inc word [count]
    iret

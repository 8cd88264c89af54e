; Counts timer interrupts: hooks IRQ 0 (vector 08h), ends each interrupt and
; waits with HLT. The count lives at 0000:0600h; the test stops the machine
; after a second of emulated time. Loaded at 0000:1000h with CS = DS = SS = 0.
;
; The byte at 0000:0602h (set by the test) chooses how an interrupt ends: 0
; with a non-specific EOI to port 20h, otherwise the way the BIOS's INT 08h
; stub does it, through the custom opcode 08h, whose service ends line 0.
bits 16
org 0x1000

count equ 0x600
use_service equ 0x602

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
    cmp byte [use_service], 0
    jne .service
    mov al, 0x20                ; non-specific EOI
    out 0x20, al
    jmp .done
.service:
    db 0x0F, 0x0B, 0x08, 0x00   ; custom opcode 08h: end of IRQ 0
.done:
    pop ax
    iret

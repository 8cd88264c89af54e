; As tick_count.asm, but the interrupt is ended the way the BIOS's INT 08h
; stub does it: through the custom opcode 08h, whose service ends line 0.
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
    inc word [count]
    db 0x0F, 0x0B, 0x08, 0x00   ; custom opcode 08h: end of IRQ 0
    iret

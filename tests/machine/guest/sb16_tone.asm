; Plays a tone through the Sound Blaster 16 the way a DOS program does: resets
; the DSP, fills a buffer with a 441 Hz square wave (25 samples high, 25 low at
; 22,050 Hz), programs DMA channel 1 and the DSP for one 8-bit single-cycle
; transfer, and waits for IRQ 7, which it acknowledges at 22Eh. Loaded at
; 0000:1000h with CS = DS = ES = SS = 0.
;
; Results: the word at 0000:0600h is 600Dh when the interrupt came, or an
; error code (1: no AAh after reset, 2: wrong version); the word at 0602h counts
; the interrupts. Ends with HLT and interrupts off, which stops the machine.
bits 16
org 0x1000

base equ 0x220
result equ 0x600
irqs equ 0x602
buffer equ 0x2000
length equ 4000                 ; 80 periods of 50 samples

start:
    mov word [result], 0
    mov word [irqs], 0
    mov word [0x3C], irq7       ; vector 0Fh (IRQ 7) -> 0000:irq7
    mov word [0x3E], 0

    ; Reset: 1 then 0 to 226h, then AAh appears at 22Ah.
    mov dx, base + 6
    mov al, 1
    out dx, al
    xor al, al
    out dx, al
    mov dx, base + 0xE
.reset_wait:
    in al, dx
    test al, 0x80
    jz .reset_wait
    mov dx, base + 0xA
    in al, dx
    cmp al, 0xAA
    mov word [result], 1
    jne done

    ; Version 4.xx.
    mov al, 0xE1
    call dsp_write
    call dsp_read
    cmp al, 4
    mov word [result], 2
    jne done
    call dsp_read
    mov word [result], 0

    ; The tone.
    mov di, buffer
    mov cx, length / 50
.period:
    push cx
    mov al, 0xC0
    mov cx, 25
    rep stosb
    mov al, 0x40
    mov cx, 25
    rep stosb
    pop cx
    loop .period

    ; IRQ 7 unmasked at the interrupt controller.
    in al, 0x21
    and al, 0x7F
    out 0x21, al

    ; DMA channel 1: masked, flip-flop cleared, single mode reading memory,
    ; address, count (length - 1), page 0, unmasked.
    mov al, 0x05
    out 0x0A, al
    xor al, al
    out 0x0C, al
    mov al, 0x49
    out 0x0B, al
    mov al, buffer & 0xFF
    out 0x02, al
    mov al, buffer >> 8
    out 0x02, al
    mov al, (length - 1) & 0xFF
    out 0x03, al
    mov al, (length - 1) >> 8
    out 0x03, al
    xor al, al
    out 0x83, al
    mov al, 0x01
    out 0x0A, al

    ; DSP: 22,050 Hz, speaker on, 8-bit single-cycle output of the buffer.
    mov al, 0x41
    call dsp_write
    mov al, 22050 >> 8
    call dsp_write
    mov al, 22050 & 0xFF
    call dsp_write
    mov al, 0xD1
    call dsp_write
    mov al, 0x14
    call dsp_write
    mov al, (length - 1) & 0xFF
    call dsp_write
    mov al, (length - 1) >> 8
    call dsp_write

    sti
.wait:
    hlt
    cmp word [irqs], 0
    je .wait
    mov word [result], 0x600D
done:
    cli
    hlt

; Writes AL to the DSP once it is ready.
dsp_write:
    push dx
    push ax
    mov dx, base + 0xC
.busy:
    in al, dx
    test al, 0x80
    jnz .busy
    pop ax
    out dx, al
    pop dx
    ret

; Reads a byte from the DSP into AL once one is there.
dsp_read:
    push dx
    mov dx, base + 0xE
.empty:
    in al, dx
    test al, 0x80
    jz .empty
    mov dx, base + 0xA
    in al, dx
    pop dx
    ret

irq7:
    push ax
    push dx
    mov dx, base + 0xE          ; acknowledge the 8-bit interrupt
    in al, dx
    inc word [irqs]
    mov al, 0x20                ; end of interrupt
    out 0x20, al
    pop dx
    pop ax
    iret

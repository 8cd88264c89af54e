; A DOS program playing a tone through the Sound Blaster as games do: finds
; BLASTER in its environment and takes the port (A, hex), the interrupt (I)
; and the 8-bit DMA channel (D) from it, resets the DSP, plays one 8-bit
; single-cycle DMA block of a 441 Hz square wave (25 samples high, 25 low at
; 22,050 Hz) and waits for the block's interrupt. Prints what it found and
; "played", or what failed; ends with code 0 when the block was played.
bits 16
org 0x100

length equ 4000                 ; 80 periods of 50 samples

    mov sp, stack_top
    call read_blaster
    jc no_blaster
    mov ah, 0x09
    mov dx, port_text
    int 0x21
    mov ax, [port]
    call print_hex_ax
    mov ah, 0x09
    mov dx, irq_text
    int 0x21
    mov ax, [irq]
    call print_hex_ax
    mov ah, 0x09
    mov dx, dma_text
    int 0x21
    mov ax, [dma]
    call print_hex_ax
    mov ah, 0x02
    mov dl, 10
    int 0x21

    ; Reset: 1 then 0 to port+6; AAh appears at port+0Ah.
    mov dx, [port]
    add dx, 6
    mov al, 1
    out dx, al
    xor al, al
    out dx, al
    call dsp_read
    cmp al, 0xAA
    jne no_dsp

    ; The buffer may not cross a 64 KB boundary of the DMA page.
    mov ax, ds
    mov dx, ds
    shl ax, 4
    shr dx, 12
    add ax, area
    adc dx, 0
    cmp ax, 0x10000 - length
    jbe .fits
    xor ax, ax
    inc dx
.fits:
    mov [buffer_low], ax
    mov [buffer_page], dl
    mov bx, ax                  ; ES:DI = the buffer
    and bx, 0x0F
    mov di, bx
    shr ax, 4
    shl dx, 12
    or ax, dx
    mov es, ax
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

    ; The interrupt's vector (IRQ 2-7: 0Ah-0Fh) through DOS, and its line
    ; unmasked at the interrupt controller.
    mov al, [irq]
    add al, 8
    mov ah, 0x25
    mov dx, on_irq
    int 0x21
    mov cl, [irq]
    mov bl, 1
    shl bl, cl
    not bl
    in al, 0x21
    and al, bl
    out 0x21, al

    ; The DMA channel: masked, flip-flop cleared, single mode reading memory,
    ; address, count (length - 1), page, unmasked.
    mov bl, [dma]
    mov al, bl
    or al, 0x04
    out 0x0A, al
    xor al, al
    out 0x0C, al
    mov al, 0x48
    or al, bl
    out 0x0B, al
    xor dx, dx
    mov dl, bl
    shl dx, 1                   ; address port 2 x channel
    mov ax, [buffer_low]
    out dx, al
    mov al, ah
    out dx, al
    inc dx                      ; count port
    mov ax, length - 1
    out dx, al
    mov al, ah
    out dx, al
    xor bh, bh
    mov dl, [page_ports + bx]
    mov al, [buffer_page]
    out dx, al
    mov al, bl
    out 0x0A, al

    ; 22,050 Hz, speaker on, 8-bit single-cycle output of the block.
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
    mov ah, 0x09
    mov dx, played_text
    int 0x21
    mov ax, 0x4C00
    int 0x21

no_blaster:
    mov dx, no_blaster_text
    jmp failed
no_dsp:
    mov dx, no_dsp_text
failed:
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C01
    int 0x21

; Finds "BLASTER=" in the environment and reads A, I and D; CF when missing.
read_blaster:
    push ds
    mov es, [0x2C]
    xor di, di
.variable:
    cmp byte [es:di], 0
    je .missing
    mov si, blaster_name
    mov cx, 8
    push di
    repe cmpsb
    pop bx
    je .found
    mov di, bx
.skip:
    inc di
    cmp byte [es:di - 1], 0
    jne .skip
    jmp .variable
.missing:
    pop ds
    stc
    ret
.found:
    ; DI is past "BLASTER=".
.letter:
    mov al, [es:di]
    inc di
    cmp al, 0
    je .done
    cmp al, 'A'
    je .port
    cmp al, 'I'
    je .irq
    cmp al, 'D'
    je .dma
    jmp .letter
.port:
    call number_hex
    mov [port], ax
    jmp .letter
.irq:
    call number_hex             ; 2-9: the same in either base
    mov [irq], ax
    jmp .letter
.dma:
    call number_hex
    mov [dma], ax
    jmp .letter
.done:
    pop ds
    clc
    ret

; Hex digits at ES:DI into AX.
number_hex:
    xor ax, ax
.digit:
    mov bl, [es:di]
    sub bl, '0'
    cmp bl, 9
    jbe .add
    sub bl, 'A' - '0' - 10
    cmp bl, 15
    ja .end
    cmp bl, 10
    jb .end
.add:
    shl ax, 4
    or al, bl
    inc di
    jmp .digit
.end:
    ret

dsp_write:
    push dx
    push ax
    mov dx, [port]
    add dx, 0x0C
.busy:
    in al, dx
    test al, 0x80
    jnz .busy
    pop ax
    out dx, al
    pop dx
    ret

dsp_read:
    push dx
    push cx
    mov dx, [port]
    add dx, 0x0E
    mov cx, 0xFFFF
.empty:
    in al, dx
    test al, 0x80
    jnz .ready
    loop .empty
    mov al, 0
    jmp .out
.ready:
    sub dx, 4
    in al, dx
.out:
    pop cx
    pop dx
    ret

on_irq:
    push ax
    push dx
    mov dx, [cs:port]
    add dx, 0x0E                ; acknowledge the 8-bit interrupt
    in al, dx
    inc word [cs:irqs]
    mov al, 0x20
    out 0x20, al
    pop dx
    pop ax
    iret

%include "dos_print_hex.inc"

blaster_name: db "BLASTER="
port_text: db "port=$"
irq_text: db " irq=$"
dma_text: db " dma=$"
played_text: db "played", 10, "$"
no_blaster_text: db "no BLASTER", 10, "$"
no_dsp_text: db "no DSP", 10, "$"
page_ports: db 0x87, 0x83, 0x81, 0x82
port: dw 0
irq: dw 0
dma: dw 0
irqs: dw 0
buffer_low: dw 0
buffer_page: db 0
    align 2
    times 256 db 0
stack_top:
area: times 2 * length db 0

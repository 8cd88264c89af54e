; A stand-in for the FM Towns DOS extender RUN386.EXE (a COM image under the
; extender's name) that uses the machine's BIOS the way an extender and its
; programs do, and prints what it gets through INT 21h:
;   8e=0108      INT 8Eh AH=00h: CF set (high byte), system table byte 0 (low)
;   af=0551      INT AFh AH=05h: the first two bytes
;   90=FFFF      INT 90h AH=09h with no key: DX
;   cd=CD001     INT 93h AH=05h: bytes 1-5 of sector 16 of the disc on D:
;   c1=02C1      INT 93h AH=50h for device C1h: AH = 2
; Then, in protected mode of its own (a GDT with selector 0110h based at the
; BIOS work area, whose address CMOS 5C8h holds; interrupts off), far calls
; into the 32-bit entry records:
;   graphics     layer 0 in mode 3, palette entry 1 red, cleared to colour 1
;   mouse=0280 01E0   AH=0Dh DX=3, then AH=0Ah: the first motion
;   kanji=XXXX   AH=01h BX=2422h: the sum of the glyph's 32 bytes
;   sjis=889F    AH=03h BX=3021h
;   pcm=0001     AH=25h on voice 0, then AH=28h: DL
; Last it arms FM timer A (CX = 0: 18.432 ms) and counts IRQ 13 over 18 ticks
; of the BIOS clock (about one second); its handler, installed with INT AEh,
; acknowledges and re-arms with the sound BIOS's AH=17h:
;   irq13=NNNN
bits 16
org 0x100

start:
    cli
    mov al, 0xFF
    out 0x02, al            ; master mask
    out 0x12, al            ; slave mask
    sti
    mov [rm_segment], cs
    mov [irq13_segment], cs

    ; --- INT 8Eh AH=00h ---
    mov dx, msg_8e
    call print
    mov di, buffer
    mov ah, 0x00
    clc
    int 0x8E
    mov ah, 0
    adc ah, 0
    mov al, [buffer]
    call print_hex_line

    ; --- INT AFh AH=05h ---
    mov dx, msg_af
    call print
    mov di, buffer
    mov ah, 0x05
    int 0xAF
    mov ax, [buffer]
    call print_hex_line

    ; --- INT 90h AH=09h ---
    mov dx, msg_90
    call print
    mov ah, 0x09
    int 0x90
    mov ax, dx
    call print_hex_line

    ; --- INT 93h AH=05h: sector 16 into DS:DI ---
    mov dx, msg_cd
    call print
    mov ax, 0x05C0
    xor cx, cx
    mov dx, 16
    mov bx, 1
    mov di, sector
    int 0x93
    mov si, sector + 1
    mov cx, 5
.cd_char:
    mov dl, [si]
    mov ah, 0x02
    push cx
    int 0x21
    pop cx
    inc si
    loop .cd_char
    mov dl, 10
    mov ah, 0x02
    int 0x21

    ; --- INT 93h AH=50h for another device ---
    mov dx, msg_c1
    call print
    mov ax, 0x50C1
    mov di, buffer
    int 0x93
    call print_hex_line

    ; --- The protected-mode descriptors ---
    call build_gdt

    ; --- Graphics BIOS (entry 1) ---
    mov dword [r_far], 1 * 32 + 16
    mov dword [r_eax], 0x0100     ; AH=01h: layer 0 ...
    mov dword [r_edx], 3          ; ... mode 3 (640 x 480, 4 bits)
    call pm_call
    mov dword [r_eax], 0x0500     ; write page 0
    call pm_call
    mov dword [r_eax], 0x0400     ; palette from DS:ESI
    mov dword [r_esi], palette
    call pm_call
    mov dword [r_eax], 0x0701     ; colour value 1 (the clear colour) = 1
    mov dword [r_edx], 1
    call pm_call
    mov dword [r_eax], 0x2000     ; clear the write page
    call pm_call
    mov dword [r_eax], 0x0600     ; priority 0, layer 0 shown
    mov dword [r_edx], 1
    call pm_call

    ; --- Mouse BIOS (entry 2) ---
    mov dx, msg_mouse
    call print
    mov dword [r_far], 2 * 32 + 16
    mov dword [r_eax], 0x0D00
    mov dword [r_edx], 3
    call pm_call
    mov dword [r_eax], 0x0A00
    call pm_call
    mov ax, [r_edx]
    call print_hex_ax
    mov dl, ' '
    mov ah, 0x02
    int 0x21
    mov ax, [r_ebx]
    call print_hex_line

    ; --- Font BIOS (entry 5) ---
    mov dx, msg_kanji
    call print
    mov dword [r_far], 5 * 32 + 16
    mov dword [r_eax], 0x0101
    mov dword [r_ebx], 0x2422
    mov dword [r_esi], glyph
    call pm_call
    xor ax, ax
    mov si, glyph
    mov cx, 32
.sum:
    add al, [si]
    adc ah, 0
    inc si
    loop .sum
    call print_hex_line
    mov dx, msg_sjis
    call print
    mov dword [r_eax], 0x0300
    mov dword [r_ebx], 0x3021
    call pm_call
    mov ax, [r_ebx]
    call print_hex_line

    ; --- Sound BIOS (entry 4) ---
    mov dx, msg_pcm
    call print
    mov dword [r_far], 4 * 32 + 16
    mov dword [r_eax], 0x4600     ; PCM, FM and CD enabled
    mov dword [r_ebx], 0x33
    call pm_call
    mov dword [r_eax], 0x2500     ; play voice 0 from the header at DS:ESI
    mov dword [r_ebx], 64
    mov dword [r_edx], 0x7F
    mov dword [r_esi], pcm_header
    call pm_call
    mov dword [r_eax], 0x2800     ; its status
    mov dword [r_ebx], 64
    mov dword [r_edx], 0
    call pm_call
    mov ax, [r_edx]
    xor ah, ah
    call print_hex_line

    ; --- IRQ 13 from FM timer A ---
    mov ah, 0x00                  ; INT AEh AH=00h: line 13's record is ours
    mov dl, 13
    mov di, irq13_record
    int 0xAE
    mov ah, 0x02                  ; enable IRQ 0, the cascade and IRQ 13
    mov di, mask_block
    int 0xAE
    cli
    mov dword [r_eax], 0x1500     ; timer A, CX = 0
    mov dword [r_ebx], 1
    mov dword [r_ecx], 0
    call pm_call
    push ds
    mov ax, 0x40
    mov ds, ax
    mov bx, [0x6C]
    pop ds
    mov [start_tick], bx
    sti
.wait:
    hlt
    push ds
    mov ax, 0x40
    mov ds, ax
    mov ax, [0x6C]
    pop ds
    sub ax, [start_tick]
    cmp ax, 18
    jb .wait
    cli
    mov ax, [irq_count]
    mov [irq_total], ax
    mov dword [r_far], 4 * 32 + 16
    mov dword [r_eax], 0x1500     ; stop timer A
    mov dword [r_ebx], 0
    call pm_call
    mov al, 0xFF
    out 0x02, al
    out 0x12, al
    sti
    mov dx, msg_irq13
    call print
    mov ax, [irq_total]
    call print_hex_line

    mov ax, 0x4C00
    int 0x21

; The sound interrupt's handler, far-called by the IRQ 13 stub (which saved
; the general registers and DS): count, then acknowledge and re-arm.
irq13_handler:
    push cs
    pop ds
    inc word [irq_count]
    push dword [r_far]
    push dword [r_eax]
    mov dword [r_far], 4 * 32 + 16
    mov dword [r_eax], 0x1700
    call pm_call
    pop dword [r_eax]
    pop dword [r_far]
    retf

print:
    mov ah, 0x09
    int 0x21
    ret

; Descriptors (limit FFFFh, byte granular): 08h 16-bit code, 10h 16-bit data,
; both at this program's segment; 18h 32-bit code at the same base; 0110h
; 32-bit code at the BIOS work area.
build_gdt:
    xor eax, eax
    mov ax, cs
    shl eax, 4
    push eax
    mov di, 0x08
    mov bx, 0x009A
    call make_descriptor
    pop eax
    push eax
    mov di, 0x10
    mov bx, 0x0092
    call make_descriptor
    pop eax
    push eax
    mov di, 0x18
    mov bx, 0x409A
    call make_descriptor
    pop eax
    add eax, gdt
    mov [gdt_pointer + 2], eax
    ; The work area's address: CMOS bytes 5C8h-5CBh at ports 3B90h-3B96h.
    xor eax, eax
    mov dx, 0x3B96
    mov cx, 4
.cmos:
    shl eax, 8
    in al, dx
    sub dx, 2
    loop .cmos
    mov di, 0x110
    mov bx, 0x409A
    call make_descriptor
    ret

; EAX base, BL access byte, BH flags, DI selector.
make_descriptor:
    mov word [gdt + di], 0xFFFF
    mov [gdt + di + 2], ax
    shr eax, 16
    mov [gdt + di + 4], al
    mov [gdt + di + 5], bl
    mov [gdt + di + 6], bh
    mov [gdt + di + 7], ah
    ret

; Far-calls the 32-bit entry at 0110h:[r_far] in protected mode with EAX,
; EBX, ECX, EDX and ESI from r_eax..r_esi, and stores them back after.
pm_call:
    pushf
    cli
    push ds
    push es
    mov [saved_sp], sp
    lgdt [gdt_pointer]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp 0x18:pm_protected
bits 32
pm_protected:
    mov ax, 0x10
    mov ds, ax
    mov es, ax
    mov ss, ax
    movzx esp, sp
    mov eax, [r_eax]
    mov ebx, [r_ebx]
    mov ecx, [r_ecx]
    mov edx, [r_edx]
    mov esi, [r_esi]
    call far [r_far]
    mov [r_eax], eax
    mov [r_ebx], ebx
    mov [r_ecx], ecx
    mov [r_edx], edx
    mov [r_esi], esi
    jmp 0x08:pm_back
bits 16
pm_back:
    mov eax, cr0
    and al, 0xFE
    mov cr0, eax
    db 0xEA                 ; JMP FAR rm_segment:.real
    dw pm_real
rm_segment:
    dw 0
pm_real:
    mov ax, cs
    mov ds, ax
    mov ss, ax
    mov sp, [saved_sp]
    pop es
    pop ds
    popf
    ret

%include "dos_print_hex.inc"

msg_8e:     db "8e=$"
msg_af:     db "af=$"
msg_90:     db "90=$"
msg_cd:     db "cd=$"
msg_c1:     db "c1=$"
msg_mouse:  db "mouse=$"
msg_kanji:  db "kanji=$"
msg_sjis:   db "sjis=$"
msg_pcm:    db "pcm=$"
msg_irq13:  db "irq13=$"

align 4
r_eax:      dd 0
r_ebx:      dd 0
r_ecx:      dd 0
r_edx:      dd 0
r_esi:      dd 0
r_far:      dd 0
            dw 0x0110
saved_sp:   dw 0
start_tick: dw 0
irq_count:  dw 0
irq_total:  dw 0
gdt_pointer:
            dw 0x117
            dd 0
; One entry of the palette table: index 1 is pure red (red in bits 8-15).
palette:    dd 1, 1, 0x0000FF00
; A PCM voice: 64 samples, no loop, pitch 0800h.
pcm_header: times 12 db 0
            dd 64, 0, 0
            dw 0x0800
            times 6 db 0
            times 64 db 0x90
; INT AEh records: the callback record and the mask block.
irq13_record:
            dw 0
            dw irq13_handler
irq13_segment:
            dw 0
mask_block: db 0, 0, 0x20, 0x81  ; slave: IRQ 13; master: IRQ 0 and the cascade (IRQ 7)
glyph:      times 32 db 0
buffer:     times 128 db 0
align 8
gdt:        times 0x118 db 0
sector:     times 2048 db 0

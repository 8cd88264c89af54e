; A 16-bit program that starts as Windows 3.x starts a task, prints through
; DOS3CALL and ends with exit code 7. It prints the registers its entry
; received (BX stack size, CX heap size, SI, BP), the PSP's command-tail
; length, INITTASK's registers and the DOS version, each as "label=hex".
; Labels are file offsets under "nasm -f bin": data offsets are taken from
; the start of their segment.
%define NE_SHIFT 4
%include "ne.inc"

KERNEL          equ 1
ORD_INITTASK    equ 91
ORD_DOS3CALL    equ 102

    NE_BEGIN 0, 2, 300h, 800h, 1, start - seg1   ; DGROUP = 2, heap 300h, stack 800h
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 1000h
    NE_RESIDENT_NAMES 'HELLO16', 0
    NE_IMPORTS 'KERNEL'
    NE_NONRESIDENT_NAMES 'hello16', 0

    NE_ALIGN
seg1:
start:
    push bp
    push si
    push cx
    push bx
    push ax
    mov si, label_ax - seg2
    pop ax
    call print_value
    mov si, label_bx - seg2
    pop ax
    call print_value
    mov si, label_cx - seg2
    pop ax
    call print_value
    mov si, label_si - seg2
    pop ax
    call print_value
    mov si, label_bp - seg2
    pop ax
    call print_value
    mov si, label_tail - seg2
    xor ax, ax
    mov al, [es:80h]
    call print_value
    mov si, label_cr - seg2
    mov bl, [es:80h]
    xor bh, bh
    mov al, [es:bx + 81h]
    call print_value
    mov bx, 1234h                   ; INITTASK copies BX to CX
    NE_FARCALL inittask_1
    push dx
    push cx
    mov si, label_inittask_cx - seg2
    pop ax
    call print_value
    mov si, label_inittask_dx - seg2
    pop ax
    call print_value
    mov ah, 30h
    NE_FARCALL dos3call_1
    mov si, label_version - seg2
    call print_value
    mov ax, 4C07h
    NE_FARCALL dos3call_2

; Prints the text at DS:SI, "=", AX in four hex digits and a line end.
print_value:
    push ax
    mov dx, si
    xor cx, cx
.length:
    cmp byte [si], 0
    je .counted
    inc si
    inc cx
    jmp .length
.counted:
    mov bx, 1
    mov ah, 40h
    NE_FARCALL dos3call_3
    pop ax
    mov di, digits - seg2 + 1
    mov cx, 4
.digit:
    rol ax, 4
    mov bx, ax
    and bx, 0Fh
    mov bl, [hex - seg2 + bx]
    mov [di], bl
    inc di
    loop .digit
    mov dx, digits - seg2
    mov cx, 6
    mov bx, 1
    mov ah, 40h
    NE_FARCALL dos3call_4
    ret
seg1_end:
    NE_RELOCATIONS 5
    NE_RELOC_ORD inittask_1, seg1, KERNEL, ORD_INITTASK
    NE_RELOC_ORD dos3call_1, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_2, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_3, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_4, seg1, KERNEL, ORD_DOS3CALL

    NE_ALIGN
seg2:
hex:                db '0123456789ABCDEF'
digits:             db '=0000', 10
label_ax:           db 'ax', 0
label_bx:           db 'bx', 0
label_cx:           db 'cx', 0
label_si:           db 'si', 0
label_bp:           db 'bp', 0
label_tail:         db 'tail', 0
label_cr:           db 'end', 0
label_inittask_cx:  db 'inittask_cx', 0
label_inittask_dx:  db 'inittask_dx', 0
label_version:      db 'version', 0
seg2_end:

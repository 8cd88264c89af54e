; A 16-bit program that starts as Windows 3.x starts a task, prints through
; DOS3CALL and ends with exit code 7. It prints the registers its entry
; received (BX stack size, CX heap size, SI, BP), the PSP's command-tail
; length, INITTASK's registers and the DOS version, each as "label=hex",
; and the command line INITTASK gives in ES:BX as "cmdline=text".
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
    mov [entry_di - seg2], di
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
    mov [psp - seg2], es
    mov bx, 1234h                   ; INITTASK copies BX to CX
    mov si, 1111h
    mov di, 5678h
    NE_FARCALL inittask_1
    mov [line - seg2], bx
    mov [line - seg2 + 2], es
    push di
    push si
    push bx
    push ax
    push dx
    push cx
    mov si, label_inittask_cx - seg2
    pop ax
    call print_value
    mov si, label_inittask_dx - seg2
    pop ax
    call print_value
    mov si, label_inittask_ax - seg2
    pop ax
    call print_value
    mov si, label_inittask_bx - seg2
    pop ax
    call print_value
    mov si, label_inittask_si - seg2
    pop ax
    call print_value
    mov si, label_inittask_di - seg2
    pop ax
    cmp ax, [entry_di - seg2]       ; the instance the task started with
    mov ax, 0
    jne .other_di
    inc ax
.other_di:
    call print_value
    ; ES is still the PSP.
    mov ax, es
    cmp ax, [psp - seg2]
    mov ax, 0
    jne .other_es
    inc ax
.other_es:
    mov si, label_inittask_es - seg2
    call print_value
    ; "cmdline=" and the text at ES:BX up to its NUL.
    mov dx, label_cmdline - seg2
    mov cx, 8
    mov bx, 1
    mov ah, 40h
    NE_FARCALL dos3call_5
    les di, [line - seg2]
    xor cx, cx
.line_length:
    cmp byte [es:di], 0
    je .line_counted
    inc di
    inc cx
    jmp .line_length
.line_counted:
    push ds
    lds dx, [line - seg2]
    mov bx, 1
    mov ah, 40h
    NE_FARCALL dos3call_6
    pop ds
    mov dx, digits - seg2 + 5       ; the line end
    mov cx, 1
    mov bx, 1
    mov ah, 40h
    NE_FARCALL dos3call_7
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
    NE_RELOCATIONS 8
    NE_RELOC_ORD inittask_1, seg1, KERNEL, ORD_INITTASK
    NE_RELOC_ORD dos3call_1, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_2, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_3, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_4, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_5, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_6, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_7, seg1, KERNEL, ORD_DOS3CALL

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
label_inittask_ax:  db 'inittask_ax', 0
label_inittask_bx:  db 'inittask_bx', 0
label_inittask_si:  db 'inittask_si', 0
label_inittask_di:  db 'inittask_di_instance', 0
label_inittask_es:  db 'inittask_es_psp', 0
label_cmdline:      db 'cmdline='
psp:                dw 0
entry_di:           dw 0
line:               dw 0, 0
seg2_end:

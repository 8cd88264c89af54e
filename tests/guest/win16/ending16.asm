; How a 16-bit task may end, chosen by the last letter of its command line:
; "e" prints "ending" through DOS3CALL and ends with a plain INT 21h AH=4Ch
; and code 2Ah, as a C runtime ends; "l" loops forever; "d" divides by zero;
; "g" loads a selector beyond the descriptor table; "h" halts at privilege
; level 3. Nothing handles the faults.
%define NE_SHIFT 4
%include "ne.inc"

KERNEL          equ 1
ORD_DOS3CALL    equ 102

    NE_BEGIN 0, 2, 300h, 800h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 100h
    NE_RESIDENT_NAMES 'ENDING16', 0
    NE_IMPORTS 'KERNEL'
    NE_NONRESIDENT_NAMES 'ending16', 0

    NE_ALIGN
seg1:
start:
    mov bl, [es:80h]                ; the tail holds the program's path first
    xor bh, bh
    mov al, [es:bx + 80h]
    cmp al, 'e'
    je do_exit
    cmp al, 'l'
    je do_loop
    cmp al, 'd'
    je do_divide
    cmp al, 'g'
    je do_bad_selector
    cmp al, 'h'
    je do_halt
    mov ax, 4C01h
    int 21h
do_exit:
    mov dx, text - seg2
    mov cx, text_end - text
    mov bx, 1
    mov ah, 40h
    NE_FARCALL dos3call_1
    mov ax, 4C2Ah
    int 21h
    mov ax, 4C03h                   ; never reached
    NE_FARCALL dos3call_2
do_loop:
    jmp do_loop
do_divide:
    xor bx, bx
    mov ax, 1
    xor dx, dx
    div bx
    jmp do_loop
do_bad_selector:
    mov ax, 0FFF7h
    mov es, ax
    jmp do_loop
do_halt:
    hlt
    jmp do_loop
seg1_end:
    NE_RELOCATIONS 2
    NE_RELOC_ORD dos3call_1, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD dos3call_2, seg1, KERNEL, ORD_DOS3CALL

    NE_ALIGN
seg2:
text:               db 'ending', 10
text_end:
seg2_end:

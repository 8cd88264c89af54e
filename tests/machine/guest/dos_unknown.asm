; Calls function numbers that DOS, the BIOS, the mouse driver, EMS and the
; CD-ROM extensions do not know, each with AX, BX, CX and DX preset, and
; prints for each call the carry flag and AX after it ("c=1 ax=0001"). Every
; call returns: the program prints "done" at the end.
bits 16
org 0x100

%macro try 2                    ; interrupt, AX
    mov ax, %2
    mov bx, 0x1111
    mov cx, 0x2222
    mov dx, 0x3333
    clc                         ; the old functions leave the carry as it was
    int %1
    call report
%endmacro

    try 0x21, 0x1800            ; an unused CP/M-era number: AL=00h
    try 0x21, 0x0F00            ; an FCB open that is not offered: AL=FFh
    try 0x21, 0x6100            ; reserved number of the handle era: error 1
    try 0x21, 0xF0AB
    try 0x21, 0x3307            ; unknown AL of AH=33h: AL=FFh
    try 0x21, 0x3705            ; unknown AL of AH=37h: AL=FFh
    try 0x21, 0x3851            ; a country without information: error 2
    try 0x21, 0x44FE            ; unknown IOCTL: error 1
    try 0x21, 0xF0AB            ; the same number twice: the same answer
    try 0x16, 0x7F44            ; BIOS keyboard: nothing changes
    try 0x33, 0x0077            ; mouse driver: nothing changes
    try 0x67, 0x6A55            ; EMS: AH=84h
    try 0x10, 0x7100            ; video BIOS: nothing changes
    try 0x10, 0x1233            ; video BIOS, AH=12h with an unknown BL: nothing changes
    try 0x2F, 0xD700            ; a multiplex number nobody claims: AL=00h, not installed
    try 0x2F, 0x1520            ; CD-ROM extensions past their last function: error 1
    try 0x2F, 0x1520
    mov ah, 0x09
    mov dx, done_text
    int 0x21
    mov ax, 0x4C00
    int 0x21

; "c=C ax=XXXX bx=XXXX" and a line end; keeps nothing.
report:
    pushf
    push bx
    push ax
    mov ah, 0x09
    mov dx, carry_text
    int 0x21
    pop ax
    pop bx
    pop cx                      ; the flags
    push bx
    push ax
    and cl, 1
    add cl, '0'
    mov dl, cl
    mov ah, 0x02
    int 0x21
    mov ah, 0x09
    mov dx, ax_text
    int 0x21
    pop ax
    call print_hex_ax
    mov ah, 0x09
    mov dx, bx_text
    int 0x21
    pop ax
    call print_hex_ax
    mov ah, 0x02
    mov dl, 10
    int 0x21
    ret
%include "dos_print_hex.inc"

carry_text: db "c=$"
ax_text: db " ax=$"
bx_text: db " bx=$"
done_text: db "done", 10, "$"

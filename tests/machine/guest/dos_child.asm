; The child of dos_parent: prints the in-DOS flag as it finds it at its
; start (0902:012F, in the stub block of a fresh machine; DOS's flag is clear
; while a program runs), "child:" and its command tail, then
; "parent ok" when its own PSP (AH=62h) differs from the parent PSP its PSP
; names (PSP:003Ah), and ends with return code 42.
bits 16
org 0x100

    push ds
    mov ax, 0x0902
    mov ds, ax
    mov al, [0x12F]
    pop ds
    add al, '0'
    mov [in_dos], al
    mov ah, 0x09
    mov dx, in_dos_text
    int 0x21
    mov ah, 0x09
    mov dx, label
    int 0x21
    mov ah, 0x40
    mov bx, 1
    xor cx, cx
    mov cl, [0x80]
    mov dx, 0x81
    int 0x21
    mov ah, 0x02
    mov dl, 10
    int 0x21
    mov ah, 0x62                ; our PSP must differ from our parent's
    int 0x21
    cmp bx, [0x3A]
    je .same
    mov ah, 0x09
    mov dx, parent_ok
    int 0x21
.same:
    mov ax, 0x4C2A
    int 0x21

in_dos_text: db "in-DOS="
in_dos: db "?", 10, "$"
label: db "child:$"
parent_ok: db "parent ok", 10, "$"

; Creates a file (3Ch), writes to it (40h), moves back (42h), reads it (3Fh),
; closes it (3Eh), opens it again (3Dh) and deletes it (41h).
bits 16
org 0x100
    mov ah, 0x3C
    xor cx, cx
    mov dx, name
    int 0x21
    mov bx, ax
    mov ah, 0x40
    mov cx, 5
    mov dx, text
    int 0x21
    mov ax, 0x4200
    xor cx, cx
    xor dx, dx
    int 0x21
    mov ah, 0x3F
    mov cx, 5
    mov dx, buffer
    int 0x21
    mov ah, 0x3E
    int 0x21
    mov ax, 0x3D02
    mov dx, name
    int 0x21
    mov bx, ax
    mov ah, 0x3E
    int 0x21
    mov ah, 0x41
    mov dx, name
    int 0x21
    mov ax, 0x4C00
    int 0x21
name: db "C:\OUT.TXT", 0
text: db "hello"
buffer: times 8 db 0

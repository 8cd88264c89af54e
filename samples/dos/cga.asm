; The sample CGA program: mode 04h (320x200, four colours), blocks of 10 x 25
; pixels in the three colours of palette 1 running diagonally, then a key (or
; five seconds) and back to text mode.
bits 16
org 0x100

    mov ax, 0x0004
    mov bx, 0xB800
    jmp show_picture

; Row DX: the even rows at 0000h, the odd rows at 2000h, 80 bytes each.
draw_row:
    mov ax, dx
    shr ax, 1
    mov cx, 80
    push dx
    mul cx
    pop dx
    mov di, ax
    test dl, 1
    jz .even
    add di, 0x2000
.even:
    ; the colour of the byte: (row / 25 + column / 10) mod 3 + 1, four pixels
    xor bx, bx                  ; column byte 0-79
.byte:
    mov ax, dx
    mov cl, 25
    div cl                      ; AL = band
    mov ah, 0
    push ax
    mov ax, bx
    mov cl, 10
    div cl
    mov ah, 0
    pop cx
    add ax, cx
    mov cl, 3
    div cl
    mov al, ah
    inc al                      ; colour 1-3
    mov ah, al
    shl ah, 2
    or al, ah
    mov ah, al
    shl ah, 4
    or al, ah                   ; four pixels of that colour
    stosb
    inc bx
    cmp bx, 80
    jb .byte
    ret

%include "picture.inc"

; Sets each text and graphics mode through INT 10h, writes characters and
; pixels, scrolls, reads the state back, then ends.
bits 16
org 0x100
    mov si, modes
next:
    lodsb
    cmp al, 0xFF
    je done
    xor ah, ah
    int 0x10
    mov ax, 0x0E41              ; teletype 'A'
    int 0x10
    mov ax, 0x0C0F              ; a pixel
    mov cx, 10
    mov dx, 10
    int 0x10
    mov ax, 0x0601              ; scroll up one line
    mov bh, 0x07
    xor cx, cx
    mov dx, 0x184F
    int 0x10
    mov ah, 0x0F
    int 0x10
    mov ah, 0x03
    int 0x10
    jmp next
done:
    mov ax, 0x1003
    int 0x10
    mov ax, 0x4C00
    int 0x21
modes: db 0x00, 0x01, 0x03, 0x04, 0x06, 0x07, 0x0D, 0x0E, 0x10, 0x12, 0x13, 0x03, 0xFF

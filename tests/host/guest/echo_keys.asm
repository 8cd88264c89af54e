; Echoes typed keys (INT 21h AH=01h reads a key and echoes it) until Return,
; then writes what was typed to ECHO.TXT in the current folder and exits
; with code 0 (1 when the file cannot be written).
bits 16
org 0x100
start:
    mov di, typed
next:
    mov ah, 0x01
    int 0x21
    cmp al, 0x0D
    je save
    cmp di, typed + capacity
    jae next                    ; a full buffer drops further keys
    stosb
    jmp next
save:
    mov ah, 0x3C                ; create ECHO.TXT
    xor cx, cx
    mov dx, file_name
    int 0x21
    jc failed
    mov bx, ax
    mov ah, 0x40                ; write the typed keys
    mov cx, di
    sub cx, typed
    mov dx, typed
    int 0x21
    jc failed
    mov ah, 0x3E
    int 0x21
    mov ax, 0x4C00
    int 0x21
failed:
    mov ax, 0x4C01
    int 0x21

file_name: db "ECHO.TXT", 0
capacity equ 64
typed: times capacity db 0

; A stand-in for the FM Towns DOS extender RUN386.EXE, which every FM Towns
; game carries in its own folder (a COM image under the extender's name). A
; real extender loads the game's program named in its command tail; this
; one prints that tail and what the FM Towns machine answers at port 31h
; (the machine's id), then ends with return code 0:
;   RUN386 stand-in, asked to start: <command tail>
;   FM Towns machine id: 0101
bits 16
org 0x100

start:
    mov dx, msg_start
    mov ah, 0x09
    int 0x21
    mov ah, 0x40                ; the command tail: [80h] bytes at 81h to handle 1
    mov bx, 1
    xor cx, cx
    mov cl, [0x80]
    mov dx, 0x81
    int 0x21
    mov dx, msg_id
    mov ah, 0x09
    int 0x21
    in ax, 0x31
    mov cx, 4
.digit:
    rol ax, 4
    push ax
    and al, 0x0F
    add al, '0'
    cmp al, '9'
    jbe .decimal
    add al, 'A' - '9' - 1
.decimal:
    mov dl, al
    mov ah, 0x02
    int 0x21
    pop ax
    loop .digit
    mov dx, msg_end
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C00
    int 0x21

msg_start:  db 'RUN386 stand-in, asked to start: $'
msg_id:     db 13, 10, 'FM Towns machine id: $'
msg_end:    db 13, 10, '$'

; Sends the CD-ROM driver one device request through the CD-ROM extensions
; (INT 2Fh AX=1510h, drive D:) that the machine does not serve, chosen by the
; first letter of the command tail: "S" an IOCTL input asking for the device
; status (code 06h), "R" a READ LONG (request 80h). The run stops there,
; after "before" and before "after".
bits 16
org 0x100

    mov ah, 0x09
    mov dx, before_text
    int 0x21
    mov al, [0x82]              ; the tail's first letter, after its blank
    mov byte [request + 2], 0x03
    cmp al, 'S'
    je .send
    mov byte [request + 2], 0x80
.send:
    mov [request + 0x10], cs    ; the control block's segment
    mov ax, 0x1510
    mov cx, 3                   ; drive D:
    mov bx, request
    int 0x2F
    mov ah, 0x09
    mov dx, after_text
    int 0x21
    mov ax, 0x4C00
    int 0x21

before_text: db "before", 10, "$"
after_text: db "after", 10, "$"
; The request header: length, subunit, command, status, reserved, media
; descriptor, the control block's offset and segment, its length.
request:
    db 26, 0, 0
    dw 0
    times 8 db 0
    db 0
    dw control, 0
    dw 5
    times 6 db 0
; IOCTL input code 06h (device status) and room for its answer.
control: db 0x06
    times 4 db 0

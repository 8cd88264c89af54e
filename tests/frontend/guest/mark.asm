; Adds one byte to C:\RAN.TXT (making the file when it is missing), so that a
; test can count the runs; then ends with code 0, or, assembled with
; -DWAIT, waits for the machine to be stopped.
bits 16
org 0x100

    mov ax, 0x3D01          ; open for writing
    mov dx, file_name
    int 0x21
    jnc .opened
    mov ah, 0x3C            ; create
    xor cx, cx
    mov dx, file_name
    int 0x21
    jc .done
.opened:
    mov bx, ax
    mov ax, 0x4202          ; to the end
    xor cx, cx
    xor dx, dx
    int 0x21
    mov ah, 0x40            ; one byte
    mov cx, 1
    mov dx, mark
    int 0x21
    mov ah, 0x3E            ; close
    int 0x21
.done:
%ifdef WAIT
    sti
.idle:
    hlt
    jmp .idle
%endif
    mov ax, 0x4C00
    int 0x21

file_name: db "C:\RAN.TXT", 0
mark: db "x"

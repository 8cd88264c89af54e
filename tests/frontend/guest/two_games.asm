; An installer that installs two games: writes C:\ONE\ONE.DAT and
; C:\TWO\TWO.DAT (folders made first), then ends with code 0.
bits 16
org 0x100

    mov dx, one_folder
    mov si, one_file
    mov di, one_text
    mov cx, one_size
    call write_game
    mov dx, two_folder
    mov si, two_file
    mov di, two_text
    mov cx, two_size
    call write_game
    mov ax, 0x4C00
    int 0x21

; dx: folder, si: file name, di: bytes, cx: their count.
write_game:
    push cx
    mov ah, 0x39            ; make the folder
    int 0x21
    mov ah, 0x3C            ; create
    xor cx, cx
    mov dx, si
    int 0x21
    pop cx
    jc .done
    mov bx, ax
    mov ah, 0x40            ; write
    mov dx, di
    int 0x21
    mov ah, 0x3E            ; close
    int 0x21
.done:
    ret

one_folder: db "C:\ONE", 0
one_file: db "C:\ONE\ONE.DAT", 0
one_text: db "The first game's data.", 13, 10
one_size equ $ - one_text
two_folder: db "C:\TWO", 0
two_file: db "C:\TWO\TWO.DAT", 0
two_text: db "The second game's data, a little longer.", 13, 10
two_size equ $ - two_text

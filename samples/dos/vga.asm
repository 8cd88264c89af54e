; The sample VGA program: mode 13h (320x200, 256 colours), every colour of
; the default palette as a band of 16 x 12 pixels in a 16 x 16 grid, then a
; key (or five seconds) and back to text mode.
bits 16
org 0x100

    mov ax, 0x0013
    int 0x10
    mov ax, 0xA000
    mov es, ax
    xor di, di
    xor dx, dx                  ; row 0-199
.row:
    xor bx, bx                  ; column 0-319
.pixel:
    ; colour = (row / 12) * 16 + column / 20, black below the grid
    xor al, al
    cmp dx, 192
    jae .store
    mov ax, dx
    mov cl, 12
    div cl
    mov cl, 4
    shl al, cl
    mov ch, al
    mov ax, bx
    mov cl, 20
    div cl
    add al, ch
.store:
    stosb
    inc bx
    cmp bx, 320
    jb .pixel
    inc dx
    cmp dx, 200
    jb .row

    call wait_key_or_timeout
    mov ax, 0x0003
    int 0x10
    mov ax, 0x4C00
    int 0x21

%include "wait.inc"

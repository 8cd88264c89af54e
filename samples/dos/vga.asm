; The sample VGA program: mode 13h (320x200, 256 colours), every colour of
; the default palette as a band of 16 x 12 pixels in a 16 x 16 grid, then a
; key (or five seconds) and back to text mode.
bits 16
org 0x100

    mov ax, 0x0013
    mov bx, 0xA000
    jmp show_picture

; Row DX, 320 bytes on from the previous row.
draw_row:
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
    ret

%include "picture.inc"

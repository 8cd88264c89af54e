; Loads the 8x8 ROM font in mode 03h (INT 10h AX=1112h: 50 rows on a VGA, 43
; on an EGA), then writes 60 line feeds and a "Z" through the BIOS teletype.
; The teletype must use all rows: the cursor ends on the last one, and the
; "Z" lies in that row's cells, not wrapped into the first 25 rows' page.
; Exit code: the cursor row, plus 80h when the "Z" is where it belongs.
bits 16
org 0x100

    mov ax, 0x0003
    int 0x10
    mov ax, 0x1112
    xor bl, bl
    int 0x10
    mov cx, 60
feed:
    mov ax, 0x0E0A
    int 0x10
    loop feed
    mov ax, 0x0E5A
    int 0x10
    ; The cursor row of page 0 from the data area.
    push ds
    xor ax, ax
    mov ds, ax
    mov bl, [0x451]
    pop ds
    ; The cell at (row, 0): row * 160 bytes into B800h.
    mov al, bl
    mov ah, 160
    mul ah
    mov di, ax
    push es
    mov ax, 0xB800
    mov es, ax
    cmp byte [es:di], 'Z'
    pop es
    jne .done
    or bl, 0x80
.done:
    mov al, bl
    mov ah, 0x4C
    int 0x21

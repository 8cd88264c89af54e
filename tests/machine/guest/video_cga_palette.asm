; Mode 04h, then INT 10h AH=0Bh: BH=0 with BL=BACKGROUND (the background and
; the intensity of the palette), then BH=1 BL=01h (palette 1). Four bands of
; 80 pixels show colours 0, 1, 2 and 3. With -DBROWN_TEXT instead: mode 03h
; and a full block (DBh) in attribute 06h at the top left corner.
bits 16
org 0x100

%ifdef BROWN_TEXT
    mov ax, 0x0003
    int 0x10
    mov ax, 0xB800
    mov es, ax
    mov word [es:0], 0x06DB
%else
    mov ax, 0x0004
    int 0x10
    mov ah, 0x0B
    mov bx, BACKGROUND
    int 0x10
    mov ah, 0x0B
    mov bx, 0x0101
    int 0x10
    mov ax, 0xB800
    mov es, ax
    xor di, di
    mov cx, 2                   ; the even and the odd lines
bank:
    push cx
    mov dx, 100
row:
    mov al, 0x00
band:
    mov cx, 20
    rep stosb
    add al, 0x55
    jnc band                    ; 00h, 55h, AAh, FFh, then it carries
    dec dx
    jnz row
    mov di, 0x2000
    pop cx
    loop bank
%endif
    mov ax, 0x4C00
    int 0x21

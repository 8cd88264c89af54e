; Draws one test picture in a CGA mode through INT 10h and direct stores into
; B800h, then stops on HLT with interrupts disabled. MODE (nasm -D) picks the
; mode: 01h and 03h text, 04h, 05h and 06h graphics. It installs its own
; INT 10h entry: the video service's custom opcode, then IRET.
; Only MOV, ALU, jumps, calls, INT, PUSH and POP (and HLT to end).
bits 16
org 0x1000

%ifndef MODE
%define MODE 3
%endif
%if MODE == 1
%define COLUMNS 40
%else
%define COLUMNS 80
%endif

start:                          ; interrupts stay disabled from reset
    xor ax, ax
    mov ds, ax
    mov word [0x40], int10_entry
    mov word [0x42], 0
    mov ax, MODE
    int 0x10
    mov ax, 0xB800
    mov es, ax
%if MODE < 4
    call draw_text
%else
    call draw_graphics
%endif
    hlt

int10_entry:
    db 0x0F, 0x0B, 0x10, 0x00   ; custom opcode 10h: the video service
    iret

; Teletypes the zero-ended text at SI.
print:
    mov al, [si]
    cmp al, 0
    je .done
    mov ah, 0x0E
    int 0x10
    inc si
    jmp print
.done:
    ret

%if MODE < 4
draw_text:
    mov si, title
    call print
    ; 16 rows of 16 cells, two characters each, every attribute once:
    ; row = background, cell = foreground.
    mov di, 2 * COLUMNS * 2     ; row 2, column 0
    mov bl, 0                   ; attribute
    mov bh, 'A'
.row:
    mov cx, 16
    push di
.cell:
    mov [es:di], bh
    mov [es:di + 1], bl
    mov byte [es:di + 2], 0xDB
    mov [es:di + 3], bl
    add di, 4
    inc bl
    dec cx
    jnz .cell
    pop di
    add di, COLUMNS * 2
    inc bh
    cmp bl, 0
    jne .row
    ; A green window at rows 19-23 from column 34, then text in it.
    mov ax, 0x0600
    mov bh, 0x2F
    mov cx, 0x1322
    mov dx, 0x1700 + COLUMNS - 1
    int 0x10
    mov ah, 0x02
    mov bh, 0
    mov dx, 0x1424
    int 0x10
    mov ax, 0x09B1              ; a run of shaded blocks in yellow on blue
    mov bx, 0x001E
    mov cx, 5
    int 0x10
    mov ah, 0x02
    mov dx, 0x1624
    int 0x10
    mov si, done_text
    call print
    ret

title: db "CGA text through INT 10h", 13, 10, 0
done_text: db "OK", 0

%else
; Fills a rectangle: CX = x0, DX = y0, SI = x1 (excluded), DI = y1 (excluded),
; AL = colour.
rectangle:
    push cx
.line:
    pop cx
    push cx
.dot:
    mov ah, 0x0C
    int 0x10
    inc cx
    cmp cx, si
    jne .dot
    inc dx
    cmp dx, di
    jne .line
    pop cx
    ret

draw_graphics:
    ; Background (or, at 640 dots, foreground) colour.
    mov ah, 0x0B
    mov bx, MODE - 3
    int 0x10
%if MODE == 4
    mov ah, 0x0B                ; palette 0: green, red, brown
    mov bx, 0x0100
    int 0x10
%endif
    mov al, 1
    mov cx, 16
    mov dx, 40
    mov si, 96
    mov di, 120
    call rectangle
    mov al, 2
    mov cx, 112
    mov dx, 40
    mov si, 192
    mov di, 120
    call rectangle
    mov al, 3
    mov cx, 208
    mov dx, 40
    mov si, 288
    mov di, 120
    call rectangle
    ; A diagonal XORed over everything.
    mov cx, 0
    mov dx, 0
.diagonal:
    mov ax, 0x0C83
    int 0x10
    inc cx
    inc dx
    cmp dx, 200
    jne .diagonal
    ; Stripes stored directly into the even lines 140-158 (bank 0).
    mov di, 70 * 80
    mov al, 0xE4
.stripe:
    mov [es:di], al
    inc di
    cmp di, 80 * 80
    jne .stripe
    ret
%endif

; An MZ executable written by hand: a header, then the load module with its
; code, a data paragraph found through a relocated segment word, and the
; stack in the minimum extra paragraphs. It prints its message with AH=09h,
; then its command tail (PSP:0081h, count at PSP:0080h) with AH=40h, and ends
; with return code 3.
;   -DHEADER_PARAS=n  header size in paragraphs (default 2)
;   -DBAD_RELOC       one more relocation entry, pointing past the module (needs
;                     HEADER_PARAS=3 for the longer table)
bits 16
org 0

%ifndef HEADER_PARAS
%define HEADER_PARAS 2
%endif

header:
    db "MZ"
    dw file_size % 512              ; bytes in the last page (0: a full page)
    dw (file_size + 511) / 512      ; pages
%ifdef BAD_RELOC
    dw 2                            ; relocation entries
%else
    dw 1
%endif
    dw HEADER_PARAS                 ; header paragraphs
    dw 0x0010                       ; minimum extra paragraphs: the stack
    dw 0x0010                       ; maximum extra paragraphs
    dw (stack_start - module) / 16  ; SS, relative to the load segment
    dw 0x0100                       ; SP
    dw 0                            ; checksum
    dw start - module               ; IP
    dw 0                            ; CS, relative
    dw relocations - header         ; relocation table
    dw 0                            ; overlay number
relocations:
    dw data_ref - module + 1, 0     ; the immediate of "mov ax, data paragraph"
%ifdef BAD_RELOC
    dw 0xFFF0, 0x0FFF               ; far beyond the module
%endif
    times HEADER_PARAS * 16 - ($ - header) db 0

module:
start:
    mov ax, ds                      ; DS = ES = the PSP at entry
    mov es, ax
data_ref:
    mov ax, (data_start - module) / 16
    mov ds, ax
    mov ah, 0x09
    mov dx, message - data_start
    int 0x21
    push es
    pop ds
    mov ah, 0x40
    mov bx, 1
    xor cx, cx
    mov cl, [0x80]
    mov dx, 0x81
    int 0x21
    mov ax, 0x4C03
    int 0x21

    align 16, db 0
data_start:
message: db "MZ hello:$"
    align 16, db 0
file_end:
stack_start equ file_end
file_size equ file_end - header

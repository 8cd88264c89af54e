; 16-bit window and hook procedures for the message-thunk tests: a flat
; binary loaded at 401000h and reached through a code selector with that
; base. The test writes a data selector of the same base at `data_selector`
; and the far pointer of an API stub at `import`, enters at `start` and runs
; until `done`; the handler behind the stub calls a thunk, whose guest call
; reaches `wndproc` or `hookproc`. Both record the argument words as Win16
; passes them (the first one pushed lies highest), can copy the block their
; far lParam points to (and one block a far pointer inside it points to),
; write one word into either block, and answer DX:AX from their settings.
; Each procedure has settings and records of its own: the window procedure's
; through `data_selector`, the hook's through `hook_data_selector`, which the
; test gives a base 100h higher.
bits 16
org 0

    dw start            ; 0
    dw done             ; 2
data_selector:
    dw 0                ; 4
    dw wndproc          ; 6
    dw hookproc         ; 8
import:
    dd 0                ; 10
hook_data_selector:
    dw 0                ; 14

start:
    call far [cs:import]
done:
    jmp done

; Settings and records, in the same segment at 800h.
calls           equ 0x800   ; calls seen
words           equ 0x802   ; the argument words in push order (up to 5)
copy_length     equ 0x810   ; bytes to copy from the far lParam (0: none)
indirect_offset equ 0x812   ; where in that block a far pointer lies
indirect_length equ 0x814   ; bytes to copy from where it points (0: none)
patch_enable    equ 0x816   ; 1: into the block, 2: into the indirect one
patch_offset    equ 0x818
patch_value     equ 0x81A
result_low      equ 0x81C
result_high     equ 0x81E
sp_seen         equ 0x820
copied          equ 0x840   ; up to 64 bytes
indirect        equ 0x880   ; up to 64 bytes

; (hwnd, message, wParam, lParam): RETF 10.
wndproc:
    push bp
    mov bp, sp
    push si
    push ds
    mov ds, [cs:data_selector]
    mov si, 5
    call body
    pop ds
    pop si
    pop bp
    retf 10

; (code, wParam, lParam): RETF 8.
hookproc:
    push bp
    mov bp, sp
    push si
    push ds
    mov ds, [cs:hook_data_selector]
    mov si, 4
    call body
    pop ds
    pop si
    pop bp
    retf 8

; SI: the number of argument words; BP: the procedure's frame.
body:
    push es
    push di
    push bx
    push cx
    mov [sp_seen], bp
    inc word [calls]
    ; Words: the first argument at the highest address, BP + 6 + 2 x (n - 1).
    mov cx, si
    mov di, si
    shl di, 1
    add di, bp
    add di, 4
    mov bx, words
.word:
    mov ax, [ss:di]
    mov [bx], ax
    sub di, 2
    add bx, 2
    loop .word
    ; The block at the far lParam (BP + 6 offset, BP + 8 selector).
    mov cx, [copy_length]
    jcxz .patch
    les bx, [bp + 6]
    mov di, copied
.copy:
    mov al, [es:bx]
    mov [di], al
    inc bx
    inc di
    loop .copy
    mov cx, [indirect_length]
    jcxz .patch
    les bx, [bp + 6]
    add bx, [indirect_offset]
    les bx, [es:bx]
    mov di, indirect
.copy2:
    mov al, [es:bx]
    mov [di], al
    inc bx
    inc di
    loop .copy2
.patch:
    cmp word [patch_enable], 0
    je .answer
    les bx, [bp + 6]
    cmp word [patch_enable], 1
    je .patch_here
    add bx, [indirect_offset]
    les bx, [es:bx]
.patch_here:
    add bx, [patch_offset]
    mov ax, [patch_value]
    mov [es:bx], ax
.answer:
    mov ax, [result_low]
    mov dx, [result_high]
    pop cx
    pop bx
    pop di
    pop es
    ret

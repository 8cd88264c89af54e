; The x87 unit from a guest program: a square root and a product, then an
; integer store under the rounding mode set with FLDCW (toward +infinity)
; after a debug-output service has run in between (services compute in the
; host's mode; the guest's comes back after them), and a packed BCD store.
; Prints "#1415" and a line end (1000 x sqrt 2 = 1414.2..., rounded up);
; AX = 0587h (1415), BX = 3800h (the status word after FNINIT and one push).
bits 16
org 0x100

%macro debug_out 0
    db 0x0F, 0x0B, 0xE9, 0x00   ; custom opcode E9h: AL to the debug output
%endmacro

    fninit
    fldcw [control_up]
    fld qword [two]
    fsqrt
    fimul word [thousand]
    mov al, '#'
    debug_out
    fistp word [result]
    fild word [result]
    fbstp tword [digits]        ; 1415: bytes 15h, 14h, then zeros
    mov al, [digits + 1]
    call print_pair
    mov al, [digits]
    call print_pair
    mov al, 10
    debug_out
    fninit
    fld1
    fnstsw [status]
    mov bx, [status]
    mov ax, [result]
    hlt

; AL: two BCD digits, the high one first
print_pair:
    mov ah, al
    shr al, 4
    add al, '0'
    debug_out
    mov al, ah
    and al, 0x0F
    add al, '0'
    debug_out
    ret

control_up: dw 0x0B7F
two: dq 2.0
thousand: dw 1000
result: dw 0
status: dw 0
digits: times 10 db 0

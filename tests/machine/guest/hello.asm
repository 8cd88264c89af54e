; Writes "Hello" and a line end to the debug output, one byte per custom
; opcode E9h (AL), sets two registers and stops on HLT with interrupts
; disabled. Run with: machine-run --load 0000:0100 hello.bin
bits 16
org 0x100

%macro debug_out 0
    db 0x0F, 0x0B, 0xE9, 0x00   ; custom opcode E9h: AL to the debug output
%endmacro

    mov si, message
next:
    mov al, [si]
    cmp al, 0
    je done
    debug_out
    inc si
    jmp next
done:
    mov ax, 0x1234
    mov bx, 0x5678
    hlt

message: db "Hello", 10, 0

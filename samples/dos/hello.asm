; The sample text program: greets through DOS, waits for a key (or five
; seconds) and ends with return code 0.
bits 16
org 0x100

    mov ah, 0x09
    mov dx, greeting
    int 0x21
    call wait_key_or_timeout
    mov ah, 0x09
    mov dx, goodbye
    int 0x21
    mov ax, 0x4C00
    int 0x21

%include "wait.inc"

greeting db "Hello from BRANOX!", 13, 10
         db "This is a DOS program running on the emulated PC.", 13, 10
         db "Press a key to end.", 13, 10, "$"
goodbye  db "Goodbye.", 13, 10, "$"

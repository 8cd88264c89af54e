; Ends at once with return code 0: the smallest game there is.
bits 16
org 0x100

    mov ax, 0x4C00
    int 0x21

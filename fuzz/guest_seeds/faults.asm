; Faults and odd corners: divide by zero, an undefined opcode, a far jump
; into the BIOS area, x87 and MMX instructions, a protected-mode switch.
bits 16
org 0x100
    fninit
    fld1
    fldpi
    fdivp st1
    emms
    mov ax, 1
    xor bl, bl
    div bl
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp 0x0008:0x0000

; Counts for ever: each pass calls service E9h (the test counts the calls)
; and spins a little, so the host sees the machine run, pause and resume.
bits 16
org 0x1000
again:
    db 0x0F, 0x0B, 0xE9, 0x00   ; custom opcode E9h
    mov cx, 100
spin:
    loop spin
    jmp again

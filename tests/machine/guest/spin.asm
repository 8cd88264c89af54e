; Spins for ever: the machine decides when it stops.
bits 16
org 0x1000
    jmp $

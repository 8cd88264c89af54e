; Hooks the user timer tick (vector 1Ch), which the BIOS's INT 08h calls on
; every timer interrupt, and counts the calls at 0000:0600h. Reads the time
; of day with INT 1Ah AH=00h first (DX to 0604h, CX to 0606h) and again after
; every wake-up (DX to 0608h, CX to 060Ah). Loaded at 0000:1000h with
; CS = DS = SS = 0; the vector table and data area are the BIOS's.
bits 16
org 0x1000

count equ 0x600
first_low equ 0x604
first_high equ 0x606
last_low equ 0x608
last_high equ 0x60A

start:
    mov word [count], 0
    mov word [0x1C * 4], user_tick  ; vector 1Ch -> 0000:user_tick
    mov word [0x1C * 4 + 2], 0
    mov ah, 0
    int 0x1A
    mov [first_low], dx
    mov [first_high], cx
    pushf                           ; interrupts on
    pop ax
    or ax, 0x200
    push ax
    popf
idle:
    hlt
    mov ah, 0
    int 0x1A
    mov [last_low], dx
    mov [last_high], cx
    jmp idle

user_tick:
    inc word [count]
    iret

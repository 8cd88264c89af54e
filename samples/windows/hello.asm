; A 16-bit Windows program: it starts as Windows 3.x starts a task
; (INITTASK), writes one line to its standard output through DOS3CALL and
; ends with return code 0. "win-run samples/windows HELLO.EXE" prints the
; line. The NE file is written structure by structure with the macros of
; tests/guest/win16/ne.inc, as no Debian package links 16-bit Windows files.
%define NE_SHIFT 4
%include "ne.inc"

KERNEL          equ 1
ORD_INITTASK    equ 91
ORD_DOS3CALL    equ 102

    NE_BEGIN 0, 2, 200h, 800h, 1, start - seg1   ; DGROUP = 2, heap 200h, stack 800h
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 400h
    NE_RESIDENT_NAMES 'HELLO', 0
    NE_IMPORTS 'KERNEL'
    NE_NONRESIDENT_NAMES 'BRANOX sample: Windows 3.x', 0

    NE_ALIGN
seg1:
start:
    NE_FARCALL inittask_call
    mov dx, message - seg2          ; AH=40h: write CX bytes at DS:DX to handle 1
    mov cx, message_end - message
    mov bx, 1
    mov ah, 40h
    NE_FARCALL write_call
    mov ax, 4C00h                   ; end with return code 0
    NE_FARCALL exit_call
seg1_end:
    NE_RELOCATIONS 3
    NE_RELOC_ORD inittask_call, seg1, KERNEL, ORD_INITTASK
    NE_RELOC_ORD write_call, seg1, KERNEL, ORD_DOS3CALL
    NE_RELOC_ORD exit_call, seg1, KERNEL, ORD_DOS3CALL

    NE_ALIGN
seg2:
message:    db 'Hello from a Windows 3.x program on BRANOX!', 10
message_end:
seg2_end:

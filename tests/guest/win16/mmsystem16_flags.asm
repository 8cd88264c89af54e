; A 16-bit program that opens a file through MMIOOPEN with MMIO_READ alone
; (flags 0), a mode the multimedia file functions do not serve: the machine
; stops before the program can report "not_stopped".
%define NE_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
MMSYSTEM_REF equ 2
%include "report16.inc"

%include "user16_calls.inc"

DOS3CALL        equ 102
MMIOOPEN        equ 1210

    NE_BEGIN 0, 2, 400h, 1000h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 100h
    NE_RESIDENT_NAMES 'MMFLAGS', 0
    NE_IMPORTS 'KERNEL', 'MMSYSTEM'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    PUSH_FAR tone_name
    push word 0
    push word 0
    push word 0
    push word 0
    NE_CALL_ORD MMSYSTEM_REF, MMIOOPEN
    REPORT 'not_stopped'
    mov ax, 4C00h
    KCALL DOS3CALL

    REPORT_CODE
seg1_end:
    NE_CALL_RELOCATIONS seg1

    NE_ALIGN
seg2:
    REPORT_DATA
tone_name:      db 'TONE.WAV', 0
seg2_end:

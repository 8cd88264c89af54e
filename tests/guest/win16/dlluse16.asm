; A 16-bit program that imports LIB16.DLL and reports what the DLL's
; initialisation entry received at the task start.
%define NE_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
LIB_REF equ 2
%include "report16.inc"

    NE_BEGIN 0, 2, 100h, 800h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 1000h
    NE_RESIDENT_NAMES 'DLLUSE16', 0
    NE_IMPORTS 'KERNEL', 'LIB16'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    mov V(v_es), es
    mov word V(v_index), 0
record_loop:
    push word V(v_index)
    NE_CALL_ORD LIB_REF, 1
    mov bx, V(v_index)
    shl bx, 1
    mov [bx + records - DATA], ax
    inc word V(v_index)
    cmp word V(v_index), 7
    jne record_loop

    ; DI: the DLL's instance, its image base >> 12
    push ds
    push word lib_file - DATA
    NE_CALL_ORD KERNEL_REF, 47                  ; GETMODULEHANDLE
    shr ax, 12
    shl dx, 4
    or ax, dx
    SAME_AS V(records)
    REPORT 'dll_di_ok'
    mov ax, V(records + 2)
    SAME_AS V(records + 12)
    REPORT 'dll_ds_ok'
    mov ax, V(records + 4)
    REPORT 'dll_cx'
    mov ax, V(records + 6)
    SAME_AS V(v_es)
    REPORT 'dll_es_ok'
    mov ax, V(records + 8)
    REPORT 'dll_si'
    mov ax, V(records + 10)
    REPORT 'dll_calls'
    mov ax, 4C00h
    NE_CALL_ORD KERNEL_REF, 102

    REPORT_CODE
seg1_end:
    NE_CALL_RELOCATIONS seg1

    NE_ALIGN
seg2:
    REPORT_DATA
v_es:       dw 0
v_index:    dw 0
records:    times 7 dw 0
lib_file:   db 'LIB16.DLL', 0
seg2_end:

; A self-loading module: CS:IP comes from the boot word at offset 4 of
; segment 1, whatever the header says, and only segment 1 is relocated.
%define NE_SHIFT 4
%include "ne.inc"

    NE_BEGIN NE_SELF_LOADING, 3, 0, 100h, 2, 99h
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 20h
    NE_SEGMENT seg2, seg2_end, NE_CODE | NE_RELOCS, 10h
    NE_SEGMENT seg3, seg3_end, NE_DATA, 80h
    NE_RESIDENT_NAMES 'SELFLOAD', 0
    NE_IMPORTS
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
    db 'A0'                                     ; the self-loader's signature
    dw 0
    dw 42h                                      ; 04: offset of the boot routine
    times 10h - ($ - seg1) db 90h
    dw 0FFFFh, 0                                ; 10: far pointer to 2:5678h
    times 20h - ($ - seg1) db 90h
seg1_end:
    NE_RELOCATIONS 1
    NE_RELOC NE_FARPTR, NE_INTERNAL, 10h, 2, 5678h

    NE_ALIGN
seg2:
    dw 0FFFFh, 0                                ; 00: stays: segment 2 is the loader's business
    times 10h - ($ - seg2) db 90h
seg2_end:
    NE_RELOCATIONS 1
    NE_RELOC NE_FARPTR, NE_INTERNAL, 0, 3, 1

    NE_ALIGN
seg3:
    times 10h db 0
seg3_end:

; A 16-bit DLL whose initialisation entry refuses (AX = 0).
%define NE_SHIFT 4
%include "ne.inc"

    NE_BEGIN NE_LIBRARY, 2, 0, 0, 1, init - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 10h
    NE_RESIDENT_NAMES 'REFUSE16', 0
    NE_IMPORTS
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
init:
    xor ax, ax
    retf
seg1_end:

    NE_ALIGN
seg2:
    dw 0
seg2_end:

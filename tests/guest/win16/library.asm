; A 16-bit library whose header CS is 0 and whose automatic data segment is
; segment 2: its exported entry points start with MOV AX, data selector once
; loaded, the one that is not exported stays as it is.
%define NE_SHIFT 4
%include "ne.inc"

    NE_BEGIN NE_LIBRARY, 2, 0, 0, 0, 1234h
    NE_SEGMENT seg1, seg1_end, NE_CODE, 40h
    NE_SEGMENT seg2, seg2_end, NE_DATA, 100h
    NE_RESIDENT_NAMES 'LIBRARY', 0, 'FOUR', 4, 'SIX', 6
    NE_IMPORTS
    NE_ENTRIES
    NE_BUNDLE 3, 0
    NE_BUNDLE 2, 1
    NE_FIXED 1, 10h                             ; 4: exported
    NE_FIXED 0, 20h                             ; 5: not exported
    NE_BUNDLE 1, 0FFh
    NE_MOVABLE 1, 1, 30h                        ; 6: exported
    NE_ENTRIES_END
    NE_NONRESIDENT_NAMES 'Test library', 0

    NE_ALIGN
seg1:
    times 40h db 90h
seg1_end:
    NE_ALIGN
seg2:
    times 10h db 0
seg2_end:

; A code segment of 64 KB in the file, whose length field is therefore 0;
; with a smaller minimum allocation it is used in place.
%define NE_SHIFT 4
%include "ne.inc"

    NE_BEGIN 0, 0, 0, 0, 1, 0
    NE_SEGMENT seg1, seg1_end, NE_CODE, 8000h
    NE_RESIDENT_NAMES
    NE_IMPORTS
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
    times 10000h db 0AAh
seg1_end:

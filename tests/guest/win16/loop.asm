; A relocation chain that never ends: 00h leads to 02h, which leads back.
%include "ne.inc"

    NE_BEGIN 0, 0, 0, 0, 1, 0
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 10h
    NE_RESIDENT_NAMES
    NE_IMPORTS
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
    dw 2, 0
    times 10h - ($ - seg1) db 0
seg1_end:
    NE_RELOCATIONS 1
    NE_RELOC NE_OFFSET, NE_INTERNAL, 0, 1, 0

; Asks KERNEL for two functions it does not have, and names a module
; reference that does not exist (which is quietly 0).
%include "ne.inc"

    NE_BEGIN 0, 0, 0, 0, 1, 0
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 10h
    NE_RESIDENT_NAMES
    NE_IMPORTS 'KERNEL'
one_name:
    NE_STRING 'NoSuchOne'
two_name:
    NE_STRING 'NoSuchTwo'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
    dw 0FFFFh, 0
    dw 0FFFFh, 0
    dw 0FFFFh, 0
    times 10h - ($ - seg1) db 0
seg1_end:
    NE_RELOCATIONS 3
    NE_RELOC NE_FARPTR, NE_IMPORT_NAME, 0, 1, one_name - ne_imported_names
    NE_RELOC NE_FARPTR, NE_IMPORT_NAME, 4, 1, two_name - ne_imported_names
    NE_RELOC NE_FARPTR, NE_IMPORT_ORD, 8, 9, 1

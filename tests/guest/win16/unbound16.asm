; A 16-bit program whose first KERNEL.EXE call (FATALEXIT, ordinal 1) has no
; implementation: the machine stops naming the row and the program.
%define NE_SHIFT 4
%include "ne.inc"

    NE_MZ_STUB
ne_header:
    NE_HEADER 0, 2, 100h, 400h, 1, start - seg1
ne_segment_table:
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 100h
ne_segment_table_end:
ne_resource_table:
ne_resident_names:
    NE_NAME 'UNBOUND16', 0
    NE_NAMES_END
ne_module_refs:
    NE_MODREF kernel_name
ne_imported_names:
    db 0
kernel_name:
    NE_STRING 'KERNEL'
ne_entry_table:
    NE_ENTRIES_END
ne_entry_table_end:
ne_nonresident_names:
    NE_NAMES_END

    NE_ALIGN
seg1:
start:
    push word 1
    NE_FARCALL fatalexit_1
    jmp start
seg1_end:
    NE_RELOCATIONS 1
    NE_RELOC_ORD fatalexit_1, seg1, 1, 1

    NE_ALIGN
seg2:
    db 'data', 0
seg2_end:

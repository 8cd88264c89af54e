; A relocation chain that never ends: 00h leads to 02h, which leads back.
%include "ne.inc"

    NE_MZ_STUB
ne_header:
    NE_HEADER 0, 0, 0, 0, 1, 0
ne_segment_table:
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 10h
ne_segment_table_end:
ne_resource_table:
ne_resident_names:
    NE_NAMES_END
ne_module_refs:
ne_imported_names:
    db 0
ne_entry_table:
    NE_ENTRIES_END
ne_entry_table_end:
ne_nonresident_names:
    NE_NAMES_END

    NE_ALIGN
seg1:
    dw 2, 0
    times 10h - ($ - seg1) db 0
seg1_end:
    NE_RELOCATIONS 1
    NE_RELOC NE_OFFSET, NE_INTERNAL, 0, 1, 0

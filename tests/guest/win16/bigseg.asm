; A code segment of 64 KB in the file, whose length field is therefore 0;
; with a smaller minimum allocation it is used in place.
%define NE_SHIFT 4
%include "ne.inc"

    NE_MZ_STUB
ne_header:
    NE_HEADER 0, 0, 0, 0, 1, 0
ne_segment_table:
    NE_SEGMENT seg1, seg1_end, NE_CODE, 8000h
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
    times 10000h db 0AAh
seg1_end:

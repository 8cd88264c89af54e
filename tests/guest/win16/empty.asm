; A module without segments or tables; its size is not a multiple of 16.
%include "ne.inc"

    NE_MZ_STUB
ne_header:
    NE_HEADER 0, 0, 0, 0, 0, 0
ne_segment_table:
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
    db 1, 2, 3

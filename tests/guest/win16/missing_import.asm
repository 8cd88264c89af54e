; Imports a module that is neither loaded nor a file of the current folder.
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
    NE_MODREF nowhere_name
ne_imported_names:
    db 0
nowhere_name:
    NE_STRING 'NOWHERE'
ne_entry_table:
    NE_ENTRIES_END
ne_entry_table_end:
ne_nonresident_names:
    NE_NAMES_END

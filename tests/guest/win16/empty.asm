; A module without segments or tables; its size is not a multiple of 16.
%include "ne.inc"

    NE_BEGIN 0, 0, 0, 0, 0, 0
    NE_RESIDENT_NAMES
    NE_IMPORTS
    NE_NONRESIDENT_NAMES
    db 1, 2, 3

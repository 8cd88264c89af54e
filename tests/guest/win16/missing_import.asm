; Imports a module that is neither loaded nor a file of the current folder.
%include "ne.inc"

    NE_BEGIN 0, 0, 0, 0, 0, 0
    NE_RESIDENT_NAMES
    NE_IMPORTS 'NOWHERE'
    NE_NONRESIDENT_NAMES

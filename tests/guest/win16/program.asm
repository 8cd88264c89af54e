; A 16-bit program with one segment of each layout: a code segment used in
; place inside the file copy, a code segment that needs more memory than its
; file data (moved behind the copy) and its automatic data segment. It has an
; integer and a named resource, entries behind an empty bundle, resident and
; non-resident names, three imported modules and relocations of every kind.
%define NE_SHIFT 4
%define NE_RES_SHIFT 4
%include "ne.inc"

    NE_BEGIN 0, 3, 200h, 400h, 1, 10h             ; DGROUP = 3, stack 400h, CS:IP = 1:10h
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 40h
    NE_SEGMENT seg2, seg2_end, NE_CODE, 100h
    NE_SEGMENT seg3, seg3_end, NE_DATA, 200h
    NE_RESOURCES
    NE_RESOURCE_SHIFT NE_RES_SHIFT
    NE_RESTYPE 8002h, 1                         ; integer type 2
    NE_RESOURCE res_bitmap, res_bitmap_end, 0, 8007h
    NE_RESTYPE type_name - ne_resource_table, 1 ; named type
    NE_RESOURCE res_hello, res_hello_end, 0, hello_name - ne_resource_table
    NE_RESOURCES_END
type_name:
    NE_STRING 'MYTYPE'
hello_name:
    NE_STRING 'HELLO'
    db 0
    NE_RESIDENT_NAMES 'PROGRAM', 0, 'ENTRYFOUR', 4, 'BOTH', 5
    NE_IMPORTS 'KERNEL', 'MMSYSTEM', 'LIBRARY'
timegettime_name:
    NE_STRING 'timeGetTime'
six_name:
    NE_STRING 'SIX'
    NE_ENTRIES
    NE_BUNDLE 3, 0                              ; ordinals 1-3 unused
    NE_BUNDLE 1, 1
    NE_FIXED 1, 20h                             ; 4: exported, segment 1
    NE_BUNDLE 2, 0FFh
    NE_MOVABLE 1, 2, 4                          ; 5: exported, segment 2
    NE_MOVABLE 0, 3, 8                          ; 6: segment 3
    NE_ENTRIES_END
    NE_NONRESIDENT_NAMES 'Test program', 0, 'MOVABLE6', 6, 'BOTH', 6

    NE_ALIGN
seg1:
    dw 4, 0                                     ; 00: chain of KERNEL ordinal 5, next at 04h
    dw 0FFFFh, 0                                ; 04: its end
    dw 0FFFFh, 0                                ; 08: MMSYSTEM timeGetTime
    dw 0FFFFh                                   ; 0C: selector of segment 2
    dw 0FFFFh                                   ; 0E: offset of entry 5
    db 90h, 90h, 90h, 90h                       ; 10: entry point
    dw 0FFFFh                                   ; 14: low byte of 3:12h
    dw 0FFFFh                                   ; 16: operating-system fixup
    dw 0FFFFh, 0                                ; 18: LIBRARY "SIX"
    dw 0FFFFh, 0                                ; 1C: LIBRARY ordinal 4
    db 90h, 90h, 90h, 90h                       ; 20: entry 4 (never patched in a program)
    times 30h - ($ - seg1) db 0CCh
    dd 9000h                                    ; 30: plus 3:8000h, carrying into the selector
    times 60h - ($ - seg1) db 0CCh
seg1_end:
    NE_RELOCATIONS 9
    NE_RELOC NE_FARPTR, NE_IMPORT_ORD, 0, 1, 5
    NE_RELOC NE_FARPTR, NE_IMPORT_NAME, 8, 2, timegettime_name - ne_imported_names
    NE_RELOC NE_SELECTOR, NE_INTERNAL, 0Ch, 2, 1234h
    NE_RELOC NE_OFFSET, NE_INTERNAL, 0Eh, 0FFh, 5
    NE_RELOC NE_LOBYTE, NE_INTERNAL, 14h, 3, 12h
    NE_RELOC NE_OFFSET, NE_OSFIXUP, 16h, 1, 0
    NE_RELOC NE_FARPTR, NE_IMPORT_NAME, 18h, 3, six_name - ne_imported_names
    NE_RELOC NE_FARPTR, NE_IMPORT_ORD, 1Ch, 3, 4
    NE_RELOC NE_FARPTR, NE_INTERNAL | NE_ADDITIVE, 30h, 3, 8000h

    NE_ALIGN
seg2:
    db 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
seg2_end:

    NE_ALIGN
seg3:
    db 'automatic data segment', 0
    times 20h - ($ - seg3) db 0EEh
seg3_end:

    NE_RES_ALIGN
res_bitmap:
    db 'BITMAPDATA'
res_bitmap_end:
    NE_RES_ALIGN
res_hello:
    db 'hello, world', 13, 10, 'second sector'
res_hello_end:

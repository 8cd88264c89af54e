; A 16-bit program that links to DLLs at run time: LOADLIBRARY by name,
; GETPROCADDRESS by name and by ordinal, calls through what it returned,
; FREELIBRARY (also once too often and on a DLL the program imports) and the
; error codes of the loads that fail. It imports LIB16.DLL itself.
%define NE_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
LIB_REF equ 2
%include "report16.inc"

GETMODULEHANDLE equ 47
GETPROCADDRESS  equ 50
LOADLIBRARY     equ 95
FREELIBRARY     equ 96

%macro PUSH_FAR 1
    push ds
    push word %1 - DATA
%endmacro
%macro KCALL 1
    NE_CALL_ORD KERNEL_REF, %1
%endmacro
; AX := 1 when the module named at DATA:%1 is loaded, else 0.
%macro LOADED 1
    PUSH_FAR %1
    KCALL GETMODULEHANDLE
    or ax, dx
    SAME_AS 0
    xor ax, 1
%endmacro

    NE_BEGIN 0, 2, 100h, 800h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 1000h
    NE_RESIDENT_NAMES 'LOADLIB', 0
    NE_IMPORTS 'KERNEL', 'LIB16'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    ; By name, without the extension: an instance handle (32 and up)
    PUSH_FAR plus_name
    KCALL LOADLIBRARY
    mov V(v_plus), ax
    cmp ax, 32
    mov ax, 0
    jb .small
    mov ax, 1
.small:
    REPORT 'load_ok'

    ; ADDTWO by name, in another case than the export's, and called
    push word V(v_plus)
    PUSH_FAR addtwo_name
    KCALL GETPROCADDRESS
    mov V(v_proc), ax
    mov V(v_proc + 2), dx
    push word 40
    push word 2
    call far [v_proc - DATA]
    REPORT 'call_by_name'

    ; The same export by its ordinal (0000:0002)
    push word V(v_plus)
    push word 0
    push word 2
    KCALL GETPROCADDRESS
    mov V(v_proc2), ax
    mov V(v_proc2 + 2), dx
    cmp ax, V(v_proc)
    mov ax, 0
    jne .differ
    mov ax, V(v_proc2 + 2)
    SAME_AS V(v_proc + 2)
.differ:
    REPORT 'ordinal_same'
    push word 1000h
    push word 234h
    call far [v_proc2 - DATA]
    REPORT 'call_by_ordinal'

    ; Names and ordinals it does not export: DX:AX = 0
    push word V(v_plus)
    PUSH_FAR nosuch_name
    KCALL GETPROCADDRESS
    or ax, dx
    REPORT 'missing_name'
    push word V(v_plus)
    push word 0
    push word 1
    KCALL GETPROCADDRESS
    or ax, dx
    REPORT 'missing_ordinal'

    ; A second load: the same handle, no second initialisation
    PUSH_FAR plus_file
    KCALL LOADLIBRARY
    SAME_AS V(v_plus)
    REPORT 'again_same'
    push word V(v_plus)
    push word 0
    push word 3
    KCALL GETPROCADDRESS
    mov V(v_proc), ax
    mov V(v_proc + 2), dx
    call far [v_proc - DATA]
    REPORT 'inits'

    ; One free per load: loaded after the first, gone after the second, and
    ; a third changes nothing
    push word V(v_plus)
    KCALL FREELIBRARY
    LOADED plus_name
    REPORT 'held_after_first_free'
    push word V(v_plus)
    KCALL FREELIBRARY
    LOADED plus_name
    REPORT 'loaded_after_second_free'
    push word V(v_plus)
    KCALL FREELIBRARY
    push word V(v_plus)
    PUSH_FAR addtwo_name
    KCALL GETPROCADDRESS
    or ax, dx
    REPORT 'proc_after_unload'

    ; Loaded again: a fresh image, initialised again
    PUSH_FAR plus_name
    KCALL LOADLIBRARY
    mov V(v_plus), ax
    push ax
    push word 0
    push word 3
    KCALL GETPROCADDRESS
    mov V(v_proc), ax
    mov V(v_proc + 2), dx
    call far [v_proc - DATA]
    REPORT 'inits_reloaded'
    push word V(v_plus)
    KCALL FREELIBRARY

    ; The DLL the program imports: loading adds a reference, freeing it
    ; more often than loaded leaves the module to its importer
    PUSH_FAR lib_name
    KCALL LOADLIBRARY
    mov V(v_lib), ax
    push ax
    KCALL FREELIBRARY
    push word V(v_lib)
    KCALL FREELIBRARY
    push word V(v_lib)
    KCALL FREELIBRARY
    LOADED lib_name
    REPORT 'imported_loaded'
    push word 5
    NE_CALL_ORD LIB_REF, 1                      ; GETREC(5): its init count
    REPORT 'imported_calls'

    ; Handles that are no library: nothing happens
    push word 0
    KCALL FREELIBRARY
    push word 1234h
    KCALL FREELIBRARY
    REPORT_TEXT 'bad_frees', done_text

    ; Loads that fail: a missing file, a file that is no executable, a
    ; 32-bit DLL, the running program itself, a DLL that refuses
    PUSH_FAR missing_name
    KCALL LOADLIBRARY
    REPORT 'missing_file'
    PUSH_FAR text_name
    KCALL LOADLIBRARY
    REPORT 'not_executable'
    PUSH_FAR pe_name
    KCALL LOADLIBRARY
    REPORT 'win32_dll'
    PUSH_FAR self_name
    KCALL LOADLIBRARY
    REPORT 'task'
    PUSH_FAR refuse_name
    KCALL LOADLIBRARY
    REPORT 'refused'
    LOADED refuse_name
    REPORT 'refused_loaded'

    ; Found in the current directory (not beside the program)
    PUSH_FAR here_name
    KCALL LOADLIBRARY
    cmp ax, 32
    mov ax, 0
    jb .not_here
    mov ax, 1
.not_here:
    REPORT 'current_directory'

    mov ax, 4C00h
    KCALL 102

    REPORT_CODE
seg1_end:
    NE_CALL_RELOCATIONS seg1

    NE_ALIGN
seg2:
    REPORT_DATA
v_plus:         dw 0
v_lib:          dw 0
v_proc:         dd 0
v_proc2:        dd 0
plus_name:      db 'PLUS16', 0
plus_file:      db 'PLUS16.DLL', 0
addtwo_name:    db 'AddTwo', 0
nosuch_name:    db 'NOSUCH', 0
lib_name:       db 'LIB16', 0
missing_name:   db 'NOFILE', 0
text_name:      db 'NOTES.DLL', 0
pe_name:        db 'WIDE32.DLL', 0
self_name:      db 'LOADLIB.EXE', 0
refuse_name:    db 'REFUSE16', 0
here_name:      db 'HERE16.DLL', 0
done_text:      db 'done', 0
seg2_end:

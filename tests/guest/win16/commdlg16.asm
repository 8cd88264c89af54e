; A 16-bit program that asks COMMDLG.DLL for a file name to save under: a
; 72-byte OPENFILENAME with no filter, the default extension "sav", a
; 260-byte file buffer and Flags that the dialog must not change in the
; program's copy. The host's input types the name; then the open dialog
; over the same structure, where the input clicks the folder's one file and
; OK. After each the program reports the result, the two offsets the dialog
; set and Flags as "label=hex" (report16.inc), writes the path as
; "path=..." and at the end exits with code 0.
%define NE_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
COMMDLG_REF equ 2
%include "report16.inc"

%include "user16_calls.inc"

DOS3CALL        equ 102
GETOPENFILENAME equ 1
GETSAVEFILENAME equ 2

OFN_HIDEREADONLY equ 0004h

    NE_BEGIN 0, 2, 400h, 2000h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 200h
    NE_RESIDENT_NAMES 'COMDLG16', 0
    NE_IMPORTS 'KERNEL', 'COMMDLG'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    mov V(ofn_instance), di
    mov word V(ofn_file), file_buffer - DATA
    mov V(ofn_file + 2), ds
    mov word V(ofn_def_ext), default_extension - DATA
    mov V(ofn_def_ext + 2), ds

    PUSH_FAR ofn
    NE_CALL_ORD COMMDLG_REF, GETSAVEFILENAME
    REPORT 'save'
    call report_outcome

    ; Then the open dialog over the same structure: the user clicks the
    ; folder's one file and OK.
    mov word V(ofn_file_offset), 0FFFFh
    mov word V(ofn_file_extension), 0FFFFh
    PUSH_FAR ofn
    NE_CALL_ORD COMMDLG_REF, GETOPENFILENAME
    REPORT 'open'
    call report_outcome

    mov ax, 4C00h
    KCALL DOS3CALL

; The offsets, Flags, the guard after the structure and the path.
report_outcome:
    mov ax, V(ofn_file_offset)
    REPORT 'file_offset'
    mov ax, V(ofn_file_extension)
    REPORT 'file_extension'
    mov ax, V(ofn_flags)
    REPORT 'flags'
    mov ax, V(ofn_flags + 2)
    REPORT 'flags_high'
    mov ax, V(guard)
    REPORT 'guard'

    ; "path=" and the buffer's text up to its NUL, then a new line.
    mov dx, path_label - DATA
    mov cx, 5
    call write_out
    mov si, file_buffer - DATA
    xor cx, cx
L_count:
    cmp byte [si], 0
    je L_counted
    inc si
    inc cx
    cmp cx, 260
    jb L_count
L_counted:
    mov dx, file_buffer - DATA
    call write_out
    mov dx, new_line - DATA
    mov cx, 1
    call write_out
    ret

; CX bytes at DS:DX to standard output.
write_out:
    mov bx, 1
    mov ah, 40h
    KCALL DOS3CALL
    ret

    REPORT_CODE
seg1_end:
    NE_CALL_RELOCATIONS seg1

    NE_ALIGN
seg2:
    REPORT_DATA
path_label:     db 'path='
new_line:       db 10
default_extension: db 'sav', 0
; OPENFILENAME, the 16-bit form: 72 bytes, far pointers and a word owner,
; instance and offsets.
ofn:            dd 72                   ; lStructSize
                dw 0                    ; hwndOwner
ofn_instance:   dw 0
                dd 0                    ; lpstrFilter: none
                dd 0, 0                 ; lpstrCustomFilter, nMaxCustFilter
                dd 0                    ; nFilterIndex
ofn_file:       dd 0
                dd 260                  ; nMaxFile
                dd 0, 0                 ; lpstrFileTitle, nMaxFileTitle
                dd 0                    ; lpstrInitialDir
                dd 0                    ; lpstrTitle
ofn_flags:      dd OFN_HIDEREADONLY
ofn_file_offset: dw 0FFFFh
ofn_file_extension: dw 0FFFFh
ofn_def_ext:    dd 0
                dd 0                    ; lCustData
                dd 0                    ; lpfnHook
                dd 0                    ; lpTemplateName
guard:          dw 0C3C3h
file_buffer:    times 260 db 0
seg2_end:

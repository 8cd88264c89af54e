; A 16-bit program that formats text through USER.EXE's wsprintf (the
; caller-pops _WSPRINTF) and wvsprintf: each conversion the formatter knows,
; with widths, precisions, flags and far string pointers. Each text goes out
; as "label=text" and the counts as "label=hex" (report16.inc); the program
; ends with exit code 0.
%define NE_SHIFT 4
%include "app16.inc"

DOS3CALL        equ 102
_WSPRINTF       equ 420
WVSPRINTF       equ 421

; FORMAT 'label', format, argument bytes: _WSPRINTF(buffer, format, ...)
; with the arguments the caller pushed before, which it removes itself with
; the two far pointers; then "label=text". AX keeps the count, DX its high
; word in v_dx.
%macro FORMAT 3
    PUSH_FAR %2
    PUSH_FAR buffer
    UCALL _WSPRINTF
    add sp, 8 + %3
    mov V(v_count), ax
    mov V(v_dx), dx
    SHOW %1
    mov ax, V(v_count)
%endmacro

; SHOW 'label': "label=" and the buffer's text up to its NUL, a line end.
%macro SHOW 1
    REPORT_TEXT %1, buffer
%endmacro

    APP16_BEGIN
    APP16_NAMES 'USER16F'

seg1:
start:
    mov V(value_string + 2), ds
    ; Words, signed and unsigned, and the count of characters.
    push word 0FFFFh
    push word 1
    FORMAT 'signed', f_signed, 4
    REPORT 'signed_count'
    mov ax, V(v_dx)
    REPORT 'signed_dx'
    push word 0FFFFh
    FORMAT 'unsigned', f_unsigned, 2
    push word 0FFFDh
    FORMAT 'integer', f_integer, 2
    push word 0BEEFh
    push word 0BEEFh
    FORMAT 'hex', f_hex, 4
    ; Dwords with 'l': the low word pushed last lies lowest.
    push word 1234h
    push word 5678h
    FORMAT 'long_hex', f_long_hex, 4
    push word 0FFFEh                    ; -100000 = FFFE7960h
    push word 7960h
    FORMAT 'long_signed', f_long_signed, 4
    push word 0
    push word 0ABCDh
    FORMAT 'long_zero_fill', f_long_zero_fill, 4
    ; A far string: the offset word, then the selector above it.
    PUSH_FAR text_far
    FORMAT 'string', f_string, 4
    push word 'Z'
    FORMAT 'char', f_char, 2
    FORMAT 'percent', f_percent, 0
    ; Width, '-', '0', precision and '+' on integers.
    push word 42
    FORMAT 'width', f_width, 2
    REPORT 'width_count'
    push word 42
    FORMAT 'left', f_left, 2
    push word 0FFD6h                    ; -42
    FORMAT 'zero_fill', f_zero_fill, 2
    push word 7
    FORMAT 'precision', f_precision, 2
    push word 5
    FORMAT 'plus', f_plus, 2
    ; '*' takes the width from the list before the value.
    push word 9
    push word 4
    FORMAT 'star', f_star, 4
    ; Strings cut by a precision and filled to a width.
    PUSH_FAR text_abc
    FORMAT 'string_cut', f_string_cut, 4
    PUSH_FAR text_abc
    FORMAT 'string_width', f_string_width, 4
    PUSH_FAR text_abc
    FORMAT 'string_left', f_string_left, 4
    push word 'A'
    FORMAT 'char_width', f_char_width, 2

    ; wvsprintf: Pascal, the values behind a far pointer.
    PUSH_FAR buffer
    PUSH_FAR f_list
    PUSH_FAR value_list
    UCALL WVSPRINTF
    mov V(v_count), ax
    SHOW 'list'
    mov ax, V(v_count)
    REPORT 'list_count'

    mov ax, 4C00h
    KCALL DOS3CALL

    APP16_SEGMENT_SWITCH
v_count:            dw 0
v_dx:               dw 0
f_signed:           db '%d %d', 0
f_unsigned:         db '%u', 0
f_integer:          db '%i', 0
f_hex:              db '%x|%X', 0
f_long_hex:         db '%lx', 0
f_long_signed:      db '%ld', 0
f_long_zero_fill:   db '%08lX', 0
f_string:           db '<%s>', 0
f_char:             db '%c', 0
f_percent:          db '100%%', 0
f_width:            db '[%5d]', 0
f_left:             db '[%-5d]', 0
f_zero_fill:        db '[%05d]', 0
f_precision:        db '[%.3d]', 0
f_plus:             db '[%+d]', 0
f_star:             db '[%*d]', 0
f_string_cut:       db '[%.2s]', 0
f_string_width:     db '[%5s]', 0
f_string_left:      db '[%-5s]', 0
f_char_width:       db '[%3c]', 0
f_list:             db '%d-%s-%u', 0
text_far:           db 'far text', 0
text_abc:           db 'abc', 0
value_list:         dw 7
value_string:       dw text_abc - DATA, 0   ; its selector filled at start
                    dw 0FFFFh
buffer:             times 128 db 0
seg2_end:

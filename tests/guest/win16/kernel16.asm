; A 16-bit program that walks KERNEL.EXE's edge cases and reports each
; result as "label=hex" (report16.inc): global blocks on selector runs (a
; huge block, lock counts, a moving reallocation, a zero-byte block, a double
; free), local heaps, LSTRLEN, an RCDATA resource, profiles, DOS3CALL's files,
; folder and drive. It ends with exit code 3.
%define NE_SHIFT 4
%define NE_RES_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
%include "report16.inc"

%include "user16_calls.inc"

; AX := the carry flag.
%macro CARRY 0
    mov ax, 0
    adc ax, 0
%endmacro

GLOBALALLOC     equ 15
GLOBALREALLOC   equ 16
GLOBALFREE      equ 17
GLOBALLOCK      equ 18
GLOBALUNLOCK    equ 19
GLOBALSIZE      equ 20
LOCALINIT       equ 4
LOCALALLOC      equ 5
LOCALFREE       equ 7
GETMODULEHANDLE equ 47
GETMODULEFILENAME equ 49
OPENFILE        equ 74
FINDRESOURCE    equ 60
LOADRESOURCE    equ 61
LOCKRESOURCE    equ 62
LSTRLEN         equ 90
DOS3CALL        equ 102
GETPROFILEINT   equ 127
GETPROFILESTR   equ 128
WRITEPROFILESTR equ 129
GETWINFLAGS     equ 132
GETVERSION      equ 3
HMEMCPY         equ 348

    NE_BEGIN 0, 2, 100h, 800h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 4000h
    NE_RESOURCES
    NE_RESOURCE_SHIFT NE_RES_SHIFT
    NE_RESTYPE 800Ah, 1                         ; RT_RCDATA
    NE_RESOURCE res_data, res_data_end, 0, 8005h
    NE_RESOURCES_END
    db 0
    NE_RESIDENT_NAMES 'KERNEL16', 0
    NE_IMPORTS 'KERNEL'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    mov V(v_inst), di

    ; GLOBALALLOC(0, 70000)
    push word 0
    push word 1
    push word 1170h
    KCALL GLOBALALLOC
    mov V(v_s), ax
    mov ax, dx
    REPORT 'alloc_dx'
    push word V(v_s)
    KCALL GLOBALSIZE
    mov V(v_tmp), ax
    mov ax, dx
    REPORT 'size_high'
    mov ax, V(v_tmp)
    REPORT 'size_low'
    ; s + 8 addresses bytes 65,536 and up: a word written there is read back
    ; through s:FFFEh as one huge block
    mov ax, V(v_s)
    add ax, 8
    mov es, ax
    mov word [es:0], 0BEEFh
    PUSH_FAR buf
    push word V(v_s)
    push word 0FFFEh
    push word 0
    push word 4
    KCALL HMEMCPY
    mov ax, V(buf + 2)
    REPORT 'huge'

    ; 300 locks saturate at 255: 254 unlocks answer 1
    mov word V(v_count), 300
lock_loop:
    push word V(v_s)
    KCALL GLOBALLOCK
    dec word V(v_count)
    jnz lock_loop
unlock_loop:
    push word V(v_s)
    KCALL GLOBALUNLOCK
    add V(v_count), ax
    or ax, ax
    jnz unlock_loop
    mov ax, V(v_count)
    REPORT 'unlocks'

    ; 1,000 bytes grown to 200,000: a new run; the handle stays the key
    push word 0
    push word 0
    push word 1000
    KCALL GLOBALALLOC
    mov V(v_h), ax
    push ax
    push word 3
    push word 0D40h
    push word 0
    KCALL GLOBALREALLOC
    mov V(v_r), ax
    SAME_AS V(v_h)
    REPORT 'realloc_same'
    push word V(v_h)
    KCALL GLOBALLOCK
    mov ax, dx
    SAME_AS V(v_r)
    REPORT 'lock_moved'
    push word 0
    push word 0
    push word 16
    KCALL GLOBALALLOC
    mov V(v_n), ax
    SAME_AS V(v_h)
    REPORT 'new_is_handle'
    push word V(v_h)
    KCALL GLOBALSIZE
    REPORT 'moved_size_low'
    ; to 0 bytes
    push word V(v_n)
    push word 0
    push word 0
    push word 2
    KCALL GLOBALREALLOC
    SAME_AS V(v_n)
    REPORT 'realloc_zero'
    push word V(v_n)
    KCALL GLOBALSIZE
    REPORT 'zero_size'
    ; freed twice
    push word V(v_h)
    KCALL GLOBALFREE
    REPORT 'free_first'
    push word V(v_h)
    KCALL GLOBALFREE
    SAME_AS V(v_h)
    REPORT 'free_second'

    ; LOCALINIT(DS, 0, 1000h): the last 1000h bytes, [F000h, FFF0h)
    push ds
    push word 0
    push word 1000h
    KCALL LOCALINIT
    REPORT 'localinit'
    push word 0
    push word 10
    KCALL LOCALALLOC
    REPORT 'local_top'
    ; LOCALINIT(DS, 2, 100h): [10h, 100h), over bytes of FFh
    push ds
    push word 2
    push word 100h
    KCALL LOCALINIT
    push word 40h
    push word 10
    KCALL LOCALALLOC
    mov V(v_p), ax
    REPORT 'local_zero'
    mov bx, V(v_p)
    mov ax, [bx]
    or ax, [bx + 2]
    or ax, [bx + 4]
    or ax, [bx + 6]
    or ax, [bx + 8]
    REPORT 'zeroed'
    push word 0
    push word 10
    KCALL LOCALALLOC
    REPORT 'local_next'
    mov bx, V(v_s)
    push ds
    mov ds, bx
    push word 40h
    push word 10
    KCALL LOCALALLOC
    pop ds
    REPORT 'local_other'
    ; LOCALFREE where DS has no heap fails: the handle comes back
    mov bx, V(v_s)
    push ds
    mov ds, bx
    push word 1234h
    KCALL LOCALFREE
    pop ds
    REPORT 'localfree_noheap'
    push word V(v_p)
    KCALL LOCALFREE
    REPORT 'localfree'

    ; LSTRLEN of 0000:0007 ("#7") and of text with 81h, 8Dh, 8Fh, 90h, 9Dh
    push word 0
    push word 7
    KCALL LSTRLEN
    REPORT 'lstrlen_id'
    PUSH_FAR cp_text
    KCALL LSTRLEN
    REPORT 'lstrlen_cp'

    ; RCDATA 5 of this module
    push word V(v_inst)
    push word 0
    push word 5
    push word 0
    push word 10
    KCALL FINDRESOURCE
    mov V(v_tmp), ax
    push word V(v_inst)
    push word V(v_tmp)
    KCALL LOADRESOURCE
    push ax
    KCALL LOCKRESOURCE
    mov es, dx
    mov bx, ax
    mov ax, [es:bx]
    mov V(v_tmp), ax
    mov ax, [es:bx + 2]
    mov V(v_count), ax
    mov ax, V(v_tmp)
    REPORT 'resource'
    mov ax, V(v_count)
    REPORT 'resource_next'

    ; profiles
    PUSH_FAR s_section
    PUSH_FAR s_key
    PUSH_FAR s_value
    PUSH_FAR ini
    KCALL WRITEPROFILESTR
    REPORT 'profile_write'
    PUSH_FAR s_section
    PUSH_FAR s_key
    push word 7
    PUSH_FAR ini
    KCALL GETPROFILEINT
    REPORT 'profile_int'
    PUSH_FAR s_section
    PUSH_FAR missing
    PUSH_FAR fallback
    PUSH_FAR buf
    push word 32
    PUSH_FAR ini
    KCALL GETPROFILESTR
    REPORT 'profile_string'
    mov ax, V(buf)
    REPORT 'profile_text'

    ; module handle, flags, version
    push word 0
    push word V(v_inst)
    KCALL GETMODULEHANDLE
    SAME_AS V(v_inst)
    REPORT 'modulehandle'
    KCALL GETWINFLAGS
    REPORT 'winflags'
    KCALL GETVERSION
    REPORT 'getversion'

    ; DOS files in the current folder
    mov ah, 3Ch
    xor cx, cx
    mov dx, out_name - DATA
    KCALL DOS3CALL
    mov V(v_file), ax
    CARRY
    REPORT 'create_cf'
    mov ah, 40h
    mov bx, V(v_file)
    mov cx, 5
    mov dx, hello - DATA
    KCALL DOS3CALL
    REPORT 'written'
    mov ax, 4202h
    mov bx, V(v_file)
    xor cx, cx
    xor dx, dx
    KCALL DOS3CALL
    REPORT 'seek_end'
    mov ax, 4200h
    mov bx, V(v_file)
    xor cx, cx
    mov dx, 1
    KCALL DOS3CALL
    mov ah, 3Fh
    mov bx, V(v_file)
    mov cx, 4
    mov dx, buf - DATA
    KCALL DOS3CALL
    REPORT 'read'
    mov ax, V(buf)
    REPORT 'read_text'
    mov ah, 3Eh
    mov bx, V(v_file)
    KCALL DOS3CALL
    CARRY
    REPORT 'close_cf'
    mov ah, 3Fh
    mov bx, V(v_file)
    mov cx, 4
    mov dx, buf - DATA
    KCALL DOS3CALL
    mov V(v_tmp), ax
    CARRY
    REPORT 'bad_read_cf'
    mov ax, V(v_tmp)
    REPORT 'bad_read_ax'
    mov ax, 3D00h
    mov dx, missing_name - DATA
    KCALL DOS3CALL
    CARRY
    REPORT 'open_missing_cf'
    mov ax, 3D02h
    mov dx, new_name - DATA
    KCALL DOS3CALL
    mov V(v_file), ax
    CARRY
    REPORT 'open_create_cf'
    mov ah, 3Eh
    mov bx, V(v_file)
    KCALL DOS3CALL

    ; open for writing only (AL = 1): "hello" becomes "Jello"
    mov ax, 3D01h
    mov dx, out_name - DATA
    KCALL DOS3CALL
    mov V(v_file), ax
    CARRY
    REPORT 'open_write_cf'
    mov ah, 40h
    mov bx, V(v_file)
    mov cx, 1
    mov dx, letter_j - DATA
    KCALL DOS3CALL
    REPORT 'written_j'
    mov ah, 3Eh
    mov bx, V(v_file)
    KCALL DOS3CALL
    ; OPENFILE(OUT.TXT, buffer, OF_READ): its handle serves DOS3CALL
    PUSH_FAR out_name
    PUSH_FAR ofstruct
    push word 0
    KCALL OPENFILE
    mov V(v_file), ax
    mov ah, 3Fh
    mov bx, V(v_file)
    mov cx, 1
    mov dx, buf - DATA
    KCALL DOS3CALL
    mov al, V(buf)
    xor ah, ah
    REPORT 'openfile_read'
    mov ah, 3Eh
    mov bx, V(v_file)
    KCALL DOS3CALL
    ; the program's file name
    push word V(v_inst)
    PUSH_FAR buf
    push word 64
    KCALL GETMODULEFILENAME
    REPORT 'filename_length'
    ; every interrupt vector reads as a stub that answers 0
    mov ax, 3521h
    KCALL DOS3CALL
    mov V(v_far), bx
    mov V(v_far + 2), es
    mov ax, 1234h
    call far [v_far - DATA]
    REPORT 'intstub'

    ; folder and drive
    mov ah, 47h
    xor dl, dl
    mov si, buf - DATA
    KCALL DOS3CALL
    mov al, V(buf)
    xor ah, ah
    REPORT 'cwd'
    mov ah, 47h
    mov dl, 4
    mov si, buf - DATA
    KCALL DOS3CALL
    mov al, V(buf)
    xor ah, ah
    REPORT 'cwd_d'
    mov ah, 19h
    KCALL DOS3CALL
    xor ah, ah
    REPORT 'drive'

    mov ax, 4C03h
    KCALL DOS3CALL

    REPORT_CODE
seg1_end:
    NE_CALL_RELOCATIONS seg1

    NE_ALIGN
seg2:
    times 100h db 0FFh                          ; the small local heap's bytes
    REPORT_DATA
v_inst:         dw 0
v_s:            dw 0
v_h:            dw 0
v_r:            dw 0
v_n:            dw 0
v_p:            dw 0
v_tmp:          dw 0
v_count:        dw 0
v_file:         dw 0
v_far:          dd 0
ofstruct:       times 136 db 0
letter_j:       db 'J'
buf:            times 64 db 0
cp_text:        db 'a', 81h, 8Dh, 8Fh, 90h, 9Dh, 'b', 0
s_section:        db 'Game', 0
s_key:          db 'Level', 0
s_value:        db '12', 0
missing:        db 'Missing', 0
fallback:       db 'none', 0
ini:            db 'TEST.INI', 0
out_name:       db 'OUT.TXT', 0
hello:          db 'hello'
missing_name:   db 'MISSING.TXT', 0
new_name:       db 'NEW.TXT', 0
seg2_end:

    NE_RES_ALIGN
res_data:
    db 'RCDATA!'
res_data_end:

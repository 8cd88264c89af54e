; 32-bit guest code for the dispatcher and host-to-guest call tests: a flat
; binary loaded at 401000h inside the test program's image. The test writes
; stub addresses into the import slots at 402000h, starts at one of the
; entries listed first and runs until EIP reaches `done`; the code leaves what
; it saw in the record slots at 402100h.
bits 32
org 0x401000

%define import(n) dword [0x402000 + 4 * (n)]
%define record(n) dword [0x402100 + 4 * (n)]

entries:
    dd call_three        ; 0: import 0 with the arguments 1, 2, 3
    dd nested            ; 1: import 1 calls `callback`, which calls import 2
    dd stdcall_proc_call ; 2: import 3 calls `stdcall_proc`
    dd cdecl_proc_call   ; 3: import 3 calls `cdecl_proc`
    dd return_stub_jump  ; 4: jumps to the address in import slot 4
    dd yield_call        ; 5: import 5 (a handler that yields)
    dd done              ; 6: where every entry ends

call_three:
    mov record(0), esp
    push 3
    push 2
    push 1
    call import(0)
    mov record(1), eax
    mov record(2), esp
    jmp done

nested:
    push callback
    call import(1)
    mov record(0), eax
    jmp done

; stdcall (value): import 2 (value) + 100
callback:
    push dword [esp + 4]
    call import(2)
    add eax, 100
    ret 4

stdcall_proc_call:
    mov record(1), esp
    push stdcall_proc
    call import(3)
    mov record(0), eax
    mov record(2), esp
    jmp done

cdecl_proc_call:
    mov record(1), esp
    push cdecl_proc
    call import(3)
    mov record(0), eax
    mov record(2), esp
    jmp done

; A window procedure: stdcall (hwnd, message, wparam, lparam). Records its
; stack pointer, return address, first and last argument.
stdcall_proc:
    mov record(4), esp
    mov eax, [esp]
    mov record(5), eax
    mov eax, [esp + 4]
    mov record(6), eax
    mov eax, [esp + 16]
    mov record(7), eax
    mov eax, 0x600D
    ret 16

; The same as a C function: the caller would remove the arguments.
cdecl_proc:
    mov record(4), esp
    mov eax, 0xCDEC
    ret

return_stub_jump:
    jmp import(4)

yield_call:
    call import(5)
    mov record(0), eax
    jmp done

done:
    jmp done

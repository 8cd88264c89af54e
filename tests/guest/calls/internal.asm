; 32-bit guest code of the internal module tests: a flat binary loaded at
; 401000h inside the test program's image. The test writes addresses into the
; import slots at 402000h, starts at one of the entries listed first and runs
; until EIP reaches `done`; the code leaves what it saw in the record slots at
; 402100h, and the logged compare function its pairs at 402200h.
bits 32
org 0x401000

%define import(n) dword [0x402000 + 4 * (n)]
%define record(n) dword [0x402100 + 4 * (n)]
%define compare_log 0x402200

; Import slots.
%define qsort 0
%define sort_base 1
%define sort_count 2
%define sort_width 3
%define quiet 5
%define service 6

; Record slots.
%define compares 1
%define lowest_esp 3
%define esp_before 4
%define sort_result 5
%define kept_ebx 6
%define kept_esi 7
%define kept_edi 8
%define kept_ebp 9
%define esp_after 10
%define routine_parameter 11
%define program_entry_calls 12
%define timer_calls 13
%define timer_id 14
%define timer_user 15
%define timer_message 16

entries:
    dd sort_logged       ; 0: qsort (base, count, width) of import 1-3 with the logged compare
    dd sort_plain        ; 1: the same with the plain compare
    dd routine           ; 2: a thread routine, stdcall (p) -> 2p + 1
    dd program_entry     ; 3: the program's entry point, if anyone called it
    dd routine_quiet     ; 4: a thread routine that calls import 5 (notify.dll's quiet)
    dd call_service      ; 5: calls import 6 without arguments
    dd done              ; 6: where every entry ends
    dd timer_proc        ; 7: a multimedia timer procedure

sort_logged:
    mov eax, compare_logged
    jmp sort
sort_plain:
    mov eax, compare_plain
; qsort (base, count, width, compare) with recognisable values in the
; registers the routine must keep.
sort:
    mov record(esp_before), esp
    mov record(lowest_esp), esp
    push ebp
    mov ebx, 0x11111111
    mov esi, 0x22222222
    mov edi, 0x33333333
    mov ebp, 0x44444444
    push eax
    push import(sort_width)
    push import(sort_count)
    push import(sort_base)
    call import(qsort)
    add esp, 16
    mov record(sort_result), eax
    mov record(kept_ebx), ebx
    mov record(kept_esi), esi
    mov record(kept_edi), edi
    mov record(kept_ebp), ebp
    pop ebp
    mov record(esp_after), esp
    jmp done

; cdecl (a, b): logs the pair of values (*a, *b), then compares as
; compare_plain does.
compare_logged:
    mov ecx, record(compares)
    mov eax, [esp + 4]
    mov eax, [eax]
    mov [compare_log + 8 * ecx], eax
    mov eax, [esp + 8]
    mov eax, [eax]
    mov [compare_log + 8 * ecx + 4], eax
; cdecl (a, b): -1, 0 or 1 as the signed dwords *a and *b compare; counts
; the calls, notes the lowest ESP and leaves ECX and EDX changed.
compare_plain:
    inc record(compares)
    cmp esp, record(lowest_esp)
    jae .compare
    mov record(lowest_esp), esp
.compare:
    mov eax, [esp + 4]
    mov ecx, [eax]
    mov eax, [esp + 8]
    mov edx, [eax]
    xor eax, eax
    cmp ecx, edx
    je .out
    mov eax, 1
    jg .out
    mov eax, -1
.out:
    mov ecx, 0xDEADBEEF
    mov edx, ecx
    ret

; stdcall (p) -> 2p + 1
routine:
    mov eax, [esp + 4]
    mov record(routine_parameter), eax
    lea eax, [eax * 2 + 1]
    ret 4

; stdcall (p): notify.dll's quiet (cdecl, no arguments); its result.
routine_quiet:
    call import(quiet)
    ret 4

; DllMain-shaped: (instance, reason, reserved) -> 1
program_entry:
    inc record(program_entry_calls)
    mov eax, 1
    ret 12

call_service:
    call import(service)
    jmp done

; TimeProc (id, message, user, 0, 0), stdcall.
timer_proc:
    inc record(timer_calls)
    mov eax, [esp + 4]
    mov record(timer_id), eax
    mov eax, [esp + 8]
    mov record(timer_message), eax
    mov eax, [esp + 12]
    mov record(timer_user), eax
    ret 20

done:
    jmp done

; 32-bit guest code of the thread tests: a flat binary loaded at 500000h. The
; first thread uses thread-local storage, starts a second thread suspended,
; resumes it, waits for it without a time limit and reads its exit code; the
; second thread reads its own TLS slot and id and returns its parameter. The
; test writes stub addresses into the import slots at 501000h; the code
; leaves what it saw in the record slots at 501100h and ends in `done`.
bits 32
org 0x500000

%define import(n) dword [0x501000 + 4 * (n)]
%define record(n) dword [0x501100 + 4 * (n)]
%define thread_id_out 0x501200
%define exit_code_out 0x501204

; Import slots.
%define TlsAlloc 0
%define TlsSetValue 1
%define TlsGetValue 2
%define GetCurrentThreadId 3
%define CreateThread 4
%define ResumeThread 5
%define WaitForSingleObject 6
%define GetExitCodeThread 7
%define ExitThread 8
%define Sleep 9

entries:
    dd main              ; 0: the first thread
    dd thread_start      ; 1: where every new thread starts
    dd done              ; 2: where the first thread ends

main:
    call import(TlsAlloc)
    mov record(0), eax
    push 0x1234
    push eax
    call import(TlsSetValue)
    push dword record(0)
    call import(TlsGetValue)
    mov record(1), eax
    call import(GetCurrentThreadId)
    mov record(2), eax
    push thread_id_out
    push 4                      ; CREATE_SUSPENDED
    push 5                      ; the parameter
    push routine
    push 0                      ; the default stack
    push 0
    call import(CreateThread)
    mov record(3), eax
    push eax
    call import(ResumeThread)
    mov record(4), eax
    push -1                     ; INFINITE
    push dword record(3)
    call import(WaitForSingleObject)
    mov record(5), eax
    push exit_code_out
    push dword record(3)
    call import(GetExitCodeThread)
    mov record(6), eax
    push 0
    call import(Sleep)
    mov record(7), eax
    mov record(8), 1
done:
    jmp done

; stdcall (parameter): returns the parameter, its exit code.
routine:
    push dword record(0)
    call import(TlsGetValue)
    mov record(9), eax
    call import(GetCurrentThreadId)
    mov record(10), eax
    mov eax, [esp + 4]
    ret 4

; EAX the parameter, EBX the start routine.
thread_start:
    push eax
    call ebx
    push eax
    call import(ExitThread)
    int3

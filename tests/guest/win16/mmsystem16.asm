; A 16-bit multimedia program: it asks for the wave device's count and
; capabilities, opens it with a function callback of its own, writes one
; 20 ms buffer and waits (on TIMEGETTIME) for WOM_DONE, whose header far
; pointer it keeps; it walks TONE.WAV chunk by chunk with MMIOOPEN,
; MMIODESCEND, MMIOREAD and MMIOASCEND, plays SONG.MID through MCI command
; strings and asks sndPlaySound for a sound and for silence. Each result
; goes out as "label=hex" (report16.inc); the program ends with exit code 0.
%define NE_SHIFT 4
%include "ne.inc"

%define CODE seg1
%define DATA seg2
KERNEL_REF equ 1
MMSYSTEM_REF equ 2
%include "report16.inc"

%include "user16_calls.inc"

%macro MCALL 1
    NE_CALL_ORD MMSYSTEM_REF, %1
%endmacro
; MCISENDSTRING(command, return buffer, 16, 0).
%macro MCI 1
    PUSH_FAR %1
    PUSH_FAR mci_return
    push word 16
    push word 0
    MCALL MCISENDSTRING
%endmacro

DOS3CALL        equ 102
SNDPLAYSOUND    equ 2
WAVEOUTGETNUMDEVS equ 401
WAVEOUTGETDEVCAPS equ 402
WAVEOUTOPEN     equ 404
WAVEOUTCLOSE    equ 405
WAVEOUTPREPAREHEADER equ 406
WAVEOUTUNPREPAREHEADER equ 407
WAVEOUTWRITE    equ 408
WAVEOUTGETPOSITION equ 412
TIMEGETTIME     equ 607
MCISENDSTRING   equ 702
MMIOOPEN        equ 1210
MMIOCLOSE       equ 1211
MMIOREAD        equ 1212
MMIODESCEND     equ 1223
MMIOASCEND      equ 1224

WOM_OPEN        equ 03BBh
WOM_CLOSE       equ 03BCh
WOM_DONE        equ 03BDh
CALLBACK_FUNCTION_HIGH equ 0003h
MMIO_FINDCHUNK  equ 10h
MMIO_FINDRIFF   equ 20h
BUFFER_BYTES    equ 441                         ; 20 ms at 22,050 Hz, 8-bit mono

    NE_BEGIN 0, 2, 400h, 2000h, 1, start - seg1
    NE_SEGMENT seg1, seg1_end, NE_CODE | NE_RELOCS, 0
    NE_SEGMENT seg2, seg2_end, NE_DATA, 400h
    NE_RESIDENT_NAMES 'MMSYS16', 0
    NE_IMPORTS 'KERNEL', 'MMSYSTEM'
    NE_NONRESIDENT_NAMES

    NE_ALIGN
seg1:
start:
    mov V(header + 2), ds
    ; --- The device and its capabilities ---
    MCALL WAVEOUTGETNUMDEVS
    REPORT 'numdevs'
    push word 0
    PUSH_FAR caps
    push word 48
    MCALL WAVEOUTGETDEVCAPS
    REPORT 'caps'
    mov ax, V(caps)
    REPORT 'caps_mid'
    mov ax, V(caps + 4)
    REPORT 'caps_version'
    mov al, V(caps + 6)
    xor ah, ah
    REPORT 'caps_name'
    mov ax, V(caps + 38)
    REPORT 'caps_formats'
    mov ax, V(caps + 42)
    REPORT 'caps_channels'
    mov ax, V(caps + 44)
    REPORT 'caps_support'
    mov ax, V(caps + 48)
    REPORT 'caps_guard'

    ; --- The 16-bit wave mapper is no device ---
    PUSH_FAR hwo
    push word 0FFFFh
    PUSH_FAR format
    push word 0
    push word 0
    push word 0
    push word 0
    push word 0
    push word 0
    MCALL WAVEOUTOPEN
    REPORT 'open_mapper'

    ; --- Open with a function callback; dwInstance carries DS ---
    PUSH_FAR hwo
    push word 0
    PUSH_FAR format
    PUSH_PROC wave_callback
    push word 1234h
    push ds
    push word CALLBACK_FUNCTION_HIGH
    push word 0
    MCALL WAVEOUTOPEN
    REPORT 'open'
    mov ax, V(hwo + 2)
    REPORT 'hwo_guard'
    mov ax, V(v_opens)
    REPORT 'open_calls'
    mov ax, V(v_open_hwo)
    SAME_AS V(hwo)
    REPORT 'open_hwo'

    ; --- One buffer through far pointers ---
    mov cx, BUFFER_BYTES
    mov di, samples - DATA
fill:
    mov byte [di], 80h
    inc di
    loop fill
    push word V(hwo)
    PUSH_FAR header
    push word 32
    MCALL WAVEOUTPREPAREHEADER
    REPORT 'prepare'
    push word V(hwo)
    PUSH_FAR header
    push word 32
    MCALL WAVEOUTWRITE
    REPORT 'write'

    ; Wait up to 3 s for WOM_DONE.
    MCALL TIMEGETTIME
    mov V(v_start), ax
wait_done:
    cmp word V(v_done), 0
    jne waited
    MCALL TIMEGETTIME
    sub ax, V(v_start)
    cmp ax, 3000
    jb wait_done
waited:
    MCALL TIMEGETTIME
    sub ax, V(v_start)
    mov V(v_elapsed), ax
    mov ax, V(v_done)
    REPORT 'done_calls'
    mov ax, V(v_done_offset)
    REPORT 'done_offset'
    mov ax, V(v_done_selector)
    mov bx, ds
    SAME_AS bx
    REPORT 'done_selector_is_ds'
    mov ax, V(v_done_instance)
    REPORT 'done_instance_high'
    mov ax, V(header + 16)
    REPORT 'header_flags'
    ; 20 ms of sound take at least 20 ms.
    mov ax, V(v_elapsed)
    cmp ax, 20
    mov ax, 0
    jb ._too_soon
    inc ax
._too_soon:
    REPORT 'time_passed'

    ; The 16-bit MMTIME: wType word, the count at offset 2.
    mov word V(mmtime), 4
    push word V(hwo)
    PUSH_FAR mmtime
    push word 6
    MCALL WAVEOUTGETPOSITION
    REPORT 'position'
    mov ax, V(mmtime)
    REPORT 'position_type'
    mov ax, V(mmtime + 2)
    REPORT 'position_bytes'

    push word V(hwo)
    PUSH_FAR header
    push word 32
    MCALL WAVEOUTUNPREPAREHEADER
    REPORT 'unprepare'
    push word V(hwo)
    MCALL WAVEOUTCLOSE
    REPORT 'close'
    mov ax, V(v_closes)
    REPORT 'close_calls'
    push word V(hwo)
    MCALL WAVEOUTCLOSE
    REPORT 'close_again'

    ; --- TONE.WAV chunk by chunk ---
    PUSH_FAR missing_name
    push word 0
    push word 0
    push word 1
    push word 0
    MCALL MMIOOPEN
    mov V(v_high), dx
    REPORT 'mmio_missing_ax'
    mov ax, V(v_high)
    REPORT 'mmio_missing_dx'
    PUSH_FAR tone_name
    push word 0
    push word 0
    push word 1
    push word 0
    MCALL MMIOOPEN
    mov V(v_mmio), ax
    cmp ax, 0
    mov ax, 0
    je .no_file
    inc ax
.no_file:
    REPORT 'mmio_open'

    mov word V(riff + 8), 'WA'
    mov word V(riff + 10), 'VE'
    push word V(v_mmio)
    PUSH_FAR riff
    push word 0
    push word 0
    push word MMIO_FINDRIFF
    MCALL MMIODESCEND
    REPORT 'riff'
    mov ax, V(riff + 4)
    REPORT 'riff_size'
    mov ax, V(riff + 12)
    REPORT 'riff_offset'

    mov word V(chunk), 'fm'
    mov word V(chunk + 2), 't '
    push word V(v_mmio)
    PUSH_FAR chunk
    PUSH_FAR riff
    push word MMIO_FINDCHUNK
    MCALL MMIODESCEND
    REPORT 'fmt'
    mov ax, V(chunk + 4)
    REPORT 'fmt_size'
    push word V(v_mmio)
    PUSH_FAR wav_format
    push word 0
    push word 16
    MCALL MMIOREAD
    REPORT 'fmt_read'
    mov ax, V(wav_format + 4)
    REPORT 'fmt_rate'
    mov ax, V(wav_format + 14)
    REPORT 'fmt_bits'
    push word V(v_mmio)
    PUSH_FAR chunk
    push word 0
    MCALL MMIOASCEND
    REPORT 'fmt_ascend'

    mov word V(chunk), 'da'
    mov word V(chunk + 2), 'ta'
    push word V(v_mmio)
    PUSH_FAR chunk
    PUSH_FAR riff
    push word MMIO_FINDCHUNK
    MCALL MMIODESCEND
    REPORT 'data'
    mov ax, V(chunk + 4)
    REPORT 'data_size'
    mov ax, V(chunk + 12)
    REPORT 'data_offset'
    push word V(v_mmio)
    PUSH_FAR wav_data
    push word 0
    push word 100
    MCALL MMIOREAD
    REPORT 'data_read'
    mov ax, V(wav_data)
    REPORT 'data_first'
    push word V(v_mmio)
    push word 0
    MCALL MMIOCLOSE
    REPORT 'mmio_close'

    ; --- MIDI through MCI; the return buffer is never written ---
    MCI mci_open
    REPORT 'mci_open'
    MCI mci_play
    REPORT 'mci_play'
    MCI mci_close
    REPORT 'mci_close'
    MCI mci_close
    REPORT 'mci_close_again'
    mov ax, V(mci_return)
    REPORT 'mci_return'

    ; --- sndPlaySound ---
    PUSH_FAR tone_name
    push word 0
    MCALL SNDPLAYSOUND
    REPORT 'snd_named'
    push word 0
    push word 0
    push word 0
    MCALL SNDPLAYSOUND
    REPORT 'snd_stop'

    mov ax, 4C00h
    KCALL DOS3CALL

; The wave callback (hwo, msg, dwInstance, dwParam1, dwParam2), Pascal
; order: the last word pushed lies lowest. dwInstance's low word is the data
; segment, which may not be SS on the thread that calls back.
wave_callback:
    push bp
    mov bp, sp
    push ds
    mov ax, [bp + 14]
    mov ds, ax
    mov ax, [bp + 18]
    cmp ax, WOM_OPEN
    jne .not_open
    inc word V(v_opens)
    mov ax, [bp + 20]
    mov V(v_open_hwo), ax
    jmp .leave
.not_open:
    cmp ax, WOM_DONE
    jne .not_done
    mov ax, [bp + 10]
    mov V(v_done_offset), ax
    mov ax, [bp + 12]
    mov V(v_done_selector), ax
    mov ax, [bp + 16]
    mov V(v_done_instance), ax
    inc word V(v_done)
    jmp .leave
.not_done:
    cmp ax, WOM_CLOSE
    jne .leave
    inc word V(v_closes)
.leave:
    pop ds
    pop bp
    retf 16

    REPORT_CODE
seg1_end:
    NE_CALL_RELOCATIONS seg1

    NE_ALIGN
seg2:
    REPORT_DATA
    times 40h - ($ - seg2) db 0
; WAVEHDR at offset 40h: lpData far (its selector filled in at start), the
; length, then zeros.
header:         dw samples - DATA, 0
                dd BUFFER_BYTES
                times 24 db 0
; PCMWAVEFORMAT: PCM, mono, 22,050 Hz, 22,050 bytes/s, 1-byte blocks, 8 bits.
format:         dw 1, 1
                dd 22050, 22050
                dw 1, 8
caps:           times 48 db 0
                dw 0A5A5h
hwo:            dw 0, 0A5A5h
mmtime:         times 6 db 0
riff:           times 20 db 0
chunk:          times 20 db 0
wav_format:     times 16 db 0
wav_data:       times 16 db 0
mci_return:     times 16 db 0A5h
v_opens:        dw 0
v_open_hwo:     dw 0
v_done:         dw 0
v_done_offset:  dw 0
v_done_selector: dw 0
v_done_instance: dw 0
v_closes:       dw 0
v_start:        dw 0
v_elapsed:      dw 0
v_mmio:         dw 0
v_high:         dw 0
tone_name:      db 'TONE.WAV', 0
missing_name:   db 'NONE.WAV', 0
mci_open:       db 'open SONG.MID type sequencer alias tune', 0
mci_play:       db 'play tune', 0
mci_close:      db 'close tune', 0
samples:        times BUFFER_BYTES db 0
seg2_end:

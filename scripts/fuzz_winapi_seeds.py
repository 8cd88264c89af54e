#!/usr/bin/env python3
"""Writes the seed inputs of the Windows API fuzzer (fuzz/fuzz_winapi.cpp)
into fuzz/corpus/winapi/: short call sequences in the form described in
fuzz/winapi_input.h, naming their rows by their index in the Win32 export
table (windows/core/exports/export_rows.txt, header rows counted), so that a
seed keeps its meaning while more rows gain handlers.

    scripts/fuzz_winapi_seeds.py [output folder]
"""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def win32_rows():
    """Row name -> index in the [win32] table (the first row of that name)."""
    index = {}
    n = 0
    section = None
    with open(os.path.join(ROOT, "windows/core/exports/export_rows.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                section = line
                continue
            if section != "[win32]":
                continue
            words = line.split()
            name = words[1] if words[0] == "header" else words[0]
            index.setdefault(name, n)
            n += 1
    return index


ROWS = win32_rows()


# Argument encodings (fuzz/winapi_input.h).
def scratch(offset):
    return bytes([0]) + struct.pack("<H", offset)


def small(v):
    return bytes([1, v])


def dword(v):
    return bytes([2]) + struct.pack("<I", v & 0xFFFFFFFF)


def result(slot):
    return bytes([3, slot])


def zero():
    return bytes([5])


def call(name, *arguments):
    return struct.pack("<H", ROWS[name]) + b"".join(arguments)


def seed(calls, scratch_bytes=b"", split=0):
    units = (len(scratch_bytes) + 15) // 16
    return bytes([split, units]) + scratch_bytes.ljust(units * 16, b"\0") + b"".join(calls)


def text_area(*texts):
    """Texts at 256-byte steps of the scratch area (the kind-7 pointers)."""
    out = b""
    for t in texts:
        out += t.ljust(256, b"\0")
    return out


SEEDS = {
    # Output through a handle another call gave: slot 0 is GetStdHandle's.
    "hello": seed([
        call("GetStdHandle", dword(-11)),
        call("WriteFile", result(0), scratch(0), small(12), scratch(0x100), zero()),
    ], text_area(b"seed: hello\n")),
    "command_line": seed([
        call("GetCommandLineA"),
        call("GetCommandLineW"),
        call("GetStdHandle", dword(-12)),
        call("WriteFile", result(2), result(0), small(9), scratch(0x100), zero()),
    ]),
    # A private heap's churn.
    "heap": seed([
        call("HeapCreate", zero(), dword(0x1000), zero()),
        call("HeapAlloc", result(0), small(8), small(100)),
        call("HeapReAlloc", result(0), zero(), result(1), dword(5000)),
        call("HeapFree", result(0), zero(), result(2)),
        call("HeapFree", result(0), zero(), result(2)),
        call("GetProcessHeap"),
        call("HeapAlloc", result(5), zero(), dword(0x7FFFFFF8)),
        call("HeapDestroy", result(0)),
    ]),
    # An event the second thread sets while the first waits on it.
    "event_across_threads": seed([
        call("CreateEventA", zero(), small(1), zero(), zero()),
        call("WaitForSingleObject", result(0), dword(5000)),
        call("CloseHandle", result(0)),
        call("SetEvent", result(0)),
    ], split=3),
    "mutex_and_section": seed([
        call("CreateMutexA", zero(), small(1), scratch(0)),
        call("WaitForSingleObject", result(0), zero()),
        call("ReleaseMutex", result(0)),
        call("ReleaseMutex", result(0)),
        call("InitializeCriticalSection", scratch(0x200)),
        call("EnterCriticalSection", scratch(0x200)),
        call("LeaveCriticalSection", scratch(0x200)),
        call("DeleteCriticalSection", scratch(0x200)),
        call("CloseHandle", result(0)),
        call("CloseHandle", result(0)),
    ], text_area(b"seed mutex")),
    "thread_local": seed([
        call("TlsAlloc"),
        call("TlsSetValue", result(0), small(5)),
        call("TlsGetValue", result(0)),
        call("TlsFree", result(0)),
        call("GetCurrentThreadId"),
        call("Sleep", small(1)),
    ]),
    # String writers with buffers too short.
    "short_buffers": seed([
        call("GetModuleFileNameA", zero(), scratch(0x300), small(3)),
        call("GetCurrentDirectoryA", small(2), scratch(0x300)),
        call("GetEnvironmentVariableA", scratch(0), scratch(0x300), small(1)),
        call("GetFullPathNameA", scratch(0x100), small(4), scratch(0x300), scratch(0x3F0)),
        call("lstrcpynA", scratch(0x300), scratch(0x100), small(3)),
        call("MultiByteToWideChar", zero(), zero(), scratch(0x100), dword(-1), scratch(0x300), small(2)),
        call("WideCharToMultiByte", zero(), zero(), scratch(0x300), dword(-1), scratch(0x380), small(1),
             zero(), zero()),
        call("GetSystemDirectoryA", scratch(0x300), small(1)),
    ], text_area(b"PATH", b"C:\\GAME\\..\\SAVE.DAT")),
    # Structured exceptions: a filter, then a call that faults in the host's
    # reading of a guest pointer.
    "exceptions": seed([
        call("SetUnhandledExceptionFilter", zero()),
        call("SetLastError", small(5)),
        call("GetLastError"),
        call("RaiseException", dword(0xE0000001), zero(), zero(), zero()),
    ]),
    "message_box": seed([
        call("MessageBoxA", zero(), scratch(0), scratch(0x100), zero()),
    ], text_area(b"seed text", b"seed caption")),
    "files": seed([
        call("CreateFileA", scratch(0), dword(0xC0000000), zero(), zero(), small(2), small(0x80), zero()),
        call("WriteFile", result(0), scratch(0x100), small(10), scratch(0x300), zero()),
        call("SetFilePointer", result(0), zero(), zero(), zero()),
        call("ReadFile", result(0), scratch(0x300), small(100), scratch(0x3F0), zero()),
        call("GetFileSize", result(0), zero()),
        call("CloseHandle", result(0)),
        call("CopyFileA", scratch(0), scratch(0x200), zero()),
        call("DeleteFileA", scratch(0)),
        call("FindFirstFileA", scratch(0x200), scratch(0x400)),
    ], text_area(b"C:\\SEED.TXT", b"seed data\n", b"C:\\*.*")),
    "memory": seed([
        call("VirtualAlloc", zero(), dword(0x10000), dword(0x2000), small(4)),
        call("VirtualAlloc", result(0), dword(0x1000), dword(0x1000), small(4)),
        call("VirtualQuery", result(0), scratch(0x100), small(28)),
        call("VirtualFree", result(0), zero(), dword(0x8000)),
        call("GlobalAlloc", small(0x40), small(100)),
        call("GlobalFree", result(4)),
        call("GlobalFree", result(4)),
        call("LocalAlloc", zero(), small(10)),
    ]),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "fuzz/corpus/winapi")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

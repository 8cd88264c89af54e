#!/usr/bin/env bash
# Writes the seed corpus of the guest fuzzer (fuzz/fuzz_guest.cpp) into
# fuzz/corpus/guest/: the repository's guest test programs and the seeds in
# fuzz/guest_seeds/, assembled with nasm, as program inputs (a leading 00h),
# and a few lists of service calls (a leading 01h).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/fuzz/corpus/guest"
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for src in "$root"/tests/machine/guest/*.asm "$root"/fuzz/guest_seeds/*.asm; do
    name=$(basename "$src" .asm)
    [ "$name" = rom ] && continue # a ROM image, larger than a program input
    nasm -f bin -i "$(dirname "$src")/" -o "$scratch/$name.bin" "$src"
    { printf '\0'; cat "$scratch/$name.bin"; } > "$out/program_$name"
done

# Service calls: interrupt index (10h 16h 1Ah 21h 2Fh 33h 67h), segment
# byte, then AX BX CX DX SI DI. The buffer sits at offset 8000h.
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
I10, I16, I1A, I21, I2F, I33, I67 = range(7)
def calls(name, buffer, records):
    data = bytes([1, len(buffer)]) + buffer
    for r in records:
        interrupt, segment, regs = r[0], r[1], list(r[2:]) + [0] * (6 - len(r[2:]))
        data += bytes([interrupt, segment]) + struct.pack("<6H", *regs)
    open(f"{out}/calls_{name}", "wb").write(data)
B = 0x8000
# Console and strings.
calls("console", b"hi$\x10\x00" + b"\0" * 16,
      [(I21, 0, 0x0200 | 0x41, 0, 0, 0x41), (I21, 0, 0x0900, 0, 0, B), (I21, 0, 0x0B00),
       (I21, 0, 0x0600, 0, 0, 0xFF), (I21, 0, 0x3000), (I21, 0, 0x2A00), (I21, 0, 0x2C00),
       (I21, 0, 0x1900), (I21, 0, 0x4700, 0, 0, 0, B), (I21, 0, 0x3300), (I21, 0, 0x3306)])
# Memory: shrink, allocate, resize, free.
calls("memory", b"",
      [(I21, 0, 0x4A00, 0x0900), (I21, 0, 0x4800, 0xFFFF), (I21, 0, 0x4800, 0x0100),
       (I21, 0x85, 0x4A00, 0x0200), (I21, 0x85, 0x4900),
       (I21, 0, 0x4800, 0x10), (I21, 0, 0x5100), (I21, 0, 0x6200)])
# Exec of C:\A.COM (this very program) with a parameter block at 8010h.
name = b"C:\\A.COM\0"
# The tail pointer's segment is left 0: the tail is read at 0000:8020h.
params = struct.pack("<HHHII", 0, B + 0x20, 0, 0, 0)
buffer = name + b"\0" * (0x10 - len(name)) + params + b"\0" * (0x20 - 0x10 - len(params)) + b"\x00\x0d"
calls("exec", buffer, [(I21, 0, 0x4A00, 0x1000), (I21, 0, 0x4B00, B + 0x10, 0, B), (I21, 0, 0x4D00)])
# Files: create, write, seek, read, close, delete.
fname = b"C:\\F.TXT\0"
buffer = fname + b"\0" * (0x10 - len(fname)) + b"data"
calls("files", buffer,
      [(I21, 0, 0x3C00, 0, 0, B), (I21, 0, 0x4000, 5, 4, B + 0x10), (I21, 0, 0x4200, 5, 0, 0),
       (I21, 0, 0x3F00, 5, 4, B + 0x20), (I21, 0, 0x3E00, 5), (I21, 0, 0x3D02, 0, 0, B),
       (I21, 0, 0x4100, 0, 0, B), (I21, 0, 0x4300, 0, 0, B), (I21, 0, 0x4E00, 0, 0, B)])
# Video BIOS: mode sets, cursor, teletype, pixels, palette, font, state.
calls("video", b"\0" * 64,
      [(I10, 0, 0x0013), (I10, 0, 0x0C05, 0, 100, 50), (I10, 0, 0x0D00, 0, 100, 50),
       (I10, 0, 0x0012), (I10, 0, 0x0003), (I10, 0, 0x0200, 0, 0, 0x0510), (I10, 0, 0x0E41),
       (I10, 0, 0x0900 | 0x42, 0x0007, 3), (I10, 0, 0x0601, 0x0700, 0, 0x184F), (I10, 0, 0x0F00),
       (I10, 0, 0x1010, 1, 0x3F00, 0x3F3F), (I10, 0, 0x1017, 0, 16, 0, 0, B),
       (I10, 0, 0x1130, 0x0300), (I10, 0, 0x1A00), (I10, 0, 0x1B00, 0, 0, 0, 0, B),
       (I10, 0, 0x1300 | 1, 0x0007, 4, 0, 0, 0), (I10, 0, 0x0001), (I10, 0, 0x000D)])
# Keyboard, clock and the rest.
calls("bios", b"",
      [(I16, 0, 0x0100), (I16, 0, 0x1100), (I16, 0, 0x0200), (I16, 0, 0x0500, 0x1E61),
       (I16, 0, 0x0000), (I16, 0, 0x0305), (I1A, 0, 0x0000), (I1A, 0, 0x0200), (I1A, 0, 0x0400),
       (I1A, 0, 0x0101, 0, 0x1234, 0x5678), (I2F, 0, 0x1600), (I2F, 0, 0x4300), (I33, 0, 0x0000),
       (I33, 0, 0x0003), (I67, 0, 0x4000), (I67, 0, 0x4200), (I67, 0, 0x4300, 4), (I67, 0, 0x4400, 0)])
# Interrupt vectors: set one into the buffer and read it back.
calls("vectors", b"\xCF",
      [(I21, 0, 0x2560, 0, 0, B), (I21, 0, 0x3560), (I21, 0x80, 0x3508), (I21, 0, 0x2500 | 0x1C, 0, 0, B)])
PY
echo "seeds in $out"

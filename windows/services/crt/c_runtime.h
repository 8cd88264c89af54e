// The guest C runtime's number rules that do not touch guest memory: ceil,
// floor and _ftol as the runtime computes them.
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;

// ceil and floor: a value whose magnitude is 2^63 or more (an infinity, a
// NaN) is its own result; an integral value keeps its sign (-0.0 stays);
// otherwise the neighbouring integer, a zero result being +0.0.
double crt_ceil(double x);
double crt_floor(double x);

// _ftol: truncated toward zero to 64 bits; a NaN or a value outside the
// 64-bit range gives 8000000000000000h.
uint64_t crt_ftol(double x);

// The C runtime calls that reach guest memory and the process: free functions
// taking the process first, named "::crt_..." in the export rows. Their rows
// are caller-pops: the arguments stay on the guest stack from ESP+4. The
// names keep the crt_ prefix so that they do not hide the host's C functions
// inside namespace windows.

// fopen: a new 8-byte FILE block holding the file handle, 0 on failure.
uint32_t crt_fopen(windows_process_t& process, uint32_t name, uint32_t mode);
uint32_t crt_fclose(windows_process_t& process, uint32_t file);
// fread and fwrite: whole elements moved, 0 for a size of 0.
uint32_t crt_transfer(windows_process_t& process, uint32_t buffer, uint32_t size, uint32_t count,
                      uint32_t file, bool write);
uint32_t crt_fseek(windows_process_t& process, uint32_t file, uint32_t offset, uint32_t origin);
uint32_t crt_ftell(windows_process_t& process, uint32_t file);
// getenv: the value in a process-heap block kept per name, 0 when unset.
uint32_t crt_getenv(windows_process_t& process, uint32_t name);
// A copy of the guest string in the process heap (also RegisterClass's).
uint32_t _strdup(windows_process_t& process, uint32_t text);
uint32_t crt_strtok(windows_process_t& process, uint32_t text, uint32_t delimiters);

} // namespace windows

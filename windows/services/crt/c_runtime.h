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
// A double argument is two words, low first; a double result goes on the
// guest's x87 stack, EAX 0.
uint32_t crt_malloc(windows_process_t& process, uint32_t size);
uint32_t crt_calloc(windows_process_t& process, uint32_t count, uint32_t size);
uint32_t crt_realloc(windows_process_t& process, uint32_t block, uint32_t size);
uint32_t crt_memcpy(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n);
uint32_t crt_memset(windows_process_t& process, uint32_t destination, uint32_t value, uint32_t n);
uint32_t crt_memchr(windows_process_t& process, uint32_t buffer, uint32_t value, uint32_t n);
uint32_t crt_memcmp(windows_process_t& process, uint32_t a, uint32_t b, uint32_t n);
uint32_t crt_strlen(windows_process_t& process, uint32_t s);
uint32_t crt_strcpy(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t crt_strcat(windows_process_t& process, uint32_t destination, uint32_t source);
uint32_t crt_strncpy(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n);
uint32_t crt_strncat(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n);
uint32_t crt_wcsncat(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t n);
uint32_t crt_strcmp(windows_process_t& process, uint32_t a, uint32_t b);
uint32_t crt_strcmpi(windows_process_t& process, uint32_t a, uint32_t b);
uint32_t crt_strnicmp(windows_process_t& process, uint32_t a, uint32_t b, uint32_t n);
uint32_t crt_strchr(windows_process_t& process, uint32_t s, uint32_t value);
uint32_t crt_strrchr(windows_process_t& process, uint32_t s, uint32_t value);
uint32_t crt_strstr(windows_process_t& process, uint32_t s, uint32_t sub);
uint32_t crt_toupper(windows_process_t& process, uint32_t c);
uint32_t crt_atoi(windows_process_t& process, uint32_t text);
// The destinations follow the two fixed arguments on the caller's stack.
uint32_t crt_sscanf(windows_process_t& process, uint32_t input, uint32_t format);
uint32_t crt_errno(windows_process_t& process);
uint32_t crt_dllonexit(windows_process_t& process, uint32_t function);
uint32_t crt_fread(windows_process_t& process, uint32_t buffer, uint32_t size, uint32_t count, uint32_t file);
uint32_t crt_fwrite(windows_process_t& process, uint32_t buffer, uint32_t size, uint32_t count,
                    uint32_t file);
uint32_t crt_sin(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_cos(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_exp(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_log(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_acos(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_atan(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_sqrt(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_ceil_x87(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_floor_x87(windows_process_t& process, uint32_t low, uint32_t high);
uint32_t crt_pow(windows_process_t& process, uint32_t x_low, uint32_t x_high, uint32_t y_low,
                 uint32_t y_high);
uint32_t crt_ldexp(windows_process_t& process, uint32_t low, uint32_t high, int32_t exponent);
uint32_t crt_frexp(windows_process_t& process, uint32_t low, uint32_t high, uint32_t exponent_at);
// _ftol: ST(0) to a 64-bit integer in EDX:EAX, ST(0) left in place.
uint32_t crt_ftol_x87(windows_process_t& process);

} // namespace windows

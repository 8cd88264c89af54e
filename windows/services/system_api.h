// The calls of the other system DLLs: COM classes by id (ole32), sockets
// (wsock32), printers (winspool), the shell functions (shell32), version
// resources (version.dll) and the open and save dialog (comdlg32). Free
// functions taking the process first, then the call's argument words in
// prototype order, returning the guest's EAX; the export rows name them as
// "::name". They live outside the process class so that a change to one of
// them rebuilds its area rather than everything that includes core/process.h.
#pragma once

#include <cstdint>

#include "qel/string.h"

namespace windows {

class windows_process_t;

// --- COM classes by id, sockets and printers (system_services.cpp, system_dll_handlers.cpp) ---

// Creates one of the COM classes games make by class id (DirectMusic,
// its loader, DirectPlay) when the interface id is that class's; 0
// (S_OK) with the interface pointer stored at ppv, else E_NOINTERFACE
// and nothing written.
uint32_t CoCreateInstance(windows_process_t& process, uint32_t rclsid, uint32_t pUnkOuter,
                          uint32_t dwClsContext, uint32_t riid, uint32_t ppv);
// A socket layer without network: the 400-byte WSADATA of version 1.1 at
// lpWSAData; 0.
uint32_t WSAStartup(windows_process_t& process, uint32_t wVersionRequested, uint32_t lpWSAData);
// No printers: 0 into both counts, the buffer untouched; 1.
uint32_t EnumPrintersA(windows_process_t& process, uint32_t Flags, uint32_t Name, uint32_t Level,
                       uint32_t pPrinterEnum, uint32_t cbBuf, uint32_t pcbNeeded, uint32_t pcReturned);

uint32_t closesocket(windows_process_t& process, uint32_t s);
uint32_t socket(windows_process_t& process, uint32_t af, uint32_t type, uint32_t protocol);
// The byte-order helpers (ntohl and ntohs are the same swaps) and the
// refusals of a socket layer without network.
uint32_t wsock_htonl(windows_process_t& process, uint32_t value);
uint32_t wsock_htons(windows_process_t& process, uint32_t value);
uint32_t WSAAsyncSelect(windows_process_t& process, uint32_t socket, uint32_t window, uint32_t message,
                        uint32_t events);
uint32_t WSAGetLastError(windows_process_t& process);

// --- Shell functions and version resources (shell_functions.cpp, version_info.cpp) ---

// The path's last part after "\\", "/" or ":" into the title buffer of
// `size` characters: 0 when it fits; else the size needed (with the
// NUL), having written what fits and set last error 122 when the buffer
// was too small.
uint32_t GetFileTitleA(windows_process_t& process, uint32_t path, uint32_t title, uint32_t size);
uint32_t GetFileTitleW(windows_process_t& process, uint32_t path, uint32_t title, uint32_t size);
uint32_t get_file_title(windows_process_t& process, uint32_t path, uint32_t title, uint32_t size, bool wide);
// The program of the file's association into a buffer of 260 characters:
// 33, or 31 (SE_ERR_NOASSOC) and nothing written. The directory is not read.
uint32_t FindExecutableA(windows_process_t& process, uint32_t file, uint32_t directory, uint32_t result);
uint32_t FindExecutableW(windows_process_t& process, uint32_t file, uint32_t directory, uint32_t result);
uint32_t find_executable(windows_process_t& process, uint32_t file, uint32_t result, bool wide);
// The verb "open" (in any letter case, or none) starts the associated
// guest program through CreateProcessA: 1 when it started. Other verbs
// are refused (a message box unless SEE_MASK_FLAG_NO_UI): 0.
uint32_t ShellExecuteExA(windows_process_t& process, uint32_t info);
uint32_t ShellExecuteExW(windows_process_t& process, uint32_t info);
uint32_t shell_execute_ex(windows_process_t& process, uint32_t info, bool wide);
// The size of the file's version resource; 0 when the file does not load
// or has none. The handle variable (when given) gets 0 once it loaded.
uint32_t GetFileVersionInfoSizeA(windows_process_t& process, uint32_t file_name, uint32_t handle_variable);
uint32_t GetFileVersionInfoSizeW(windows_process_t& process, uint32_t file_name, uint32_t handle_variable);
uint32_t get_file_version_info_size(windows_process_t& process, uint32_t file_name, uint32_t handle_variable,
                                    bool wide);
// Copies up to `length` bytes of the version resource to data: 1, or 0
// when the file or its resource cannot be loaded.
uint32_t GetFileVersionInfoA(windows_process_t& process, uint32_t file_name, uint32_t handle, uint32_t length,
                             uint32_t data);
uint32_t GetFileVersionInfoW(windows_process_t& process, uint32_t file_name, uint32_t handle, uint32_t length,
                             uint32_t data);
uint32_t get_file_version_info(windows_process_t& process, uint32_t file_name, uint32_t length, uint32_t data,
                               bool wide);
// The value at the sub-block path (keys compared with their letter case)
// of the version block: 1 with its address and length stored, or 0 and
// nothing written when it is not found or the block is malformed.
uint32_t VerQueryValueA(windows_process_t& process, uint32_t block, uint32_t sub_block,
                        uint32_t pointer_variable, uint32_t length_variable);
uint32_t VerQueryValueW(windows_process_t& process, uint32_t block, uint32_t sub_block,
                        uint32_t pointer_variable, uint32_t length_variable);
uint32_t ver_query_value(windows_process_t& process, uint32_t block, uint32_t sub_block,
                         uint32_t pointer_variable, uint32_t length_variable, bool wide);

// --- The open and save dialog (controls/open_save_dialog.cpp, controls/open_save_folder.cpp) ---

// The built-in dialog for the OPENFILENAME at `ofn` (save 1: the save
// form): TRUE with the chosen file's full guest path in lpstrFile; FALSE
// when cancelled, when no dialog could be made, or when the path does
// not fit nMaxFile (the first two bytes of lpstrFile then hold the size
// needed, NUL included).
uint32_t open_file_name_a(windows_process_t& process, uint32_t ofn, uint32_t save);
uint32_t open_file_name_w(windows_process_t& process, uint32_t ofn, uint32_t save);
uint32_t get_open_file_name(windows_process_t& process, uint32_t ofn, bool save, bool wide);
// comdlg32's calls (system_dll_handlers.cpp).
uint32_t GetOpenFileNameA(windows_process_t& process, uint32_t ofn);
uint32_t GetOpenFileNameW(windows_process_t& process, uint32_t ofn);
uint32_t GetSaveFileNameA(windows_process_t& process, uint32_t ofn);
uint32_t GetSaveFileNameW(windows_process_t& process, uint32_t ofn);
// The dialog's procedure ("__OpenSaveDialogProc", also the 16-bit dialogs'):
// fills the list at WM_INITDIALOG, answers OK and the folder view.
uint32_t __OpenSaveDialogProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                              uint32_t lparam);
// Writes the chosen path into lpstrFile within max_file characters and
// remembers its name under the registry key; TRUE, or FALSE when it does
// not fit (nothing remembered then).
uint32_t write_open_save_result(windows_process_t& process, uint32_t file, uint32_t max_file,
                                uint32_t struct_size, const qel::string_t& path, const qel::wstring_t& key,
                                bool wide);
// Lists the dialog's folder again into its list view; 1, or 0 for a
// window that is no open/save dialog.
uint32_t open_save_refresh(windows_process_t& process, uint32_t dialog);
uint32_t open_save_ok_save(windows_process_t& process, uint32_t dialog);
uint32_t open_save_ok_open(windows_process_t& process, uint32_t dialog);
// Shows the folder's host location through the host, on the blocking
// host-call runner; nothing for a folder that is not on a host folder.
void view_open_save_folder(windows_process_t& process, const qel::string_t& folder);

} // namespace windows

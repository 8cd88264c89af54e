# The Win32 guest programs of the loader tests, built with MinGW (the Debian
# packages gcc-mingw-w64-i686 and mingw-w64-i686-dev) into
# <build>/tests/guest/win32 before test_windows. No C runtime: -nostdlib
# -nostartfiles -ffreestanding, and import libraries made from our own .def
# files, so every import name and DLL name is the one written here.
#
# Included from tests/CMakeLists.txt with the target test_windows defined; it
# gets the folder as BRANOX_WIN32_GUESTS.

find_program(BRANOX_MINGW_GCC i686-w64-mingw32-gcc)
find_program(BRANOX_MINGW_DLLTOOL i686-w64-mingw32-dlltool)
find_program(BRANOX_MINGW_WINDRES i686-w64-mingw32-windres)
if(NOT BRANOX_MINGW_GCC OR NOT BRANOX_MINGW_DLLTOOL OR NOT BRANOX_MINGW_WINDRES)
    message(FATAL_ERROR "MinGW (i686-w64-mingw32-gcc, -dlltool, -windres) not found: the Windows tests build "
                        "their guest programs with it (scripts/setup.sh installs gcc-mingw-w64-i686 and "
                        "mingw-w64-i686-dev)")
endif()

set(win32_source "${CMAKE_CURRENT_LIST_DIR}")
set(win32_out "${CMAKE_CURRENT_BINARY_DIR}/guest/win32")
file(MAKE_DIRECTORY "${win32_out}")
set(win32_cflags -nostdlib -nostartfiles -ffreestanding -O1)
set(win32_outputs)

# The import library lib<name>.a from <name>.def (-k: the names without
# their @n), unless a rule makes it already.
function(branox_win32_import_library name)
    set(library "${win32_out}/lib${name}.a")
    get_source_file_property(made "${library}" GENERATED)
    if(NOT made)
        add_custom_command(OUTPUT "${library}"
            COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/${name}.def" -l "${library}"
            DEPENDS "${win32_source}/${name}.def" VERBATIM)
    endif()
endfunction()

# branox_win32_guest(<output file> SOURCES <files> [LIBS <import libs>] [OPTIONS <gcc options>]
#                    [HEADERS <files>])
# LIBS names import libraries made from this folder's .def files; HEADERS are
# the folder's headers the sources include, so that a change rebuilds the
# program.
function(branox_win32_guest output)
    cmake_parse_arguments(guest "" "" "SOURCES;LIBS;OPTIONS;HEADERS" ${ARGN})
    set(sources)
    foreach(s IN LISTS guest_SOURCES)
        if(s MATCHES "\\.res$")
            list(APPEND sources "${win32_out}/${s}")
        else()
            list(APPEND sources "${win32_source}/${s}")
        endif()
    endforeach()
    set(libs)
    foreach(l IN LISTS guest_LIBS)
        branox_win32_import_library(${l})
        list(APPEND libs "${win32_out}/lib${l}.a")
    endforeach()
    set(headers)
    foreach(h IN LISTS guest_HEADERS)
        list(APPEND headers "${win32_source}/${h}")
    endforeach()
    add_custom_command(OUTPUT "${win32_out}/${output}"
        COMMAND "${BRANOX_MINGW_GCC}" ${win32_cflags} ${guest_OPTIONS} -o "${win32_out}/${output}" ${sources} ${libs}
        DEPENDS ${sources} ${libs} ${headers} VERBATIM)
    set(win32_outputs ${win32_outputs} "${win32_out}/${output}" PARENT_SCOPE)
endfunction()

# The custom target <target> of the guests made since the last such target,
# built before test_windows.
function(branox_win32_guest_target target)
    add_custom_target(${target} DEPENDS ${win32_outputs})
    add_dependencies(test_windows ${target})
    set(win32_outputs PARENT_SCOPE)
endfunction()

set(exe_entry -Wl,-e,_start)
set(dll_entry -shared -Wl,-e,_DllMain@12)

# A set of programs in one line:
#   branox_win32_guests(<target> <program>... LIBS <import libs> [HEADERS <files>] [OPTIONS <gcc options>])
# each <program>.c becomes <program>.exe with the entry _start; the custom
# target <target> holds them and whatever guests were made before them since
# the last target.
function(branox_win32_guests target)
    cmake_parse_arguments(group "" "" "LIBS;HEADERS;OPTIONS" ${ARGN})
    foreach(program IN LISTS group_UNPARSED_ARGUMENTS)
        branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS ${group_LIBS} OPTIONS ${exe_entry} ${group_OPTIONS}
                           HEADERS ${group_HEADERS})
    endforeach()
    branox_win32_guest_target(${target})
    set(win32_outputs PARENT_SCOPE)
endfunction()

branox_win32_guest(minimal.exe SOURCES minimal.c LIBS kernel32 OPTIONS ${exe_entry})
# Preferred base below the first megabyte: the loader must move and relocate it.
branox_win32_guest(lowbase.exe SOURCES minimal.c LIBS kernel32 OPTIONS ${exe_entry} -Wl,--image-base=0x10000)
# No relocation directory: used unrelocated wherever it lands.
branox_win32_guest(noreloc.exe SOURCES minimal.c LIBS kernel32 OPTIONS ${exe_entry} -Wl,--disable-reloc-section)
branox_win32_guest(two_dlls.exe SOURCES two_dlls.c LIBS kernel32 user32 OPTIONS ${exe_entry})
branox_win32_guest(testdll.dll SOURCES testdll.c testdll.def OPTIONS ${dll_entry})
branox_win32_guest(uses_dll.exe SOURCES uses_dll.c LIBS testdll_imports OPTIONS ${exe_entry})
branox_win32_guest(uses_hidden.exe SOURCES uses_hidden.c LIBS testdll_imports OPTIONS ${exe_entry})
branox_win32_guest(circ_a.dll SOURCES circ_a.c circ_a.def LIBS circ_b OPTIONS ${dll_entry})
branox_win32_guest(circ_b.dll SOURCES circ_b.c circ_b.def LIBS circ_a OPTIONS ${dll_entry})
branox_win32_guest(circ_main.exe SOURCES circ_main.c LIBS circ_a OPTIONS ${exe_entry})

# Resources: the icon is written by a script, then compiled by windres into a
# DLL without code.
add_custom_command(OUTPUT "${win32_out}/tiny.ico"
    COMMAND sh "${win32_source}/tiny_icon.sh" "${win32_out}/tiny.ico"
    DEPENDS "${win32_source}/tiny_icon.sh" VERBATIM)
add_custom_command(OUTPUT "${win32_out}/resources.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" -I "${win32_out}" "${win32_source}/resources.rc" -O coff
            -o "${win32_out}/resources.res"
    DEPENDS "${win32_source}/resources.rc" "${win32_out}/tiny.ico" VERBATIM)
branox_win32_guest(resources.dll SOURCES resources.res OPTIONS -shared -Wl,-e,0)

# The internal module's tests: a DLL that records its notifications and
# imports DisableThreadLibraryCalls through an import library of its own.
branox_win32_guest(notify.dll SOURCES notify.c notify.def LIBS notify_imports OPTIONS ${dll_entry})

# The headless-run programs (win-run's tests): kernel32 only, entry start.
foreach(program k1_hello k1_args k1_loop k1_unbound k1_seh binary_out)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS kernel32 OPTIONS ${exe_entry} HEADERS k1_guest.h)
endforeach()
# Calls the machine stops on: kernel32, user32 and opengl32 through import
# libraries of their own.
branox_win32_guest(k1_stops.exe SOURCES k1_stops.c LIBS k1_stops_kernel32 k1_stops_user32 k1_stops_opengl32
                   OPTIONS ${exe_entry} HEADERS k1_guest.h)
if(TARGET win-run)
    branox_test_path(test_windows WIN_RUN "$<TARGET_FILE:win-run>")
    add_dependencies(test_windows win-run)
endif()

branox_win32_guest_target(win32_guests)
branox_test_path(test_windows BRANOX_WIN32_GUESTS "${win32_out}")

# The string, code page, locale, unwinding and debug programs (k7_*.c):
# kernel32 through an import library of their own.
branox_win32_guests(k7_guests k7_unwind k7_debug LIBS k7_kernel32 HEADERS k7_guest.h k1_guest.h)

# The start-up information, environment, time and system-information programs
# (k6_*.c): kernel32 through an import library of their own.
branox_win32_guests(k6_guests k6_process k6_environment k6_time k6_system LIBS k6_kernel32
                    HEADERS k6_guest.h k1_guest.h)

# The synchronisation and handle programs: their own kernel32 import library.
branox_win32_guests(k2_guests k2_sync k2_single k2_thread_block LIBS k2_kernel32 HEADERS k2_guest.h k1_guest.h)

# The memory, heap, module and resource programs (k5_*.c) and their DLL,
# which carries the same resources as k5_modules.exe: kernel32 through an
# import library of their own.
add_custom_command(OUTPUT "${win32_out}/k5_resources.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" "${win32_source}/k5_resources.rc" -O coff -o "${win32_out}/k5_resources.res"
    DEPENDS "${win32_source}/k5_resources.rc" VERBATIM)
set(k5_headers k5_guest.h k1_guest.h)
foreach(program k5_memory k5_heap)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS k5_kernel32 OPTIONS ${exe_entry} HEADERS ${k5_headers})
endforeach()
branox_win32_guest(k5_modules.exe SOURCES k5_modules.c k5_resources.res LIBS k5_kernel32 OPTIONS ${exe_entry}
                   HEADERS ${k5_headers})
branox_win32_guest(k5dll.dll SOURCES k5_dll.c k5_dll.def k5_resources.res LIBS k5_kernel32 OPTIONS ${dll_entry}
                   HEADERS ${k5_headers})
branox_win32_guest(k5refuse.dll SOURCES k5_dll.c k5_dll.def LIBS k5_kernel32 OPTIONS ${dll_entry} -DREFUSE
                   HEADERS ${k5_headers})
# A program that imports k5dll.dll (through an import library made from its
# own .def) and frees it past its LoadLibrary calls.
branox_win32_guest(k5_imports.exe SOURCES k5_imports.c LIBS k5_kernel32 k5_dll OPTIONS ${exe_entry}
                   HEADERS ${k5_headers})
branox_win32_guest_target(k5_guests)

# Paths, file handles, copy, move and delete (k3_*.c): kernel32 through an
# import library of their own.
branox_win32_guests(k3_guests k3_paths k3_files k3_copy k3_memory LIBS k3_kernel32 HEADERS k3_guest.h k1_guest.h)

# Folders, directory searches, temporary names, drives and OpenFile
# (k4_folders.c): kernel32 through an import library of their own.
branox_win32_guests(k4_guests k4_folders LIBS k4_kernel32 HEADERS k4_guest.h k1_guest.h)

# Process creation and profiles (k8_*.c): kernel32 and user32 through import
# libraries of their own.
branox_win32_guests(k8_guests k8_parent k8_child k8_profiles LIBS k8_kernel32 k8_user32
                    HEADERS k8_guest.h k1_guest.h)

# USER32's character functions and formatter (user_chars.c): user32 through an
# import library of its own, kernel32 output through the shared one.
branox_win32_guests(user_guests user_chars LIBS kernel32 user_chars_user32 HEADERS k1_guest.h)

# Native replacement hooks (w10_*.c): the Bink stand-in DLL at base 10000000h,
# the program that calls its routines, and the game stand-in whose getter the
# test writes into the built file; kernel32 through an import library of its own.
branox_win32_guest(w10_binkw32.dll SOURCES w10_binkw32.c OPTIONS ${dll_entry} -Wl,--image-base=0x10000000)
branox_win32_guests(w10_guests w10_bink w10_vireo LIBS w10_kernel32 HEADERS k1_guest.h)

# The registry functions of advapi32.dll (reg_api.c): advapi32 and kernel32
# through import libraries of their own.
branox_win32_guests(reg_guests reg_api LIBS reg_kernel32 reg_advapi32 HEADERS k1_guest.h)

# USER32's window classes, coordinates and rectangles (user_classes.c): user32
# through an import library of its own, kernel32 through k5's.
branox_win32_guests(user_class_guests user_classes LIBS k5_kernel32 user_classes_user32 HEADERS k1_guest.h)

# USER32's posting, registered messages, sending and hooks (user_post.c):
# user32 and kernel32 through import libraries of their own.
branox_win32_guests(user_post_guests user_post LIBS user_post_kernel32 user_post_user32
                    HEADERS k1_guest.h user_guest.h user_lines.h)
# What window procedures and hooks answer (user_hooks.c): user32 through an
# import library of its own, kernel32 through user_post's.
branox_win32_guests(user_hooks_guests user_hooks LIBS user_post_kernel32 user_hooks_user32
                    HEADERS k1_guest.h user_guest.h user_lines.h)
# Keys for an active window without the focus (user_keys_unfocused.c): user32
# through an import library of its own, kernel32 through user_post's.
branox_win32_guests(user_keys_unfocused_guests user_keys_unfocused LIBS user_post_kernel32 user_keys_unfocused_user32
                    HEADERS k1_guest.h user_guest.h)
# The guest C runtime (crt_*.c): msvcrt.dll through an import library of its
# own (without -fno-builtin gcc would inline or fold the calls); crt_startup
# with MinGW's own C start-up, whose msvcrt imports are not all served. The
# same crt_runtime.c built for the host prints the expected text.
foreach(program crt_runtime crt_unserved crt_fault)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS crt_msvcrt kernel32 OPTIONS ${exe_entry} -fno-builtin
                       HEADERS k1_guest.h)
endforeach()
add_custom_command(OUTPUT "${win32_out}/crt_startup.exe"
    COMMAND "${BRANOX_MINGW_GCC}" -O1 -o "${win32_out}/crt_startup.exe" "${win32_source}/crt_startup.c"
    DEPENDS "${win32_source}/crt_startup.c" VERBATIM)
list(APPEND win32_outputs "${win32_out}/crt_startup.exe")
branox_win32_guest_target(crt_guests)
add_executable(crt_runtime_host "${win32_source}/crt_runtime.c")
target_compile_definitions(crt_runtime_host PRIVATE CRT_HOST)
target_compile_options(crt_runtime_host PRIVATE -fno-builtin)
target_link_libraries(crt_runtime_host PRIVATE m)
add_dependencies(test_windows crt_runtime_host)
branox_test_path(test_windows CRT_RUNTIME_HOST "$<TARGET_FILE:crt_runtime_host>")
# The host's window test runs a Windows program in the real window.
if(TARGET test_host)
    add_dependencies(test_host win32_guests)
    branox_test_path(test_host BRANOX_WIN32_GUESTS "${win32_out}")
endif()
# winmm's multimedia timers, joystick and auxiliary volume (wave_timers.c):
# winmm and kernel32 through import libraries of their own.
branox_win32_guests(wave_guests wave_timers LIBS wave_kernel32 wave_winmm HEADERS k1_guest.h)

# GDI32 drawing, palettes, text and refused inputs (gdi_*.c): gdi32 through an
# import library of its own, kernel32 through k5's.
branox_win32_guests(gdi_guests gdi_draw gdi_text gdi_hostile gdi_spacing LIBS k5_kernel32 gdi_gdi32
                    HEADERS k1_guest.h gdi_guest.h)
# Raster operations with pattern, source and destination, and the top byte
# of 32 bpp pixels (gdi_rops.c): FillRect through an import library of its own.
branox_win32_guests(gdi_rops_guests gdi_rops LIBS k5_kernel32 gdi_gdi32 gdi_rops_user32
                    HEADERS k1_guest.h gdi_guest.h)
# The halftone palette and the hardware palette of 8-bit display modes
# (gdi_palettes.c): user32's display settings and screen DC through an import
# library of its own.
branox_win32_guests(gdi_palettes_guests gdi_palettes LIBS k5_kernel32 gdi_gdi32 gdi_palettes_user32
                    HEADERS k1_guest.h gdi_guest.h)

# The first window program (user_window.c): a window with a child, a timer,
# the message loop and the end by PostQuitMessage; user32 and kernel32
# through import libraries of their own.
branox_win32_guests(user_window_guests user_window LIBS user_window_kernel32 user_window_user32 HEADERS k1_guest.h user_guest.h)

# USER32's window creation and destruction (user_create.c): user32 through an
# import library of its own, kernel32 through user_post's.
branox_win32_guests(user_create_guests user_create LIBS user_post_kernel32 user_create_user32 HEADERS k1_guest.h user_guest.h)

# winmm's MCI devices, multimedia file functions and PlaySound (mm_*.c): winmm
# through an import library of its own, kernel32 through wave_timers'. The
# sound's WAV file is written by a script and is the program's resource too.
add_custom_command(OUTPUT "${win32_out}/chime.wav"
    COMMAND sh "${win32_source}/mm_chime_wav.sh" "${win32_out}/chime.wav"
    DEPENDS "${win32_source}/mm_chime_wav.sh" VERBATIM)
add_custom_command(OUTPUT "${win32_out}/mm_sound.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" -I "${win32_out}" "${win32_source}/mm_sound.rc" -O coff
            -o "${win32_out}/mm_sound.res"
    DEPENDS "${win32_source}/mm_sound.rc" "${win32_out}/chime.wav" VERBATIM)
branox_win32_guest(mm_sound.exe SOURCES mm_sound.c mm_sound.res LIBS wave_kernel32 mm_winmm OPTIONS ${exe_entry}
                   HEADERS k1_guest.h)
list(APPEND win32_outputs "${win32_out}/chime.wav")
branox_win32_guests(mm_guests mm_mci mm_snd_play LIBS wave_kernel32 mm_winmm HEADERS k1_guest.h)
# A sequencer's notification to a window (mm_mci_notify.c): kernel32 and user32
# through import libraries of their own, winmm through mm_mci's.
branox_win32_guests(mm_notify_guests mm_mci_notify LIBS mm_notify_kernel32 mm_notify_user32 mm_winmm
                    HEADERS k1_guest.h)

# winmm's wave output (wave_out.c): winmm and kernel32 through import
# libraries of their own.
branox_win32_guests(waveout_guests wave_out LIBS waveout_kernel32 waveout_winmm HEADERS k1_guest.h wave_guest.h)

# The DirectDraw object and the DirectX entry points (ddraw_object.c):
# ddraw.dll, dsound.dll and dplayx.dll through MinGW's own import libraries,
# user32 through one of ours, kernel32 through the shared one; the program's
# DirectX declarations are its own (ddraw_min.h).
branox_win32_import_library(ddraw_user32)
set(ddraw_import_libraries)
foreach(dll ddraw dsound dplayx)
    execute_process(COMMAND "${BRANOX_MINGW_GCC}" -print-file-name=lib${dll}.a
                    OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${library}")
        message(FATAL_ERROR "MinGW's import library lib${dll}.a not found (mingw-w64-i686-dev)")
    endif()
    list(APPEND ddraw_import_libraries "${library}")
endforeach()
add_custom_command(OUTPUT "${win32_out}/ddraw_object.exe"
    COMMAND "${BRANOX_MINGW_GCC}" ${win32_cflags} ${exe_entry} -o "${win32_out}/ddraw_object.exe"
            "${win32_source}/ddraw_object.c" "${win32_out}/libkernel32.a" "${win32_out}/libddraw_user32.a"
            ${ddraw_import_libraries}
    DEPENDS "${win32_source}/ddraw_object.c" "${win32_source}/ddraw_min.h" "${win32_source}/k1_guest.h"
            "${win32_out}/libkernel32.a" "${win32_out}/libddraw_user32.a"
    VERBATIM)
add_custom_target(ddraw_guests DEPENDS "${win32_out}/ddraw_object.exe")
add_dependencies(test_windows ddraw_guests)

# A program that finds its CD on drive D: (cd_drive.c): kernel32 through k4's
# import library.
branox_win32_guests(cd_drive_guests cd_drive LIBS k4_kernel32 HEADERS k4_guest.h k1_guest.h)

# USER32's window longs, properties, titles and window lookup (user_longs.c):
# user32 and kernel32 through import libraries of their own.
branox_win32_guests(user_longs_guests user_longs LIBS user_longs_kernel32 user_longs_user32 HEADERS k1_guest.h user_guest.h)

# DirectDraw surfaces, blits, palettes and flips (ddraw_surfaces.c,
# ddraw_blits.c), Lock of rectangles and the surface's DC (ddraw_lock_dc.c),
# the calls that stop the machine (ddraw_stops.c), linked as ddraw_object.c
# is, with gdi32 through the GDI programs' import library.
foreach(program ddraw_surfaces ddraw_blits ddraw_lock_dc ddraw_stops)
    add_custom_command(OUTPUT "${win32_out}/${program}.exe"
        COMMAND "${BRANOX_MINGW_GCC}" ${win32_cflags} ${exe_entry} -o "${win32_out}/${program}.exe"
                "${win32_source}/${program}.c" "${win32_out}/libkernel32.a" "${win32_out}/libddraw_user32.a"
                "${win32_out}/libgdi_gdi32.a" ${ddraw_import_libraries}
        DEPENDS "${win32_source}/${program}.c" "${win32_source}/ddraw_game.h" "${win32_source}/ddraw_min.h"
                "${win32_source}/k1_guest.h" "${win32_out}/libkernel32.a" "${win32_out}/libddraw_user32.a"
                "${win32_out}/libgdi_gdi32.a"
        VERBATIM)
    add_custom_target(${program}_guest DEPENDS "${win32_out}/${program}.exe")
    add_dependencies(test_windows ${program}_guest)
endforeach()

# Releases of what the program was not given to release (foreign_release.c):
# its own kernel32, user32 and gdi32 import libraries, ddraw.dll through
# MinGW's, a string and data of its own (foreign_release.rc).
add_custom_command(OUTPUT "${win32_out}/foreign_release.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" "${win32_source}/foreign_release.rc" -O coff -o "${win32_out}/foreign_release.res"
    DEPENDS "${win32_source}/foreign_release.rc" VERBATIM)
set(foreign_release_libraries)
foreach(dll kernel32 user32 gdi32)
    branox_win32_import_library(foreign_release_${dll})
    list(APPEND foreign_release_libraries "${win32_out}/libforeign_release_${dll}.a")
endforeach()
add_custom_command(OUTPUT "${win32_out}/foreign_release.exe"
    COMMAND "${BRANOX_MINGW_GCC}" ${win32_cflags} ${exe_entry} -o "${win32_out}/foreign_release.exe"
            "${win32_source}/foreign_release.c" "${win32_out}/foreign_release.res" ${foreign_release_libraries}
            ${ddraw_import_libraries}
    DEPENDS "${win32_source}/foreign_release.c" "${win32_out}/foreign_release.res" ${foreign_release_libraries}
            "${win32_source}/ddraw_game.h" "${win32_source}/ddraw_min.h" "${win32_source}/gdi_guest.h"
            "${win32_source}/k1_guest.h"
    VERBATIM)
add_custom_target(foreign_release_guest DEPENDS "${win32_out}/foreign_release.exe")
add_dependencies(test_windows foreign_release_guest)

# USER32's keyboard, mouse, cursor and caret (user_input.c): user32 through an
# import library of its own, kernel32 through user_longs'.
branox_win32_guests(user_input_guests user_input LIBS user_longs_kernel32 user_input_user32 HEADERS k1_guest.h user_guest.h)

# System metrics, colours and display settings (user_metrics.c).
branox_win32_guests(user_metrics_guests user_metrics LIBS kernel32 user_metrics_user32 HEADERS k1_guest.h)

# The 32-bit twin of the 16-bit GDI drawing program (gdi16_twin.c): gdi32
# through an import library of its own, kernel32 through k4's.
branox_win32_guests(gdi16_guests gdi16_twin LIBS k4_kernel32 gdi16_twin_gdi32 HEADERS k1_guest.h gdi_guest.h)

# DirectSound (dsound_sine.c): a looping buffer played with notification
# events; dsound and kernel32 through import libraries of their own.
branox_win32_guests(dsound_guests dsound_sine LIBS dsound_kernel32 dsound_dsound HEADERS dsound_min.h k1_guest.h)

# Painting through WM_PAINT and GetDC (user_paint.c): user32 through an import
# library of its own, gdi32 through the GDI programs', kernel32 through
# user_window's.
branox_win32_guests(user_paint_guests user_paint LIBS user_window_kernel32 user_paint_user32 gdi_gdi32
                    HEADERS k1_guest.h)

# The start-up services of wsock32, winspool and ole32 (system_dlls.c), each
# DLL through an import library of its own.
branox_win32_guests(system_dll_guests system_dlls LIBS system_dlls_kernel32 system_dlls_wsock32
                    system_dlls_ole32 system_dlls_winspool HEADERS k1_guest.h)

# A thread's windows end with the thread (thread_windows.c).
branox_win32_guests(thread_window_guests thread_windows LIBS thread_windows_kernel32 thread_windows_user32
                    HEADERS k1_guest.h user_guest.h)

# The shell and version functions (shell_version.c) with a VERSIONINFO
# resource; comdlg32, shell32 and version.dll through import libraries of
# their own.
add_custom_command(OUTPUT "${win32_out}/shell_version.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" "${win32_source}/shell_version.rc" -O coff -o "${win32_out}/shell_version.res"
    DEPENDS "${win32_source}/shell_version.rc" VERBATIM)
branox_win32_guest(shell_version.exe SOURCES shell_version.c shell_version.res
                   LIBS shell_version_kernel32 shell_version_comdlg32 shell_version_shell32 shell_version_version
                   OPTIONS ${exe_entry} HEADERS k1_guest.h)
branox_win32_guest_target(shell_version_guests)

# USER32's icons, cursors, bitmaps, accelerators and strings from the
# program's own resources, and comctl32's image lists (user_resources.c):
# the images are written by a script from its pixel tables, then compiled by
# windres with the accelerator and string tables.
set(user_resources_images "${win32_out}/app.ico" "${win32_out}/pointer.cur" "${win32_out}/grey.bmp")
add_custom_command(OUTPUT ${user_resources_images}
    COMMAND python3 "${win32_source}/user_resources_images.py" "${win32_out}"
    DEPENDS "${win32_source}/user_resources_images.py" VERBATIM)
add_custom_command(OUTPUT "${win32_out}/user_resources.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" -I "${win32_out}" "${win32_source}/user_resources.rc" -O coff
            -o "${win32_out}/user_resources.res"
    DEPENDS "${win32_source}/user_resources.rc" ${user_resources_images} VERBATIM)
branox_win32_guest(user_resources.exe SOURCES user_resources.c user_resources.res
                   LIBS user_resources_kernel32 user_resources_user32 user_resources_gdi32 user_resources_comctl32
                   OPTIONS ${exe_entry} HEADERS k1_guest.h user_guest.h)
branox_win32_guest_target(user_resources_guests)

# Direct3D devices, states, viewports, vertex buffers and a cleared frame
# (d3d_device.c), linked as the DirectDraw surface programs are.
add_custom_command(OUTPUT "${win32_out}/d3d_device.exe"
    COMMAND "${BRANOX_MINGW_GCC}" ${win32_cflags} ${exe_entry} -o "${win32_out}/d3d_device.exe"
            "${win32_source}/d3d_device.c" "${win32_out}/libkernel32.a" "${win32_out}/libddraw_user32.a"
            ${ddraw_import_libraries}
    DEPENDS "${win32_source}/d3d_device.c" "${win32_source}/d3d_min.h" "${win32_source}/ddraw_game.h"
            "${win32_source}/ddraw_min.h" "${win32_source}/k1_guest.h" "${win32_out}/libkernel32.a"
            "${win32_out}/libddraw_user32.a"
    VERBATIM)
add_custom_target(d3d_device_guest DEPENDS "${win32_out}/d3d_device.exe")
add_dependencies(test_windows d3d_device_guest)

# An ordinary window program that leaves the rest to DefWindowProcA
# (user_default.c): user32 and kernel32 through import libraries of their
# own, gdi32 through the GDI programs'.
branox_win32_guests(user_default_guests user_default LIBS user_default_kernel32 user_default_user32 gdi_gdi32
                    HEADERS k1_guest.h user_guest.h)

# Showing, moving, sizing, activation, focus, capture and enabling
# (user_place.c): user32 through an import library of its own, kernel32
# through user_longs'.
branox_win32_guests(user_place_guests user_place LIBS user_longs_kernel32 user_place_user32 HEADERS k1_guest.h user_guest.h)

# Menus along the user's path (user_menu.c): the menus are the windres MENU
# resources of user_menu.rc, one of them 64 KB of zeros written here; user32
# and kernel32 through import libraries of their own, gdi32 through the GDI
# programs'.
add_custom_command(OUTPUT "${win32_out}/user_menu_zeros.bin"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${win32_out}/user_menu_zeros.bin"
    COMMAND truncate -s 65536 "${win32_out}/user_menu_zeros.bin" VERBATIM)
add_custom_command(OUTPUT "${win32_out}/user_menu.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" -I "${win32_out}" "${win32_source}/user_menu.rc" -O coff
            -o "${win32_out}/user_menu.res"
    DEPENDS "${win32_source}/user_menu.rc" "${win32_out}/user_menu_zeros.bin" VERBATIM)
branox_win32_guest(user_menu.exe SOURCES user_menu.c user_menu.res LIBS user_menu_kernel32 user_menu_user32
                   gdi_gdi32 OPTIONS ${exe_entry} HEADERS k1_guest.h user_guest.h)
branox_win32_guest_target(user_menu_guests)

# The four Direct3D scene programs (d3d_scene_*.c): one fixed textured,
# z-buffered scene drawn through an execute buffer, DrawPrimitive with
# pre-transformed vertices, DrawIndexedPrimitive with LVERTEX records and
# transforms, and vertex buffers; linked as the Direct3D device program is.
# keys16 and keys32 set the render states of specialised rasteriser entries
# at 16 and 32 bits per pixel: triangles, their flat-colour and fog-free
# hand-offs, lines and line strips. point reads back point-sampled quads.
foreach(scene execute tlvertex lvertex vb keys16 keys32 point)
    add_custom_command(OUTPUT "${win32_out}/d3d_scene_${scene}.exe"
        COMMAND "${BRANOX_MINGW_GCC}" ${win32_cflags} ${exe_entry} -o "${win32_out}/d3d_scene_${scene}.exe"
                "${win32_source}/d3d_scene_${scene}.c" "${win32_out}/libkernel32.a" "${win32_out}/libddraw_user32.a"
                ${ddraw_import_libraries}
        DEPENDS "${win32_source}/d3d_scene_${scene}.c" "${win32_source}/d3d_scene.h" "${win32_source}/d3d_min.h"
                "${win32_source}/ddraw_game.h" "${win32_source}/ddraw_min.h" "${win32_source}/k1_guest.h"
                "${win32_out}/libkernel32.a" "${win32_out}/libddraw_user32.a"
        VERBATIM)
    add_custom_target(d3d_scene_${scene}_guest DEPENDS "${win32_out}/d3d_scene_${scene}.exe")
    add_dependencies(test_windows d3d_scene_${scene}_guest)
endforeach()

# The built-in controls along the user's path (ctl_buttons.c): its icon is
# user_resources_images.py's; user32 through an import library of its own,
# kernel32 through user_default's, gdi32 through the GDI programs'.
add_custom_command(OUTPUT "${win32_out}/ctl_buttons.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" -I "${win32_out}" "${win32_source}/ctl_buttons.rc" -O coff
            -o "${win32_out}/ctl_buttons.res"
    DEPENDS "${win32_source}/ctl_buttons.rc" ${user_resources_images} VERBATIM)
branox_win32_guest(ctl_buttons.exe SOURCES ctl_buttons.c ctl_buttons.res
                   LIBS user_default_kernel32 ctl_buttons_user32 gdi_gdi32 OPTIONS ${exe_entry}
                   HEADERS k1_guest.h user_guest.h ctl_guest.h)
branox_win32_guest_target(ctl_buttons_guests)

# DirectInput through scripted keys, mouse and joystick (dinput_devices.c),
# and DirectMusic, DirectPlay and DirectX set-up (dmusic_play.c): each DLL
# through an import library of its own; the COM layouts are the programs'
# own (dinput_min.h).
branox_win32_guests(dinput_guests dinput_devices LIBS dinput_kernel32 dinput_user32 dinput_dinput
                    HEADERS dinput_min.h k1_guest.h user_guest.h)
branox_win32_guests(dmusic_guests dmusic_play LIBS dinput_kernel32 dmusic_ole32 dmusic_dplayx dmusic_dsetup
                    HEADERS dinput_min.h k1_guest.h)

# A program that floods the host's buffers through its calls (flood.c): wave
# output, process-memory copies, a DirectMusic buffer, nested window
# procedures and handled faults.
branox_win32_guests(flood_guests flood LIBS flood_kernel32 flood_user32 flood_winmm dmusic_ole32
                    HEADERS dinput_min.h k1_guest.h user_guest.h wave_guest.h)

# Scroll bars along the user's path (ctl_scroll.c): a window's own bar and a
# stand-alone control; user32 through an import library of its own.
branox_win32_guests(ctl_scroll_guests ctl_scroll LIBS user_default_kernel32 ctl_scroll_user32 gdi_gdi32
                    HEADERS k1_guest.h user_guest.h ctl_guest.h)

# The edit control along the user's path (ctl_edit.c): user32 through an
# import library of its own, kernel32 through user_default's, gdi32 through
# the GDI programs'.
branox_win32_guest(ctl_edit.exe SOURCES ctl_edit.c LIBS user_default_kernel32 ctl_edit_user32 gdi_gdi32
                   OPTIONS ${exe_entry} HEADERS k1_guest.h user_guest.h ctl_guest.h)
branox_win32_guest_target(ctl_edit_guests)

# The list box and the combo box along the user's path (ctl_lists.c): user32
# through an import library of its own, kernel32 through user_default's,
# gdi32 through the GDI programs'.
branox_win32_guest(ctl_lists.exe SOURCES ctl_lists.c
                   LIBS user_default_kernel32 ctl_lists_user32 gdi_gdi32 OPTIONS ${exe_entry}
                   HEADERS k1_guest.h user_guest.h ctl_guest.h)
branox_win32_guest_target(ctl_lists_guests)

# Modeless dialogs along the user's path (user_dialog.c): the windres DIALOGEX
# and DIALOG resources of user_dialog.rc; user32 through an import library of
# its own, kernel32 through user_default's.
add_custom_command(OUTPUT "${win32_out}/user_dialog.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" "${win32_source}/user_dialog.rc" -O coff -o "${win32_out}/user_dialog.res"
    DEPENDS "${win32_source}/user_dialog.rc" VERBATIM)
branox_win32_guest(user_dialog.exe SOURCES user_dialog.c user_dialog.res
                   LIBS user_default_kernel32 user_dialog_user32 OPTIONS ${exe_entry}
                   HEADERS k1_guest.h user_guest.h)
branox_win32_guest_target(user_dialog_guests)

# Modal dialogs and message boxes along the user's path (user_modal.c): the
# windres dialog of user_modal.rc; import libraries of its own.
add_custom_command(OUTPUT "${win32_out}/user_modal.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" "${win32_source}/user_modal.rc" -O coff -o "${win32_out}/user_modal.res"
    DEPENDS "${win32_source}/user_modal.rc" VERBATIM)
branox_win32_guest(user_modal.exe SOURCES user_modal.c user_modal.res
                   LIBS user_modal_kernel32 user_modal_user32 OPTIONS ${exe_entry}
                   HEADERS k1_guest.h user_guest.h)
branox_win32_guest_target(user_modal_guests)
# Boxes and dialogs that follow one another, answered by keys alone
# (user_modal_chain.c): user_modal.rc's dialog and kernel32 library.
branox_win32_guest(user_modal_chain.exe SOURCES user_modal_chain.c user_modal.res
                   LIBS user_modal_kernel32 user_modal_chain_user32 OPTIONS ${exe_entry}
                   HEADERS k1_guest.h user_guest.h)
branox_win32_guest_target(user_modal_chain_guests)

# The list view along the user's path (ctl_list_view.c): user32 and comctl32
# through import libraries of their own.
branox_win32_guest(ctl_list_view.exe SOURCES ctl_list_view.c
                   LIBS user_default_kernel32 ctl_list_view_user32 ctl_list_view_comctl32 gdi_gdi32
                   OPTIONS ${exe_entry} HEADERS k1_guest.h user_guest.h ctl_guest.h)
branox_win32_guest_target(ctl_list_view_guests)

# The trackbar along the user's path (ctl_trackbar.c): user32 and comctl32
# through import libraries of their own.
branox_win32_guest(ctl_trackbar.exe SOURCES ctl_trackbar.c
                   LIBS user_default_kernel32 ctl_trackbar_user32 ctl_trackbar_comctl32 gdi_gdi32
                   OPTIONS ${exe_entry} HEADERS k1_guest.h user_guest.h ctl_guest.h)
branox_win32_guest_target(ctl_trackbar_guests)

# The tab control along the user's path (ctl_tabs.c): user32 and comctl32
# through import libraries of their own.
branox_win32_guest(ctl_tabs.exe SOURCES ctl_tabs.c
                   LIBS user_default_kernel32 ctl_tabs_user32 ctl_tabs_comctl32 gdi_gdi32
                   OPTIONS ${exe_entry} HEADERS k1_guest.h user_guest.h ctl_guest.h)
branox_win32_guest_target(ctl_tabs_guests)

# Property sheets along the user's path (ctl_sheet.c): the two pages are the
# windres dialogs of ctl_sheet.rc; user32, kernel32 and comctl32 through
# import libraries of their own.
add_custom_command(OUTPUT "${win32_out}/ctl_sheet.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" "${win32_source}/ctl_sheet.rc" -O coff -o "${win32_out}/ctl_sheet.res"
    DEPENDS "${win32_source}/ctl_sheet.rc" VERBATIM)
branox_win32_guest(ctl_sheet.exe SOURCES ctl_sheet.c ctl_sheet.res
                   LIBS ctl_sheet_kernel32 ctl_sheet_user32 ctl_sheet_comctl32 OPTIONS ${exe_entry}
                   HEADERS k1_guest.h user_guest.h ctl_guest.h)
branox_win32_guest_target(ctl_sheet_guests)

# The open and save dialogs along the user's path (dlg_save.c): comdlg32 and
# kernel32 through import libraries of their own.
branox_win32_guests(dlg_save_guests dlg_save LIBS dlg_save_kernel32 dlg_save_comdlg32 HEADERS k1_guest.h dlg_guest.h)
branox_win32_guests(dlg_edges_guests dlg_edges LIBS dlg_save_kernel32 dlg_save_comdlg32 dlg_edges_user32
                    HEADERS k1_guest.h dlg_guest.h)
branox_win32_guests(dlg_open_keys_guests dlg_open_keys LIBS dlg_save_kernel32 dlg_save_comdlg32
                    HEADERS k1_guest.h dlg_guest.h)
branox_win32_guests(dlg_open_gone_guests dlg_open_gone LIBS dlg_save_kernel32 dlg_save_comdlg32
                    dlg_open_gone_user32 HEADERS k1_guest.h dlg_guest.h)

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

# Import libraries from .def files (-k: the names without their @n).
foreach(def kernel32 user32 testdll_imports circ_a circ_b)
    add_custom_command(OUTPUT "${win32_out}/lib${def}.a"
        COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/${def}.def" -l "${win32_out}/lib${def}.a"
        DEPENDS "${win32_source}/${def}.def" VERBATIM)
endforeach()

# branox_win32_guest(<output file> SOURCES <files> [LIBS <import libs>] [OPTIONS <gcc options>])
function(branox_win32_guest output)
    cmake_parse_arguments(guest "" "" "SOURCES;LIBS;OPTIONS" ${ARGN})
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
        list(APPEND libs "${win32_out}/lib${l}.a")
    endforeach()
    add_custom_command(OUTPUT "${win32_out}/${output}"
        COMMAND "${BRANOX_MINGW_GCC}" ${win32_cflags} ${guest_OPTIONS} -o "${win32_out}/${output}" ${sources} ${libs}
        DEPENDS ${sources} ${libs} VERBATIM)
    set(win32_outputs ${win32_outputs} "${win32_out}/${output}" PARENT_SCOPE)
endfunction()

set(exe_entry -Wl,-e,_start)
set(dll_entry -shared -Wl,-e,_DllMain@12)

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
add_custom_command(OUTPUT "${win32_out}/libnotify_imports.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/notify_imports.def" -l "${win32_out}/libnotify_imports.a"
    DEPENDS "${win32_source}/notify_imports.def" VERBATIM)
branox_win32_guest(notify.dll SOURCES notify.c notify.def LIBS notify_imports OPTIONS ${dll_entry})

# The headless-run programs (win-run's tests): kernel32 only, entry start.
foreach(program k1_hello k1_args k1_loop k1_unbound k1_seh)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS kernel32 OPTIONS ${exe_entry})
    add_custom_command(OUTPUT "${win32_out}/${program}.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
endforeach()
if(TARGET win-run)
    target_compile_definitions(test_windows PRIVATE WIN_RUN="$<TARGET_FILE:win-run>")
    add_dependencies(test_windows win-run)
endif()

add_custom_target(win32_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows win32_guests)
target_compile_definitions(test_windows PRIVATE BRANOX_WIN32_GUESTS="${win32_out}")

# The string, code page, locale, unwinding and debug programs (k7_*.c):
# kernel32 through an import library of their own.
add_custom_command(OUTPUT "${win32_out}/libk7_kernel32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/k7_kernel32.def" -l "${win32_out}/libk7_kernel32.a"
    DEPENDS "${win32_source}/k7_kernel32.def" VERBATIM)
foreach(program k7_unwind k7_debug)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS k7_kernel32 OPTIONS ${exe_entry})
    add_custom_command(OUTPUT "${win32_out}/${program}.exe" APPEND
        DEPENDS "${win32_source}/k7_guest.h" "${win32_source}/k1_guest.h")
endforeach()
add_custom_target(k7_guests DEPENDS "${win32_out}/k7_unwind.exe" "${win32_out}/k7_debug.exe")
add_dependencies(test_windows k7_guests)

# The start-up information, environment, time and system-information programs
# (k6_*.c): kernel32 through an import library of their own.
add_custom_command(OUTPUT "${win32_out}/libk6_kernel32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/k6_kernel32.def" -l "${win32_out}/libk6_kernel32.a"
    DEPENDS "${win32_source}/k6_kernel32.def" VERBATIM)
set(k6_programs)
foreach(program k6_process k6_environment k6_time k6_system)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS k6_kernel32 OPTIONS ${exe_entry})
    add_custom_command(OUTPUT "${win32_out}/${program}.exe" APPEND DEPENDS "${win32_source}/k6_guest.h" "${win32_source}/k1_guest.h")
    list(APPEND k6_programs "${win32_out}/${program}.exe")
endforeach()
add_custom_target(k6_guests DEPENDS ${k6_programs})
add_dependencies(test_windows k6_guests)

# The synchronisation and handle programs: their own kernel32 import library.
add_custom_command(OUTPUT "${win32_out}/libk2_kernel32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/k2_kernel32.def" -l "${win32_out}/libk2_kernel32.a"
    DEPENDS "${win32_source}/k2_kernel32.def" VERBATIM)
# They come after win32_guests was made, so they have a target of their own.
set(k2_outputs)
foreach(program k2_sync k2_single)
    set(win32_outputs)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS k2_kernel32 OPTIONS ${exe_entry})
    add_custom_command(OUTPUT "${win32_out}/${program}.exe" APPEND
        DEPENDS "${win32_source}/k2_guest.h" "${win32_source}/k1_guest.h")
    list(APPEND k2_outputs ${win32_outputs})
endforeach()
add_custom_target(k2_guests DEPENDS ${k2_outputs})
add_dependencies(test_windows k2_guests)

# The memory, heap, module and resource programs (k5_*.c) and their DLL,
# which carries the same resources as k5_modules.exe: kernel32 through an
# import library of their own.
add_custom_command(OUTPUT "${win32_out}/libk5_kernel32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/k5_kernel32.def" -l "${win32_out}/libk5_kernel32.a"
    DEPENDS "${win32_source}/k5_kernel32.def" VERBATIM)
add_custom_command(OUTPUT "${win32_out}/k5_resources.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" "${win32_source}/k5_resources.rc" -O coff -o "${win32_out}/k5_resources.res"
    DEPENDS "${win32_source}/k5_resources.rc" VERBATIM)
set(win32_outputs)
foreach(program k5_memory k5_heap)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS k5_kernel32 OPTIONS ${exe_entry})
endforeach()
branox_win32_guest(k5_modules.exe SOURCES k5_modules.c k5_resources.res LIBS k5_kernel32 OPTIONS ${exe_entry})
branox_win32_guest(k5dll.dll SOURCES k5_dll.c k5_dll.def k5_resources.res LIBS k5_kernel32 OPTIONS ${dll_entry})
branox_win32_guest(k5refuse.dll SOURCES k5_dll.c k5_dll.def LIBS k5_kernel32 OPTIONS ${dll_entry} -DREFUSE)
foreach(output k5_memory.exe k5_heap.exe k5_modules.exe k5dll.dll k5refuse.dll)
    add_custom_command(OUTPUT "${win32_out}/${output}" APPEND
        DEPENDS "${win32_source}/k5_guest.h" "${win32_source}/k1_guest.h")
endforeach()
add_custom_target(k5_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows k5_guests)

# Paths, file handles, copy, move and delete (k3_*.c): kernel32 through an
# import library of their own.
add_custom_command(OUTPUT "${win32_out}/libk3_kernel32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/k3_kernel32.def" -l "${win32_out}/libk3_kernel32.a"
    DEPENDS "${win32_source}/k3_kernel32.def" VERBATIM)
set(win32_outputs)
foreach(program k3_paths k3_files k3_copy k3_memory)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS k3_kernel32 OPTIONS ${exe_entry})
    add_custom_command(OUTPUT "${win32_out}/${program}.exe" APPEND
        DEPENDS "${win32_source}/k3_guest.h" "${win32_source}/k1_guest.h")
endforeach()
add_custom_target(k3_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows k3_guests)

# Folders, directory searches, temporary names, drives and OpenFile
# (k4_folders.c): kernel32 through an import library of their own.
add_custom_command(OUTPUT "${win32_out}/libk4_kernel32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/k4_kernel32.def" -l "${win32_out}/libk4_kernel32.a"
    DEPENDS "${win32_source}/k4_kernel32.def" VERBATIM)
set(win32_outputs)
branox_win32_guest(k4_folders.exe SOURCES k4_folders.c LIBS k4_kernel32 OPTIONS ${exe_entry})
add_custom_command(OUTPUT "${win32_out}/k4_folders.exe" APPEND
    DEPENDS "${win32_source}/k4_guest.h" "${win32_source}/k1_guest.h")
add_custom_target(k4_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows k4_guests)

# Process creation and profiles (k8_*.c): kernel32 and user32 through import
# libraries of their own.
foreach(def k8_kernel32 k8_user32)
    add_custom_command(OUTPUT "${win32_out}/lib${def}.a"
        COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/${def}.def" -l "${win32_out}/lib${def}.a"
        DEPENDS "${win32_source}/${def}.def" VERBATIM)
endforeach()
set(win32_outputs)
foreach(program k8_parent k8_child k8_profiles)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS k8_kernel32 k8_user32 OPTIONS ${exe_entry})
    add_custom_command(OUTPUT "${win32_out}/${program}.exe" APPEND
        DEPENDS "${win32_source}/k8_guest.h" "${win32_source}/k1_guest.h")
endforeach()
add_custom_target(k8_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows k8_guests)

# USER32's character functions and formatter (user_chars.c): user32 through an
# import library of its own, kernel32 output through the shared one.
add_custom_command(OUTPUT "${win32_out}/libuser_chars_user32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/user_chars_user32.def" -l "${win32_out}/libuser_chars_user32.a"
    DEPENDS "${win32_source}/user_chars_user32.def" VERBATIM)
set(win32_outputs)
branox_win32_guest(user_chars.exe SOURCES user_chars.c LIBS kernel32 user_chars_user32 OPTIONS ${exe_entry})
add_custom_command(OUTPUT "${win32_out}/user_chars.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
add_custom_target(user_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows user_guests)

# Native replacement hooks (w10_*.c): the Bink stand-in DLL at base 10000000h,
# the program that calls its routines, and the game stand-in whose getter the
# test writes into the built file; kernel32 through an import library of its own.
add_custom_command(OUTPUT "${win32_out}/libw10_kernel32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/w10_kernel32.def" -l "${win32_out}/libw10_kernel32.a"
    DEPENDS "${win32_source}/w10_kernel32.def" VERBATIM)
set(win32_outputs)
branox_win32_guest(w10_binkw32.dll SOURCES w10_binkw32.c OPTIONS ${dll_entry} -Wl,--image-base=0x10000000)
branox_win32_guest(w10_bink.exe SOURCES w10_bink.c LIBS w10_kernel32 OPTIONS ${exe_entry})
branox_win32_guest(w10_vireo.exe SOURCES w10_vireo.c LIBS w10_kernel32 OPTIONS ${exe_entry})
foreach(output w10_bink.exe w10_vireo.exe)
    add_custom_command(OUTPUT "${win32_out}/${output}" APPEND DEPENDS "${win32_source}/k1_guest.h")
endforeach()
add_custom_target(w10_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows w10_guests)

# The registry functions of advapi32.dll (reg_api.c): advapi32 and kernel32
# through import libraries of their own.
foreach(def reg_advapi32 reg_kernel32)
    add_custom_command(OUTPUT "${win32_out}/lib${def}.a"
        COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/${def}.def" -l "${win32_out}/lib${def}.a"
        DEPENDS "${win32_source}/${def}.def" VERBATIM)
endforeach()
set(win32_outputs)
branox_win32_guest(reg_api.exe SOURCES reg_api.c LIBS reg_kernel32 reg_advapi32 OPTIONS ${exe_entry})
add_custom_command(OUTPUT "${win32_out}/reg_api.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
add_custom_target(reg_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows reg_guests)

# USER32's window classes, coordinates and rectangles (user_classes.c): user32
# through an import library of its own, kernel32 through k5's.
add_custom_command(OUTPUT "${win32_out}/libuser_classes_user32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/user_classes_user32.def" -l "${win32_out}/libuser_classes_user32.a"
    DEPENDS "${win32_source}/user_classes_user32.def" VERBATIM)
set(win32_outputs)
branox_win32_guest(user_classes.exe SOURCES user_classes.c LIBS k5_kernel32 user_classes_user32 OPTIONS ${exe_entry})
add_custom_command(OUTPUT "${win32_out}/user_classes.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
add_custom_target(user_class_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows user_class_guests)

# USER32's posting, registered messages, sending and hooks (user_post.c):
# user32 and kernel32 through import libraries of their own.
foreach(def user_post_user32 user_post_kernel32)
    add_custom_command(OUTPUT "${win32_out}/lib${def}.a"
        COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/${def}.def" -l "${win32_out}/lib${def}.a"
        DEPENDS "${win32_source}/${def}.def" VERBATIM)
endforeach()
set(win32_outputs)
branox_win32_guest(user_post.exe SOURCES user_post.c LIBS user_post_kernel32 user_post_user32 OPTIONS ${exe_entry})
add_custom_command(OUTPUT "${win32_out}/user_post.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
add_custom_target(user_post_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows user_post_guests)
# The guest C runtime (crt_*.c): msvcrt.dll through an import library of its
# own (without -fno-builtin gcc would inline or fold the calls); crt_startup
# with MinGW's own C start-up, whose msvcrt imports are not all served. The
# same crt_runtime.c built for the host prints the expected text.
add_custom_command(OUTPUT "${win32_out}/libcrt_msvcrt.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/crt_msvcrt.def" -l "${win32_out}/libcrt_msvcrt.a"
    DEPENDS "${win32_source}/crt_msvcrt.def" VERBATIM)
set(win32_outputs)
foreach(program crt_runtime crt_unserved)
    branox_win32_guest(${program}.exe SOURCES ${program}.c LIBS crt_msvcrt kernel32 OPTIONS ${exe_entry} -fno-builtin)
    add_custom_command(OUTPUT "${win32_out}/${program}.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
endforeach()
add_custom_command(OUTPUT "${win32_out}/crt_startup.exe"
    COMMAND "${BRANOX_MINGW_GCC}" -O1 -o "${win32_out}/crt_startup.exe" "${win32_source}/crt_startup.c"
    DEPENDS "${win32_source}/crt_startup.c" VERBATIM)
list(APPEND win32_outputs "${win32_out}/crt_startup.exe")
add_custom_target(crt_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows crt_guests)
add_executable(crt_runtime_host "${win32_source}/crt_runtime.c")
target_compile_definitions(crt_runtime_host PRIVATE CRT_HOST)
target_compile_options(crt_runtime_host PRIVATE -fno-builtin)
target_link_libraries(crt_runtime_host PRIVATE m)
add_dependencies(test_windows crt_runtime_host)
target_compile_definitions(test_windows PRIVATE CRT_RUNTIME_HOST="$<TARGET_FILE:crt_runtime_host>")
# The host's window test runs a Windows program in the real window.
if(TARGET test_host)
    add_dependencies(test_host win32_guests)
    target_compile_definitions(test_host PRIVATE BRANOX_WIN32_GUESTS="${win32_out}")
endif()
# winmm's multimedia timers, joystick and auxiliary volume (wave_timers.c):
# winmm and kernel32 through import libraries of their own.
foreach(def wave_winmm wave_kernel32)
    add_custom_command(OUTPUT "${win32_out}/lib${def}.a"
        COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/${def}.def" -l "${win32_out}/lib${def}.a"
        DEPENDS "${win32_source}/${def}.def" VERBATIM)
endforeach()
set(win32_outputs)
branox_win32_guest(wave_timers.exe SOURCES wave_timers.c LIBS wave_kernel32 wave_winmm OPTIONS ${exe_entry})
add_custom_command(OUTPUT "${win32_out}/wave_timers.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
add_custom_target(wave_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows wave_guests)

# GDI32 drawing, palettes, text and refused inputs (gdi_*.c): gdi32 through an
# import library of its own, kernel32 through k5's.
add_custom_command(OUTPUT "${win32_out}/libgdi_gdi32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/gdi_gdi32.def" -l "${win32_out}/libgdi_gdi32.a"
    DEPENDS "${win32_source}/gdi_gdi32.def" VERBATIM)
set(win32_outputs)
foreach(guest gdi_draw gdi_text gdi_hostile gdi_spacing)
    branox_win32_guest(${guest}.exe SOURCES ${guest}.c LIBS k5_kernel32 gdi_gdi32 OPTIONS ${exe_entry})
    add_custom_command(OUTPUT "${win32_out}/${guest}.exe" APPEND
        DEPENDS "${win32_source}/k1_guest.h" "${win32_source}/gdi_guest.h")
endforeach()
add_custom_target(gdi_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows gdi_guests)

# The first window program (user_window.c): a window with a child, a timer,
# the message loop and the end by PostQuitMessage; user32 and kernel32
# through import libraries of their own.
foreach(def user_window_user32 user_window_kernel32)
    add_custom_command(OUTPUT "${win32_out}/lib${def}.a"
        COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/${def}.def" -l "${win32_out}/lib${def}.a"
        DEPENDS "${win32_source}/${def}.def" VERBATIM)
endforeach()
set(win32_outputs)
branox_win32_guest(user_window.exe SOURCES user_window.c LIBS user_window_kernel32 user_window_user32
                   OPTIONS ${exe_entry})
add_custom_command(OUTPUT "${win32_out}/user_window.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
add_custom_target(user_window_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows user_window_guests)

# USER32's window creation and destruction (user_create.c): user32 through an
# import library of its own, kernel32 through user_post's.
add_custom_command(OUTPUT "${win32_out}/libuser_create_user32.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/user_create_user32.def" -l "${win32_out}/libuser_create_user32.a"
    DEPENDS "${win32_source}/user_create_user32.def" VERBATIM)
set(win32_outputs)
branox_win32_guest(user_create.exe SOURCES user_create.c LIBS user_post_kernel32 user_create_user32 OPTIONS ${exe_entry})
add_custom_command(OUTPUT "${win32_out}/user_create.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
add_custom_target(user_create_guests DEPENDS ${win32_outputs})
add_dependencies(test_windows user_create_guests)

# winmm's MCI devices, multimedia file functions and PlaySound (mm_*.c): winmm
# through an import library of its own, kernel32 through wave_timers'. The
# sound's WAV file is written by a script and is the program's resource too.
add_custom_command(OUTPUT "${win32_out}/libmm_winmm.a"
    COMMAND "${BRANOX_MINGW_DLLTOOL}" -k -d "${win32_source}/mm_winmm.def" -l "${win32_out}/libmm_winmm.a"
    DEPENDS "${win32_source}/mm_winmm.def" VERBATIM)
add_custom_command(OUTPUT "${win32_out}/chime.wav"
    COMMAND sh "${win32_source}/mm_chime_wav.sh" "${win32_out}/chime.wav"
    DEPENDS "${win32_source}/mm_chime_wav.sh" VERBATIM)
add_custom_command(OUTPUT "${win32_out}/mm_sound.res"
    COMMAND "${BRANOX_MINGW_WINDRES}" -I "${win32_out}" "${win32_source}/mm_sound.rc" -O coff
            -o "${win32_out}/mm_sound.res"
    DEPENDS "${win32_source}/mm_sound.rc" "${win32_out}/chime.wav" VERBATIM)
set(win32_outputs)
branox_win32_guest(mm_mci.exe SOURCES mm_mci.c LIBS wave_kernel32 mm_winmm OPTIONS ${exe_entry})
branox_win32_guest(mm_sound.exe SOURCES mm_sound.c mm_sound.res LIBS wave_kernel32 mm_winmm OPTIONS ${exe_entry})
foreach(guest mm_mci mm_sound)
    add_custom_command(OUTPUT "${win32_out}/${guest}.exe" APPEND DEPENDS "${win32_source}/k1_guest.h")
endforeach()
add_custom_target(mm_guests DEPENDS ${win32_outputs} "${win32_out}/chime.wav")
add_dependencies(test_windows mm_guests)

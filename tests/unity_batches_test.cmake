# Checks how cmake/unity_build.cmake batches sources: configures a small
# project of sources written here (nothing is compiled) and compares its
# batches with the ones worked out by hand from the joining rules.
#   cmake -DROOT=<repository> -DWORK=<scratch folder> -DCOMPILER=<c++> -P unity_batches_test.cmake

set(project "${WORK}/project")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${project}")

# Each source's text. In library order:
#   a, c: unrelated names; b: a helper of a's name (another overload)
#   d, e: the same using-declaration; k: one of that name from elsewhere
#   f: a constant named like g's folder header's namespace
#   i: a using-directive, which j lacks; h: defines a macro
set(sources a b c d e f g k i j h)
set(text_a "int helper(int x) { return x; }\n")
set(text_b "long helper(long x) { return x; }\n")
set(text_c "int c_value() { return 3; }\n")
set(text_d "using ns::shared_name;\nint d_value() { return 4; }\n")
set(text_e "using ns::shared_name;\nint e_value() { return 5; }\n")
set(text_f "constexpr int edit_style = 1;\n")
set(text_g "#include \"g_styles.h\"\nint g_value() { return 7; }\n")
set(text_i "using namespace std;\nint i_value() { return 9; }\n")
set(text_j "int j_value() { return 10; }\n")
set(text_k "using other::shared_name;\nint k_value() { return 11; }\n")
set(text_h "#define H_VALUE 8\nint h_value() { return H_VALUE; }\n")
file(WRITE "${project}/g_styles.h" "#pragma once\nnamespace edit_style {\nconstexpr int plain = 0;\n}\n")
set(files)
foreach(name IN LISTS sources)
    file(WRITE "${project}/${name}.cpp" "${text_${name}}")
    list(APPEND files "${name}.cpp")
endforeach()
list(JOIN files " " files)
file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(unity_batches CXX)
set(BRANOX_UNITY_BUILD ON CACHE BOOL \"\" FORCE)
include(\"${ROOT}/cmake/unity_build.cmake\")
add_library(members STATIC ${files})
")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${project}/build" "-DCMAKE_CXX_COMPILER=${COMPILER}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "configuring the sample project failed:\n${output}")
endif()

# The batches as lists of member names, in batch order.
file(GLOB batch_files "${project}/build/unity/members/batch*.cpp")
list(SORT batch_files)
set(found)
foreach(batch IN LISTS batch_files)
    file(STRINGS "${batch}" lines REGEX "^#include")
    set(members)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^#include \"(.*)\\.cpp\"$" "\\1" member "${line}")
        get_filename_component(member "${member}" NAME)
        list(APPEND members "${member}")
    endforeach()
    list(JOIN members "," members)
    list(APPEND found "${members}")
endforeach()

# a takes the first batch; b's overload of helper must not join it, so b
# starts the second; c, d and e fit the first (d and e bring in the same
# name); f's constant does too, but g's namespace of that name does not,
# so g joins b; k's shared_name is another entity than d's, so k joins them
# too; i adds a using-directive, after which j may not follow in the first
# batch. h stays alone.
set(expected "a,c,d,e,f,i" "b,g,k,j")
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "unity batches: expected [${expected}], found [${found}]")
endif()
message(STATUS "unity batches as expected: ${found}")

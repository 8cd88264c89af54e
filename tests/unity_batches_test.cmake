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
#   m, n: the same compile options of their own; o: other options
#   q: includes p.h; p: defines what its own header p.h declares
#   s: an overload of what t.h declares; u: includes t.h
set(sources a b c d e f g k i j h m n o q p s u)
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
set(text_m "float m_value(float x) { return x * x + 1; }\n")
set(text_n "float n_value(float x) { return x * x + 2; }\n")
set(text_o "float o_value(float x) { return x * x + 3; }\n")
set(text_p "#include \"p.h\"\nint p_value() { return 16; }\n")
set(text_s "#include \"t.h\"\nlong t_fn(long x) { return x; }\n")
set(text_u "#include \"t.h\"\nint u_value() { return t_fn(1); }\n")
set(text_q "#include \"p.h\"\nint q_value() { return p_value() + 1; }\n")
file(WRITE "${project}/t.h" "#pragma once\nint t_fn(int x);\n")
file(WRITE "${project}/p.h" "#pragma once\nint p_value();\n")
file(WRITE "${project}/g_styles.h" "#pragma once\nnamespace edit_style {\nconstexpr int plain = 0;\n}\n")
set(files)
foreach(name IN LISTS sources)
    file(WRITE "${project}/${name}.cpp" "${text_${name}}")
    list(APPEND files "${name}.cpp")
endforeach()
list(JOIN files " " files)
file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(unity_batches CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(BRANOX_UNITY_BUILD ON CACHE BOOL \"\" FORCE)
include(\"${ROOT}/cmake/unity_build.cmake\")
add_library(members STATIC ${files})
set_source_files_properties(m.cpp n.cpp PROPERTIES COMPILE_OPTIONS \"-ffp-contract=off;-fno-fast-math\")
set_source_files_properties(o.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${project}/build" -G Ninja "-DCMAKE_CXX_COMPILER=${COMPILER}"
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
# batch. h stays alone. m and n, with the same options, make a batch of their
# own, which is compiled with them; o's other options keep it alone. q and p
# (after i, they go with b) name the same p_value, p.h's. s joins them too,
# but u, which would see s's overload of t_fn, does not: it stays alone.
set(expected "a,c,d,e,f,i" "b,g,k,j,q,p,s" "m,n")
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "unity batches: expected [${expected}], found [${found}]")
endif()
# The m and n batch is compiled with their options, the others without.
file(READ "${project}/build/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(options_batch "")
set(plain_batch "")
foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(JSON command GET "${commands}" ${i} command)
    if(file MATCHES "/batch2\\.cpp$")
        set(options_batch "${command}")
    elseif(file MATCHES "/batch0\\.cpp$")
        set(plain_batch "${command}")
    endif()
endforeach()
if(NOT options_batch MATCHES "-ffp-contract=off -fno-fast-math" OR NOT plain_batch OR plain_batch MATCHES "ffp-contract")
    message(FATAL_ERROR "unity batches: a batch is not compiled with its members' options:\n"
                        "${options_batch}\n${plain_batch}")
endif()
message(STATUS "unity batches as expected: ${found}")

# Checks that the test programs' objects can be reused from ccache by a
# fresh clone: no compile command of theirs may name this clone's folders
# where ccache hashes the text as it stands (definitions and flags; ccache
# rewrites include folders and the precompiled header's path relative to
# the clone itself). The precompiled header's own compile and the one
# generated source of paths per program are made afresh in each clone.
#   cmake -DNINJA_FILE=<build.ninja> -DSOURCE=<repository> -DBINARY=<build folder> -P portable_test_objects.cmake

file(STRINGS "${NINJA_FILE}" lines)
set(object "")
set(checked 0)
set(faults "")
foreach(line IN LISTS lines)
    if(line MATCHES "^build (tests/CMakeFiles/test_[^ ]*\\.o):")
        set(object "${CMAKE_MATCH_1}")
        if(object MATCHES "^tests/CMakeFiles/test_pch\\.dir/" OR object MATCHES "_paths\\.cpp\\.o$")
            set(object "")
        else()
            math(EXPR checked "${checked} + 1")
        endif()
    elseif(line MATCHES "^build ")
        set(object "")
    elseif(object AND line MATCHES "^  (DEFINES|FLAGS) = (.*)$")
        set(command "${CMAKE_MATCH_2}")
        string(REGEX REPLACE "-include-pch -Xclang [^ ]+" "" text "${command}")
        foreach(folder IN ITEMS "${SOURCE}" "${BINARY}")
            string(FIND "${text}" "${folder}" at)
            if(NOT at EQUAL -1)
                list(APPEND faults "${object} names ${folder}: ${command}")
                break()
            endif()
        endforeach()
    endif()
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no test object found in ${NINJA_FILE}")
endif()
if(faults)
    list(LENGTH faults count)
    list(GET faults 0 first)
    message(FATAL_ERROR "${count} test objects would differ between clones, first: ${first}")
endif()
message(STATUS "${checked} test objects name no folder of this clone")

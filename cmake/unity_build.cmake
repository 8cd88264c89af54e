# Unity builds: the sources of each library and test program compiled in
# batches, each batch one generated source that includes its members. Most of
# a source's compile time here is parsing the same headers (the Windows
# process, the CPU, GoogleTest), which a batch parses once; a whole build
# (CI's two builds of a fresh clone) takes far less CPU time, while changing
# one file recompiles its batch. Off by default; scripts/setup.sh turns it on.
#
# CMake's own UNITY_BUILD is not used: its batch sources include the members
# by absolute path, so that a clone in another folder could reuse no batch
# object from ccache. Ours include them by their path from the repository
# root, which every target has on its include path.
#
# Joining sources must not change what any of them means. A member therefore
#   - has no compile definitions or include folders of its own, and the
#     compile options of its own that every other member has (the batch is
#     compiled with them: the rasteriser's floating-point rule, say);
#   - defines no macro (it would reach the members after it, and a header
#     they read might already have been read without it), and inserts no
#     .inc or source file (their file-level names are not looked at);
#   - declares nothing at file level, itself or in a header of its own
#     folder, under a name another member of its batch (or another header)
#     declares there: two file-local helpers of one name but different
#     parameters would silently overload each other, and two constants or
#     classes of one name would not compile;
#   - has every using-directive at file level the members before it have
#     (theirs reach it: a name of its own might find another meaning, or
#     become ambiguous); a using-declaration counts as a declared name.
# A source with definitions or include folders of its own, or against the
# second rule, is compiled on its own; one against the others goes into the
# first batch where it breaks none, or starts a new one. Sources outside the repository (generated ones) are compiled on their
# own too.
option(BRANOX_UNITY_BUILD "Compile the libraries' and test programs' sources in batches" OFF)
set(BRANOX_UNITY_BATCH_SIZE 8 CACHE STRING "Most sources in one unity batch")

# The names a source declares at file level (functions, variables, types,
# aliases, namespaces and using-declarations), each as <name>@<file> (a
# namespace as <name>@namespace, a using-declaration as <name>@using:<where
# from>, so that the same one in two members is no clash), and the
# namespaces of its using-directives there, on lines that start in column
# one (the house style never indents namespace contents).
# Forward declarations of classes are left out; everything else counts, so a
# name that only looks alike merely sends a source to another batch.
function(branox_unity_file_names source names_out usings_out)
    file(RELATIVE_PATH origin "${PROJECT_SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" lines REGEX "^[A-Za-z_]")
    set(names)
    set(usings)
    foreach(line IN LISTS lines)
        if(line MATCHES "^namespace ([A-Za-z_][A-Za-z0-9_]*) *{")
            # Namespaces of one name join; a namespace and another entity of
            # its name do not.
            list(APPEND names "${CMAKE_MATCH_1}@namespace")
        elseif(line MATCHES "^namespace " OR line MATCHES "^(struct|class|union) [A-Za-z_][A-Za-z0-9_]*;")
            continue()
        elseif(line MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) =")
            list(APPEND names "${CMAKE_MATCH_1}@${origin}")
        elseif(line MATCHES "^using namespace ([A-Za-z0-9_:]+)")
            list(APPEND usings "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^using ([A-Za-z0-9_:]*)::([A-Za-z_][A-Za-z0-9_]*) *;?$")
            # Named by what it brings in: the same using-declaration in two
            # members of a batch names one entity twice, which is allowed.
            list(APPEND names "${CMAKE_MATCH_2}@using:${CMAKE_MATCH_1}")
        elseif(line MATCHES "^(struct|class|union|enum|enum class|enum struct) ([A-Za-z_][A-Za-z0-9_]*)")
            list(APPEND names "${CMAKE_MATCH_2}@${origin}")
        elseif(line MATCHES "^[A-Za-z_][^;=({]*[ *&]([A-Za-z_][A-Za-z0-9_]*) *[(={[;]")
            list(APPEND names "${CMAKE_MATCH_1}@${origin}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES usings)
    # The headers of its own folder it includes (a test's helpers, a
    # subsystem's internal header) declare names that only it sees.
    if(NOT source MATCHES "\\.h$")
        get_filename_component(folder "${source}" DIRECTORY)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            if(NOT line MATCHES "\"([^\"]+\\.h)\"")
                continue()
            endif()
            set(header "${folder}/${CMAKE_MATCH_1}")
            if(NOT EXISTS "${header}")
                set(header "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
            endif()
            get_filename_component(header_folder "${header}" DIRECTORY)
            if(EXISTS "${header}" AND header_folder STREQUAL folder)
                branox_unity_file_names("${header}" header_names header_usings)
                # A source defining what its own header (its name with .h)
                # declares defines that entity, not one of its own.
                get_filename_component(stem "${source}" NAME_WE)
                get_filename_component(header_stem "${header}" NAME_WE)
                if(stem STREQUAL header_stem)
                    foreach(name IN LISTS header_names)
                        string(REGEX REPLACE "@.*" "" bare "${name}")
                        list(REMOVE_ITEM names "${bare}@${origin}")
                    endforeach()
                endif()
                list(APPEND names ${header_names})
                list(APPEND usings ${header_usings})
            endif()
        endforeach()
    endif()
    list(REMOVE_DUPLICATES names)
    list(REMOVE_DUPLICATES usings)
    list(SORT usings)
    set(${names_out} "${names}" PARENT_SCOPE)
    set(${usings_out} "${usings}" PARENT_SCOPE)
endfunction()

# Whether a name of the first list (tags and their bare names) is declared
# in the second under a tag the first does not have.
function(branox_unity_tags_differ names_var bare_var other_names_var other_bare_var result)
    set(${result} FALSE PARENT_SCOPE)
    foreach(name bare IN ZIP_LISTS ${names_var} ${bare_var})
        if(bare IN_LIST ${other_bare_var} AND NOT name IN_LIST ${other_names_var})
            set(${result} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(branox_unity_target target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(folder "${PROJECT_BINARY_DIR}/unity/${target}")
    # The batches being filled: batch<i> (members in order), batch<i>_names,
    # batch<i>_bare (the names without their origin) and batch<i>_usings (the
    # last member's using-directives, which hold every earlier member's).
    # A source joins the first batch it fits, not only the newest: test files
    # share helper names so often that closing a batch at each clash left
    # most batches with two members and many sources alone.
    set(batch_count 0)
    foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${target_dir}/${source}")
        endif()
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        # Only the repository's own sources, never a generated one (the build
        # folder may lie inside the repository).
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
        file(RELATIVE_PATH in_build "${PROJECT_BINARY_DIR}" "${source}")
        if(relative MATCHES "^\\.\\./" OR NOT in_build MATCHES "^\\.\\./" OR NOT EXISTS "${source}")
            continue()
        endif()
        set(alone FALSE)
        foreach(property COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                         SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED SKIP_PRECOMPILE_HEADERS)
            get_source_file_property(value "${source}" TARGET_DIRECTORY ${target} ${property})
            if(value)
                set(alone TRUE)
            endif()
        endforeach()
        # Compile options of its own (a floating-point rule) only keep a
        # source out of the batches without exactly those options; the batch
        # is compiled with them.
        get_source_file_property(options "${source}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        if(NOT options)
            set(options "")
        endif()
        if(NOT alone)
            file(STRINGS "${source}" definitions REGEX "^[ \t]*#[ \t]*define[ \t]")
            file(STRINGS "${source}" inserts REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.(inc|cpp|c)\"")
            if(definitions OR inserts)
                set(alone TRUE)
            endif()
        endif()
        if(alone)
            continue()
        endif()
        branox_unity_file_names("${source}" names usings)
        set(bare_names)
        foreach(name IN LISTS names)
            string(REGEX REPLACE "@.*" "" bare "${name}")
            list(APPEND bare_names "${bare}")
        endforeach()
        set(chosen -1)
        set(index 0)
        while(index LESS batch_count)
            list(LENGTH batch${index} members)
            set(clash FALSE)
            if(members GREATER_EQUAL BRANOX_UNITY_BATCH_SIZE OR NOT batch${index}_options STREQUAL options)
                set(clash TRUE)
            endif()
            if(NOT clash)
                foreach(used IN LISTS batch${index}_usings)
                    if(NOT used IN_LIST usings)
                        set(clash TRUE)
                        break()
                    endif()
                endforeach()
            endif()
            # A name both declare must stand for one entity: the same tags on
            # both sides.
            if(NOT clash)
                branox_unity_tags_differ(names bare_names batch${index}_names batch${index}_bare clash)
            endif()
            if(NOT clash)
                branox_unity_tags_differ(batch${index}_names batch${index}_bare names bare_names clash)
            endif()
            if(NOT clash)
                set(chosen ${index})
                break()
            endif()
            math(EXPR index "${index} + 1")
        endwhile()
        if(chosen EQUAL -1)
            set(chosen ${batch_count})
            math(EXPR batch_count "${batch_count} + 1")
            set(batch${chosen})
            set(batch${chosen}_names)
            set(batch${chosen}_bare)
            set(batch${chosen}_options "${options}")
        endif()
        list(APPEND batch${chosen} "${source}")
        list(APPEND batch${chosen}_names ${names})
        list(APPEND batch${chosen}_bare ${bare_names})
        set(batch${chosen}_usings "${usings}")
    endforeach()
    # Each batch of two members or more becomes one generated source; a batch
    # of one stays an ordinary source.
    set(count 0)
    set(index 0)
    while(index LESS batch_count)
        set(batch "${batch${index}}")
        set(options "${batch${index}_options}")
        math(EXPR index "${index} + 1")
        list(LENGTH batch members)
        if(members LESS 2)
            continue()
        endif()
        set(text "// Made by cmake/unity_build.cmake: sources of ${target} compiled together.\n")
        set(depends)
        foreach(member IN LISTS batch)
            file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${member}")
            string(APPEND text "#include \"${relative}\"\n")
            get_source_file_property(member_depends "${member}" TARGET_DIRECTORY ${target} OBJECT_DEPENDS)
            if(member_depends)
                list(APPEND depends ${member_depends})
            endif()
        endforeach()
        set(unity "${folder}/batch${count}.cpp")
        math(EXPR count "${count} + 1")
        file(CONFIGURE OUTPUT "${unity}" CONTENT "${text}")
        set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
        target_sources(${target} PRIVATE "${unity}")
        if(options)
            set_source_files_properties("${unity}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${options}")
        endif()
        if(depends)
            list(REMOVE_DUPLICATES depends)
            set_source_files_properties("${unity}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS
                                                                                    "${depends}")
        endif()
    endwhile()
endfunction()

# Every static library and test program below <dir>. A program that links a
# library takes whole batches from it, each with its members' references, so
# every library links all it uses (a program linking the file system library
# gets the sound library its CD-audio half calls).
function(branox_unity_targets dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "STATIC_LIBRARY" OR (type STREQUAL "EXECUTABLE" AND target MATCHES "^test_"))
            branox_unity_target(${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        branox_unity_targets("${sub}")
    endforeach()
endfunction()

if(BRANOX_UNITY_BUILD)
    # At the end of the top folder, when every target and source property is set.
    cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL branox_unity_targets "${PROJECT_SOURCE_DIR}")
endif()

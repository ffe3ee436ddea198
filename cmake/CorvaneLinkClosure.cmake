# The libraries a target reaches through its link lines, for the configure-time
# checks that a library stays within its layer (tests/hvunit,
# tests/testcontrol). A static library's private links count as reached; names
# that are no target in the calling directory (generator expressions, plain
# library names) are left out.
include_guard(GLOBAL)

function(corvane_reached_targets target out)
    set(seen ${${out}})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
        get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
        # A static library's private links show up as $<LINK_ONLY:name>.
        string(REGEX REPLACE "^\\$<LINK_ONLY:([^>]+)>$" "\\1" link "${link}")
        if(link MATCHES "^\\$<" OR NOT TARGET ${link} OR link IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${link})
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
            corvane_reached_targets(${link} seen)
        endif()
    endforeach()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Writes the libraries that target reaches to file, one a line.
function(corvane_write_reached_targets target file)
    set(reached)
    corvane_reached_targets(${target} reached)
    list(JOIN reached "\n" lines)
    file(WRITE ${file} "${lines}\n")
endfunction()

# Two unit-tier tests that library stays within its layer: <library>_<name>
# checks what it reaches at configure time against ALLOWED, and
# <library>_links_check_finds feeds the check the PLANTED list and expects it
# to name the planted offenders, FOUND (", "-separated).
function(corvane_add_link_closure_tests library name)
    cmake_parse_arguments(ARG "" "FOUND" "ALLOWED;PLANTED" ${ARGN})
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${library}_reached.txt)
    corvane_write_reached_targets(${library} ${file})
    # Handed to the script with commas: a semicolon would split the argument.
    string(REPLACE ";" "," allowed "${ARG_ALLOWED}")
    string(REPLACE ";" "," planted "${ARG_PLANTED}")
    set(script ${PROJECT_SOURCE_DIR}/cmake/CheckLinkClosure.cmake)
    add_test(NAME ${library}_${name}
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=${library} "-DALLOWED=${allowed}"
                     -DREACHED=${file} -P ${script})
    add_test(NAME ${library}_links_check_finds
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=${library} "-DALLOWED=${allowed}"
                     "-DREACHED_LIST=${planted}" -P ${script})
    set_tests_properties(${library}_links_check_finds PROPERTIES PASS_REGULAR_EXPRESSION
                         "${library} reaches libraries above its layer: ${ARG_FOUND}")
    set_tests_properties(${library}_${name} ${library}_links_check_finds PROPERTIES LABELS unit)
endfunction()

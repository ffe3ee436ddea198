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

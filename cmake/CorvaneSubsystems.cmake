# corvane_add_subsystems(<folder>... [OTHER_FOLDERS <folder>...])
#
# Adds the subsystem folders of the current directory, in the order given
# (dependency order). Every listed folder must have a CMakeLists.txt, and
# every folder of the directory that has one must be listed: a misspelled or
# forgotten name fails the configure step instead of silently leaving a
# subsystem (and its tests) out of the build. A new subsystem is one more
# name in the caller's list. OTHER_FOLDERS names folders the caller adds
# itself.
function(corvane_add_subsystems)
    cmake_parse_arguments(ARG "" "" "OTHER_FOLDERS" ${ARGN})
    set(subsystems ${ARG_UNPARSED_ARGUMENTS})
    foreach(subsystem IN LISTS subsystems)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/CMakeLists.txt)
            message(FATAL_ERROR
                "Subsystem folder ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem} is listed but has no "
                "CMakeLists.txt (misspelled?)")
        endif()
    endforeach()
    file(GLOB entries RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(entry IN LISTS entries)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt AND NOT entry IN_LIST subsystems
           AND NOT entry IN_LIST ARG_OTHER_FOLDERS)
            message(FATAL_ERROR
                "Folder ${CMAKE_CURRENT_SOURCE_DIR}/${entry} has a CMakeLists.txt but is not in "
                "the subsystem list of ${CMAKE_CURRENT_LIST_FILE}")
        endif()
    endforeach()
    foreach(subsystem IN LISTS subsystems)
        add_subdirectory(${subsystem})
    endforeach()
endfunction()

# corvane_ready_pictures(<target> <qrc> <function>)
#
# Decodes the PNG files the resource file <qrc> lists at build time
# (tools/pictureprep) into a source of <target> that defines
# `void <function>()`; calling it hands the decoded pictures to PictureCache,
# so the program draws them without decoding them. The file list is read from
# the resource file, which is the bundle's one list of its pictures.
function(corvane_ready_pictures target qrc function)
    get_filename_component(qrc ${qrc} ABSOLUTE)
    get_filename_component(qrc_dir ${qrc} DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qrc})
    file(STRINGS ${qrc} lines REGEX "<file[^>]*>[^<]+\\.png</file>")
    set(pictures)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE ".*<file[^>]*>([^<]+)</file>.*" "\\1" name "${line}")
        list(APPEND pictures ${qrc_dir}/${name})
    endforeach()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
    # The tool may carry the sanitizers of the build; Qt's own allocations at
    # its exit are no leak of the bundle.
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:corvane-pictureprep> ${qrc} ${output} ${function}
        DEPENDS corvane-pictureprep ${qrc} ${pictures}
        COMMENT "Decoding the pictures of ${qrc}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()

# The key that every update package and image must be signed with.
#
# CORVANE_UPDATE_KEY names the PEM file of its Ed25519 public key on the build
# machine; the key is compiled into the program (maintenance, PackageSignature),
# so no file on the device and no imported setting can replace it or switch
# the check off. A package is installed only with a valid "<package>.sig".
#
# A board build (CORVANE_EMULATION off) does not configure without it. A
# desktop build, or one with CORVANE_DEVELOPMENT_UPDATE_KEY on, makes a
# development key pair in the build folder (update-key/) when none is given,
# signs its demonstration packages with it and hands the private half to the
# tests (CORVANE_UPDATE_SIGNING_KEY). Such a key never belongs on a board.
option(CORVANE_DEVELOPMENT_UPDATE_KEY
       "Make a development update key pair in the build folder when CORVANE_UPDATE_KEY is empty"
       ${CORVANE_EMULATION})
set(CORVANE_UPDATE_KEY "" CACHE FILEPATH
    "PEM file of the Ed25519 public key that update packages must be signed with")

set(CORVANE_UPDATE_SIGNING_KEY "")
if(CORVANE_UPDATE_KEY STREQUAL "")
    if(NOT CORVANE_DEVELOPMENT_UPDATE_KEY)
        message(FATAL_ERROR
            "A board build needs the update key: -DCORVANE_UPDATE_KEY=<PEM file of the Ed25519 "
            "public key that update packages are signed with> (README \"Provisioning\"). "
            "A desktop build may make a development key instead: -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON.")
    endif()
    find_program(CORVANE_OPENSSL openssl)
    if(NOT CORVANE_OPENSSL)
        message(FATAL_ERROR "The development update key needs the openssl program (Debian: openssl)")
    endif()
    set(_key_dir ${PROJECT_BINARY_DIR}/update-key)
    set(_private ${_key_dir}/development-private.pem)
    set(_public ${_key_dir}/development-public.pem)
    if(NOT EXISTS ${_private} OR NOT EXISTS ${_public})
        file(MAKE_DIRECTORY ${_key_dir})
        execute_process(
            COMMAND ${CORVANE_OPENSSL} genpkey -algorithm ED25519 -out ${_private}
            RESULT_VARIABLE _made OUTPUT_QUIET)
        if(_made EQUAL 0)
            execute_process(
                COMMAND ${CORVANE_OPENSSL} pkey -in ${_private} -pubout -out ${_public}
                RESULT_VARIABLE _made OUTPUT_QUIET)
        endif()
        if(NOT _made EQUAL 0)
            file(REMOVE ${_private} ${_public})
            message(FATAL_ERROR "Making the development update key failed")
        endif()
        message(STATUS "Development update key made: ${_public}")
    endif()
    set(_update_key_file ${_public})
    set(CORVANE_UPDATE_SIGNING_KEY ${_private})
else()
    get_filename_component(_update_key_file ${CORVANE_UPDATE_KEY} ABSOLUTE)
    if(NOT EXISTS ${_update_key_file})
        message(FATAL_ERROR "CORVANE_UPDATE_KEY: no file ${_update_key_file}")
    endif()
endif()

file(READ ${_update_key_file} CORVANE_UPDATE_KEY_PEM)
if(NOT CORVANE_UPDATE_KEY_PEM MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "${_update_key_file} holds no PEM public key")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${_update_key_file})
set(CORVANE_UPDATE_KEY_SOURCE ${PROJECT_BINARY_DIR}/generated/UpdateKey.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/UpdateKey.cpp.in ${CORVANE_UPDATE_KEY_SOURCE} @ONLY)

# corvane_sign_file(<target> <file>): <file>.sig, the detached signature of
# <file> that PackageSignature checks (Ed25519 over the file's SHA-512), made
# by <target> with the development key. Nothing without a development key.
function(corvane_sign_file target file)
    if(CORVANE_UPDATE_SIGNING_KEY STREQUAL "")
        return()
    endif()
    add_custom_command(OUTPUT ${file}.sig
        COMMAND ${CORVANE_OPENSSL} dgst -sha512 -binary -out ${file}.sha512 ${file}
        COMMAND ${CORVANE_OPENSSL} pkeyutl -sign -rawin -inkey ${CORVANE_UPDATE_SIGNING_KEY}
                -in ${file}.sha512 -out ${file}.sig
        COMMAND ${CMAKE_COMMAND} -E remove ${file}.sha512
        DEPENDS ${file} ${CORVANE_UPDATE_SIGNING_KEY}
        VERBATIM)
    add_custom_target(${target} DEPENDS ${file}.sig)
endfunction()

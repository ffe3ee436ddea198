# Precompiled headers of the Qt headers, shared by many targets.
#
# Parsing Qt's headers was half of an object's compile time in the sanitizer
# build. Each precompiled header is made once, by a target that only carries
# it, with the flags and Qt's definitions of the targets that reuse it;
# -Werror=invalid-pch proves that each of them really uses it. Two kinds per
# family: QtCore alone (what <QtTest> and most sources bring anyway), and with
# the common QtGui and QtWidgets headers for targets that link QtWidgets: a
# target without widgets must not see them (qApp, say, would name
# QApplication). The modules' QT_*_LIB definitions stay out: they would have
# to match in every reusing target, and QtTest, whose headers look at them,
# stays out too.
#
#   corvane_use_pch(<target> <family> <libraries it links...> [SKIP_MOCS])
#
# family: "test" (test programs, unoptimised in the sanitizer build) or
# "lib" (the libraries, the build's own flags). SKIP_MOCS leaves the target's
# moc collection without the header.

# GCC's checks are what -Winvalid-pch reports; other compilers build without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(_corvane_pch_default ON)
else()
    set(_corvane_pch_default OFF)
endif()
option(CORVANE_PCH "Share precompiled headers of the Qt headers between targets"
       ${_corvane_pch_default})

set(_corvane_pch_gui_headers
    <QtGui/QImage> <QtGui/QPainter> <QtGui/QKeyEvent> <QtGui/QPainterPath> <QtGui/QPixmap>
    <QtGui/QFont> <QtGui/QFontMetrics> <QtGui/QColor> <QtGui/QGuiApplication> <QtGui/QScreen>
    <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel>
    <QtWidgets/QVBoxLayout> <QtWidgets/QHBoxLayout> <QtWidgets/QGridLayout>
    <QtWidgets/QPushButton> <QtWidgets/QListWidget> <QtWidgets/QTableView>
    <QtWidgets/QHeaderView> <QtWidgets/QStyle>)

function(_corvane_pch_target family kind)
    set(target corvane_pch_${family}_${kind})
    if(TARGET ${target})
        return()
    endif()
    set(source ${PROJECT_BINARY_DIR}/${target}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "int corvane_pch_anchor_${family}_${kind}() { return 0; }\n")
    endif()
    # Made in the top folder, with the flags every folder has.
    if(family STREQUAL "test")
        add_library(${target} OBJECT ${source})
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        if(CORVANE_SANITIZE)
            target_compile_options(${target} PRIVATE -O0)
        endif()
    else()
        add_library(${target} STATIC ${source})
    endif()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
    set(modules Core)
    set(headers <QtCore/QtCore>)
    if(kind STREQUAL "gui")
        list(APPEND modules Gui Widgets)
        list(APPEND headers ${_corvane_pch_gui_headers})
    endif()
    foreach(module IN LISTS modules)
        get_target_property(dirs Qt5::${module} INTERFACE_INCLUDE_DIRECTORIES)
        target_include_directories(${target} SYSTEM PRIVATE ${dirs})
    endforeach()
    get_target_property(options Qt5::Core INTERFACE_COMPILE_OPTIONS) # Qt's -fPIC
    target_compile_options(${target} PRIVATE ${options})
    # The definitions Qt adds to every target that links it, less the
    # modules' own (see above): QT_NO_DEBUG outside Debug builds, which Qt's
    # headers read, so a header made without it is refused by every object.
    foreach(module IN LISTS modules)
        get_target_property(definitions Qt5::${module} INTERFACE_COMPILE_DEFINITIONS)
        if(definitions)
            list(FILTER definitions EXCLUDE REGEX "^QT_[A-Z]+_LIB$")
            target_compile_definitions(${target} PRIVATE ${definitions})
        endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Whether one of the libraries links Qt5::<module> (Core: any Qt module),
# directly or through others.
function(_corvane_links_qt out module)
    foreach(lib IN LISTS ARGN)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        # Every Qt module brings QtCore.
        if(lib STREQUAL "Qt5::${module}" OR (module STREQUAL "Core" AND lib MATCHES "^Qt5::"))
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${lib} OR lib MATCHES "^Qt5::")
            continue()
        endif()
        get_property(known GLOBAL PROPERTY _corvane_links_${module}_${lib} SET)
        if(NOT known)
            get_target_property(imported ${lib} IMPORTED)
            set(deps)
            if(NOT imported)
                get_target_property(direct ${lib} LINK_LIBRARIES)
                if(direct)
                    list(APPEND deps ${direct})
                endif()
            endif()
            get_target_property(iface ${lib} INTERFACE_LINK_LIBRARIES)
            if(iface)
                list(APPEND deps ${iface})
            endif()
            _corvane_links_qt(answer ${module} ${deps})
            if(NOT answer)
                set(answer FALSE)
            endif()
            set_property(GLOBAL PROPERTY _corvane_links_${module}_${lib} ${answer})
        endif()
        get_property(answer GLOBAL PROPERTY _corvane_links_${module}_${lib})
        if(answer)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

function(corvane_use_pch target family)
    if(NOT CORVANE_PCH)
        return()
    endif()
    cmake_parse_arguments(ARG "SKIP_MOCS" "" "" ${ARGN})
    # A target without Qt (a plain library with a moc-free collection) could
    # not even parse the header where it cannot use the precompiled one.
    _corvane_links_qt(qt Core ${ARG_UNPARSED_ARGUMENTS})
    _corvane_links_qt(widgets Widgets ${ARG_UNPARSED_ARGUMENTS})
    if(NOT qt AND NOT widgets)
        return()
    endif()
    set(kind core)
    if(widgets)
        set(kind gui)
    endif()
    target_precompile_headers(${target} REUSE_FROM corvane_pch_${family}_${kind})
    # A header that an object cannot use is an error in every build type, not
    # a warning lost among the build's output.
    target_compile_options(${target} PRIVATE -Winvalid-pch -Werror=invalid-pch)
    if(ARG_SKIP_MOCS)
        get_target_property(binary ${target} BINARY_DIR)
        set_source_files_properties(${binary}/${target}_autogen/mocs_compilation.cpp
                                    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# Every static library below the folder reuses the "lib" header of its kind.
function(corvane_use_pch_below dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            get_target_property(libs ${target} LINK_LIBRARIES)
            if(NOT libs)
                set(libs)
            endif()
            corvane_use_pch(${target} lib ${libs})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        corvane_use_pch_below(${subdir})
    endforeach()
endfunction()

if(CORVANE_PCH)
    foreach(family test lib)
        _corvane_pch_target(${family} core)
        _corvane_pch_target(${family} gui)
    endforeach()
endif()

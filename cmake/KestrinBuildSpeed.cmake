# Build speed: ccache when it is installed, and precompiled Qt headers for the targets that
# parse the most of Qt.

find_program(KESTRIN_CCACHE ccache)
if(KESTRIN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
endif()

# One precompiled set of Qt headers serves every library and every test, so the build keeps a
# single copy of it. GCC refuses a precompiled header under which a macro it was built with is
# missing, so the holder defines no Qt module macro but QT_CORE_LIB, which every target has;
# the other modules lend only their include folders.
add_library(kestrin_qt_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Empty.cpp)
target_link_libraries(kestrin_qt_pch PRIVATE Qt6::Core)
foreach(module Gui Widgets Sql Network)
  target_include_directories(kestrin_qt_pch SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()
target_precompile_headers(kestrin_qt_pch PRIVATE
  ${PROJECT_SOURCE_DIR}/cmake/pch/QtCoreHeaders.h
  ${PROJECT_SOURCE_DIR}/cmake/pch/QtWidgetHeaders.h)

# kestrin_precompile_qt(<target>): the target's sources include the shared precompiled headers.
function(kestrin_precompile_qt target)
  target_precompile_headers(${target} REUSE_FROM kestrin_qt_pch)
endfunction()

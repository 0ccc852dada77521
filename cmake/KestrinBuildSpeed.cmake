# Build speed: ccache when it is installed, and precompiled Qt headers for the targets that
# parse the most of Qt.

find_program(KESTRIN_CCACHE ccache)
if(KESTRIN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
endif()

# One precompiled set of Qt headers serves every library, so the build keeps a single copy of
# it. GCC refuses a precompiled header under which a macro it was built with is missing, so the
# holder defines no Qt module macro but QT_CORE_LIB, which every target has; the other modules
# lend only their include folders.
add_library(kestrin_qt_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Empty.cpp)
target_link_libraries(kestrin_qt_pch PRIVATE Qt6::Core)
foreach(module Gui Widgets Sql Network)
  target_include_directories(kestrin_qt_pch SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()
target_precompile_headers(kestrin_qt_pch PRIVATE
  ${PROJECT_SOURCE_DIR}/cmake/pch/QtCoreHeaders.h
  ${PROJECT_SOURCE_DIR}/cmake/pch/QtWidgetHeaders.h)

# kestrin_precompile_qt(<target>): the library's sources include the shared precompiled headers.
function(kestrin_precompile_qt target)
  target_precompile_headers(${target} REUSE_FROM kestrin_qt_pch)
endfunction()

# The Qt modules every test links.
set(KESTRIN_TEST_QT_MODULES Qt6::Test Qt6::Widgets Qt6::Sql Qt6::Network)
# The tests share a second set that adds Qt Test. Qt Test would define its per-folder build and
# source paths in every test, which no two tests could share; the tests find their data through
# KESTRIN_TEST_DATA instead, so those two macros are left out.
if(KESTRIN_TESTS)
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
  add_library(kestrin_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Empty.cpp)
  target_link_libraries(kestrin_test_pch PRIVATE ${KESTRIN_TEST_QT_MODULES})
  target_precompile_headers(kestrin_test_pch PRIVATE
    ${PROJECT_SOURCE_DIR}/cmake/pch/QtCoreHeaders.h
    ${PROJECT_SOURCE_DIR}/cmake/pch/QtWidgetHeaders.h
    ${PROJECT_SOURCE_DIR}/cmake/pch/QtTestHeaders.h)
endif()

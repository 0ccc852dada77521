# Build speed: ccache when it is installed, and precompiled Qt headers for the targets that
# parse the most of Qt.

find_program(KESTRIN_CCACHE ccache)
if(KESTRIN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
endif()

# kestrin_precompile_qt(<target> [GUI]): the target's sources share one precompiled set of Qt
# headers; GUI adds the widget headers.
function(kestrin_precompile_qt target)
  cmake_parse_arguments(P "GUI" "" "" ${ARGN})
  set(headers ${PROJECT_SOURCE_DIR}/cmake/pch/QtCoreHeaders.h)
  if(P_GUI)
    list(APPEND headers ${PROJECT_SOURCE_DIR}/cmake/pch/QtWidgetHeaders.h)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Every test parses the same Qt headers: the tests reuse one precompiled header, built once.
# A header is only reused under the same Qt modules, so every test links them all. Qt Test
# stays out of it: it defines a build folder of its own for each test.
set(KESTRIN_TEST_PCH_MODULES Qt6::Widgets Qt6::Sql Qt6::Network)
if(KESTRIN_TESTS)
  add_library(kestrin_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Empty.cpp)
  target_link_libraries(kestrin_test_pch PRIVATE ${KESTRIN_TEST_PCH_MODULES})
  target_precompile_headers(kestrin_test_pch PRIVATE
    ${PROJECT_SOURCE_DIR}/cmake/pch/QtCoreHeaders.h
    ${PROJECT_SOURCE_DIR}/cmake/pch/QtWidgetHeaders.h)
endif()

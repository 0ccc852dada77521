# kestrin_add_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# One Qt Test executable per test file, run by CTest under the offscreen platform with
# message boxes answered automatically, so no test can block on a window.
function(kestrin_add_test)
  if(NOT KESTRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # The precompiled test headers hold only if the test defines every module macro they were
  # made with: each test links the same modules.
  target_link_libraries(${T_NAME} PRIVATE ${KESTRIN_TEST_QT_MODULES} ${T_LIBS})
  target_precompile_headers(${T_NAME} REUSE_FROM kestrin_test_pch)
  # A test includes its own moc output, which leaves the generated moc file empty: loading the
  # precompiled headers for it would cost more than the file itself.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTRIN_MSGBOX=auto;KESTRIN_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KESTRIN_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
    TIMEOUT 300)
endfunction()

# kestrin_add_tests(LIBS <targets...>): every tst_*.cpp of this folder's tests/ becomes one test.
function(kestrin_add_tests)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
  foreach(source ${test_sources})
    get_filename_component(name ${source} NAME_WE)
    kestrin_add_test(NAME ${name} SOURCES ${source} LIBS ${T_LIBS} kestrin_testsupport)
  endforeach()
endfunction()

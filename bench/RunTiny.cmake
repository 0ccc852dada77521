# Runs one benchmark at tiny sizes: it must end well and print at least one well-formed figure
# row, and no malformed one. Usage: cmake -DBENCH=<program> "-DARGS=<a;b>" -P RunTiny.cmake
execute_process(COMMAND ${BENCH} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BENCH} ended with ${status}\n${output}\n${errors}")
endif()
string(REGEX MATCHALL "ROW[^\n]*" rows "${output}")
list(LENGTH rows count)
if(count EQUAL 0)
  message(FATAL_ERROR "${BENCH} printed no figures\n${output}\n${errors}")
endif()
# benchmark, size, figure, p50, p95, max, unit; then per reference: name (may be empty), p50,
# ratio, p95, ratio of the p95s
set(number "-?[0-9.]+")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^ROW\t[^\t]+\t[0-9]+\t[^\t]+\t${number}\t${number}\t${number}\t[^\t]+(\t[^\t]*\t${number}\t${number}\t${number}\t${number})+$")
    message(FATAL_ERROR "${BENCH} printed a malformed row: ${row}")
  endif()
endforeach()
message(STATUS "${count} figures")

# cmake -DNM=... -DLIBRARY=... -DEXPECTED="a;b;c" -P check_exports.cmake
# Fails unless the library's defined dynamic symbols are exactly EXPECTED.
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT symbols STREQUAL expected)
    message(FATAL_ERROR "exports: '${symbols}', expected '${expected}'")
endif()

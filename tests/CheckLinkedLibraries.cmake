# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when BINARY loads any of the libraries named in FORBIDDEN (name prefixes).
#   cmake -DBINARY=path "-DFORBIDDEN=libcurl;libssl" -P CheckLinkedLibraries.cmake
execute_process(COMMAND ldd ${BINARY}
    OUTPUT_VARIABLE loaded RESULT_VARIABLE status ERROR_VARIABLE why)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd ${BINARY} failed: ${why}")
endif()
set(found "")
foreach(name IN LISTS FORBIDDEN)
    if(loaded MATCHES "(^|[\t /])(${name}[^ \t\n]*)")
        list(APPEND found ${CMAKE_MATCH_2})
    endif()
endforeach()
if(found)
    message(FATAL_ERROR "${BINARY} loads ${found}, which it must not:\n${loaded}")
endif()
message(STATUS "${BINARY} loads none of: ${FORBIDDEN}")

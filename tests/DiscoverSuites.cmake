# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, a CTest file with one test per GoogleTest suite of EXECUTABLE: its cases run
# in one process, which is started once instead of once a case.
#   -D EXECUTABLE=  -D WORKING_DIRECTORY=  -D OUTPUT=  -D TIMEOUT=
#   -D LABELS=a,b   -D ENVIRONMENT=NAME=value   -D SERIAL=TRUE|FALSE
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()

# A suite's line starts at the margin and ends in a dot (and maybe a comment on its type); the
# lines of its cases are indented, and their parameters may hold anything.
string(REGEX MATCHALL "(^|\n)[^ \n][^\n]*" suiteLines "${listing}")
string(REPLACE "," ";" labels "${LABELS}")
set(script "")
set(count 0)
foreach(line IN LISTS suiteLines)
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
        message(FATAL_ERROR "${EXECUTABLE}: no suite in the line \"${line}\"")
    endif()
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
        "add_test([==[${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY "
        "[==[${WORKING_DIRECTORY}]==] ENVIRONMENT [==[${ENVIRONMENT}]==] TIMEOUT ${TIMEOUT} "
        "LABELS [==[${labels}]==] RUN_SERIAL ${SERIAL})\n")
    math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} lists no tests")
endif()
file(WRITE "${OUTPUT}" "${script}")

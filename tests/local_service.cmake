# SPDX-License-Identifier: GPL-3.0-or-later
# The local random service and its executable.
quenlar_test(local_service_tests MAIN core
    SOURCES LocalServiceTest.cpp
    LIBS local_service test_support_process PkgConfig::HTTPLIB)
target_compile_definitions(local_service_tests PRIVATE
    QUENLAR_LOCAL_EXECUTABLE="$<TARGET_FILE:quenlar-local>")
add_dependencies(local_service_tests quenlar-local)

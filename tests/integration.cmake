# SPDX-License-Identifier: GPL-3.0-or-later
# The random source and the window against HTTP servers on 127.0.0.1.
quenlar_test(fetch_tests MAIN core
    SOURCES FetchTest.cpp KeyedServiceTest.cpp
    LIBS random_source platform_curl platform_qt test_support_core test_support_http)
target_compile_definitions(fetch_tests PRIVATE QUENLAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

quenlar_test(window_http_tests MAIN gui
    SOURCES WindowHttpTest.cpp
    LIBS test_window platform_curl test_support_core test_support_window test_support_http)

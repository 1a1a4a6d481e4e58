# SPDX-License-Identifier: GPL-3.0-or-later
# The quenlar-draw executable against servers on 127.0.0.1, beside the window.
quenlar_test(draw_process_tests MAIN gui
    SOURCES DrawProcessTest.cpp DrawSecretTest.cpp DrawOutputFailureTest.cpp HostileEnvironmentTest.cpp
            DrawPaceTest.cpp
    LIBS test_window platform_curl local_service statistics test_support_core test_support_window
         test_support_http test_support_process)
target_compile_definitions(draw_process_tests PRIVATE
    QUENLAR_DRAW_EXECUTABLE="$<TARGET_FILE:quenlar-draw>"
    QUENLAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(draw_process_tests quenlar-draw)

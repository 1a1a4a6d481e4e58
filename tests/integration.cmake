# The random source and the window against HTTP servers on 127.0.0.1.
add_library(integration_support STATIC support/CatalogueFile.h support/CatalogueFile.cpp)
target_include_directories(integration_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(integration_support PUBLIC Qt6::Core)

quenlar_test(fetch_tests MAIN core
    SOURCES FetchTest.cpp
    LIBS random_source test_support integration_support)

quenlar_test(window_http_tests MAIN gui
    SOURCES WindowHttpTest.cpp
    LIBS test_window test_support integration_support)

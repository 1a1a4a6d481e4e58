# The libcurl request object against loopback servers.
quenlar_test(platform_http_tests MAIN core
    SOURCES AnsiCodePageTest.cpp CurlHttpRequestTest.cpp CurlHttpRequestFaultTest.cpp
            CurlHttpRequestLifetimeTest.cpp
    LIBS platform_curl test_support_http)

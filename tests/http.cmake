# SPDX-License-Identifier: GPL-3.0-or-later
# The request objects: libcurl's against loopback servers, and the responsive wrapper.
quenlar_test(platform_http_tests MAIN core
    SOURCES AnsiCodePageTest.cpp CurlHttpRequestTest.cpp CurlHttpRequestFaultTest.cpp
            CurlHttpRequestLifetimeTest.cpp ResponsiveHttpRequestTest.cpp
    LIBS platform_curl test_support_http test_support_core)

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/curl/CurlHttpRequest.h"
#include "platform/HttpRequest.h"

#include <QtPlugin>

namespace quenlar {

// CurlHttpRequest from a module that a program loads when it makes its first request object, so
// that a run that sends nothing never maps libcurl and its TLS libraries. The module is a Qt
// plugin: Qt reads and checks what the file says of itself before it maps the file.
class CurlModule {
public:
    virtual ~CurlModule() = default;

    // Request objects as curlRequestFactory makes them.
    virtual HttpRequestFactory requestFactory(CurlOptions options) const = 0;
};

inline constexpr char kCurlModuleFile[] = "libquenlar-curl.so";

} // namespace quenlar

// The number after the slash changes with what the interface passes, CurlOptions included.
#define QUENLAR_CURL_MODULE_IID "org.quenlar.CurlModule/2"
Q_DECLARE_INTERFACE(quenlar::CurlModule, QUENLAR_CURL_MODULE_IID)

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/curl/CurlHttpRequest.h"
#include "platform/HttpRequest.h"

namespace quenlar {

// CurlHttpRequest as a module that a program loads when it makes its first request object, so
// that a run that sends nothing never maps libcurl and its TLS libraries.
inline constexpr char kCurlModuleFile[] = "libquenlar-curl.so";
inline constexpr char kCurlModuleEntry[] = "quenlar_curl_requests";
// The build and the interface both sides were made for: a module of another build may lay out
// CurlOptions otherwise.
inline constexpr char kCurlModuleTag[] = "quenlar " QUENLAR_VERSION ", curl module interface 1";

// The module's entry. It returns the module's own tag and, only when tag is the same, sets
// *factory to curlRequestFactory(*options). Taking a tag and returning one stays so in every
// build, so that a program can tell a module of another build by its answer.
using CurlModuleEntry = const char* (*)(const char* tag, const CurlOptions* options,
                                        HttpRequestFactory* factory);

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/curl/CurlModule.h"

#include <QtGlobal>

#include <cstring>
#include <type_traits>

// Fills factory only when the caller's tag equals this module's, and returns this module's tag
// either way, so a caller can detect a mismatch and find factory untouched.
extern "C" Q_DECL_EXPORT const char* quenlar_curl_requests(const char* tag,
                                                           const quenlar::CurlOptions* options,
                                                           quenlar::HttpRequestFactory* factory)
{
    if (std::strcmp(tag, quenlar::kCurlModuleTag) == 0)
        *factory = quenlar::curlRequestFactory(*options);
    return quenlar::kCurlModuleTag;
}

// A changed signature fails the build here instead of reaching a caller through the entry type.
static_assert(std::is_same_v<decltype(&quenlar_curl_requests), quenlar::CurlModuleEntry>);

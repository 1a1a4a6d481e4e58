// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/curl/CurlPlugin.h"

#include <utility>

namespace quenlar {

HttpRequestFactory CurlPlugin::requestFactory(CurlOptions options) const
{
    // The options move on unchanged; the plugin adds nothing to what curlRequestFactory makes.
    return curlRequestFactory(std::move(options));
}

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/curl/CurlModule.h"

#include <QObject>

namespace quenlar {

// What the module libquenlar-curl.so holds: its one object, made by Qt's plugin loader.
class CurlPlugin final : public QObject, public CurlModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QUENLAR_CURL_MODULE_IID FILE "QuenlarModule.json")
    Q_INTERFACES(quenlar::CurlModule)
    Q_DISABLE_COPY_MOVE(CurlPlugin)

public:
    CurlPlugin() = default;

    HttpRequestFactory requestFactory(CurlOptions options) const override;
};

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/ServiceInfo.h"

#include <QString>

namespace quenlar::test {

// A service that answers values one per line, read by position: the whole reply up to its
// last line feed is the cut. It asks for "n=%amount%", 1 to 100 values from 0 to 255, with a
// synchronous GET; tests change what they need.
inline ServiceInfo lineService(const QString& name, const QString& url)
{
    ServiceInfo s;
    s.Name = name;
    s.RequestType = QStringLiteral("get");
    s.URL = url;
    s.Data = QStringLiteral("n=%amount%");
    s.Method = ReadMethod::Positions;
    s.BeginMark = QStringLiteral("0");
    s.EndMark = QStringLiteral("0");
    s.Delimiter = QStringLiteral("%0A");
    s.Amount = {1, 100};
    s.Number = {0, 255};
    return s;
}

// A line service that sends the key in the environment variable twice, in its query ("key=") and
// in the header x-api-key; 1 to 10 values from 0 to 1000.
inline ServiceInfo keyedLineService(const QString& name, const QString& url,
                                    const QString& variable)
{
    const QString placeholder = QStringLiteral("%env:") + variable + QLatin1Char('%');
    ServiceInfo s = lineService(name, url);
    s.Description = QStringLiteral("keyed, served by the test");
    s.Data = QStringLiteral("n=%amount%&key=") + placeholder;
    s.Headers = {{QStringLiteral("x-api-key"), placeholder}};
    s.Amount = {1, 10};
    s.Number = {0, 1000};
    return s;
}

} // namespace quenlar::test

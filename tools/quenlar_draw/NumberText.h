// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <string>

namespace quenlar::draw {

// The shortest decimal text that reads back to the same double, with a period whatever the
// locale ("0.5", "0.20784313725490197").
std::string shortestText(double value);

// A whole number (the window's truncated product): plain digits below 10^15, as the window
// lists it, otherwise the shortest text.
std::string wholeText(double value);

// True when the text is a number as JSON writes one ("-12", "0.5", "1e-5").
bool isJsonNumber(QStringView text);

// The text as a JSON string, quoted and escaped.
std::string jsonString(QStringView text);

// The text as one CSV field: quoted only when it holds a comma, a quote or a line break.
std::string csvField(QStringView text);

} // namespace quenlar::draw

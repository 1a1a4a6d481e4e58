// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <functional>

namespace quenlar {

// A text as messages quote it: in quotes, escaped and cut after 60 characters as
// escapedExcerpt does.
QString shownText(const QString& text);

// Hex-coded text: groups of a lead character and two hexadecimal digits of a Windows-1252
// code. Raises InvalidArgument for a last group without digits.
QString hexDecode(const QString& text);

// Told after each rule (counted from 1) what the text has become.
using RuleApplied =
    std::function<void(std::size_t rule, QStringView ruleText, const QString& result)>;

// Applies the hex-coded rules "find=replacement;..." in order; the rules before a failing
// one stay applied.
void applyReplacements(QString& text, const QString& rules, const RuleApplied& applied = {});

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/StatsReport.h"

#include "statistics/ChiSquare.h"
#include "tools/quenlar_draw/NumberText.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

namespace quenlar::draw {

namespace {

// One figure: its name in the table and in JSON, and how to get it from a summary. A figure
// that does not apply to a stream (pi for drawn numbers or text values) is left out.
struct Figure {
    const char* label;
    const char* key;
    std::optional<double> (*value)(const stats::Summary&);
    bool whole = false;
    bool bytesOnly = false;
};

// This order is the row order of the table, the key order in JSON and the column order in CSV.
// whole marks the counts, which are printed without a fraction; bytesOnly marks pi.
const Figure kFigures[] = {
    {"count", "count", [](const stats::Summary& s) -> std::optional<double> { return s.count; },
     true},
    {"outside the model", "outside",
     [](const stats::Summary& s) -> std::optional<double> { return s.outside; }, true},
    // No values have no mean.
    {"mean", "mean",
     [](const stats::Summary& s) -> std::optional<double> {
         // With no values there is no mean, so the figure is reported as undefined instead of
         // whatever s.mean holds.
         if (s.count == 0)
             return std::nullopt;
         return s.mean;
     }},
    {"expected mean", "expectedMean",
     [](const stats::Summary& s) -> std::optional<double> { return s.expectedMean; }},
    {"chi-square", "chiSquare", [](const stats::Summary& s) { return s.chiSquare; }},
    {"degrees of freedom", "degreesOfFreedom",
     [](const stats::Summary& s) -> std::optional<double> {
         // Degrees of freedom are only meaningful alongside a chi-square, so both are undefined
         // together.
         if (!s.chiSquare)
             return std::nullopt;
         return s.degreesOfFreedom;
     },
     true},
    {"p-value", "pValue", [](const stats::Summary& s) { return s.pValue; }},
    {"entropy (bits per value)", "entropyBits",
     [](const stats::Summary& s) { return s.entropyBits; }},
    {"largest entropy (bits)", "maxEntropyBits",
     [](const stats::Summary& s) -> std::optional<double> { return s.maxEntropyBits; }},
    {"serial correlation", "serialCorrelation",
     [](const stats::Summary& s) { return s.serialCorrelation; }},
    {"Monte Carlo pi", "monteCarloPi", [](const stats::Summary& s) { return s.monteCarloPi; },
     false, true},
};

bool applies(const Figure& figure, const StatsReport& report, bool raw)
{
    // Only Monte Carlo pi is restricted, and it applies only to the raw stream of a byte service.
    // For that service, raw gives true and drawn gives false.
    return !figure.bytesOnly || (raw && report.bytes);
}

// Exact for machines: the shortest text that reads back to the same double.
std::string exactText(const Figure& figure, std::optional<double> value)
{
    // An empty result becomes null in JSON and an empty field in CSV. NaN and infinities count as
    // absent too.
    if (!value || !std::isfinite(*value))
        return {};
    return figure.whole ? wholeText(*value) : shortestText(*value);
}

// Readable for people: six significant digits.
std::string readableText(const Figure& figure, std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return "undefined";
    if (figure.whole)
        return wholeText(*value);
    // %.6g fits easily in 32 bytes; for example, 3.14159265 becomes "3.14159".
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

std::string jsonObject(const StatsReport& report, const stats::Summary& summary, bool raw)
{
    std::string object = "{";
    for (const Figure& figure : kFigures) {
        if (!applies(figure, report, raw))
            continue;
        const std::string value = exactText(figure, figure.value(summary));
        // Every key after the first gets a leading comma; a size above 1 means something already
        // follows the "{".
        object += (object.size() > 1 ? ",\"" : "\"") + std::string(figure.key) +
                  "\":" + (value.empty() ? "null" : value);
    }
    // Only the drawn object has exactModel; raw values need no model.
    if (!raw)
        object += std::string(",\"exactModel\":") + (summary.exactModel ? "true" : "false");
    return object + '}';
}

std::string table(const StatsReport& report)
{
    const int labelWidth = 26;
    const int columnWidth = 22;
    char line[256];
    std::string text = "service " + jsonString(report.service) + ", accuracy " +
                       std::to_string(report.accuracy) + "\n\n";
    // The header row has a blank label column followed by the two stream titles.
    std::snprintf(line, sizeof line, "%-*s%-*s%s\n", labelWidth, "", columnWidth, "raw values",
                  "drawn numbers");
    text += line;
    for (const Figure& figure : kFigures) {
        // Rows follow the raw stream, which has the most figures. A figure that does not apply to
        // drawn numbers (pi) shows "-" in that column.
        if (!applies(figure, report, true))
            continue;
        const std::string raw = readableText(figure, figure.value(report.raw));
        const std::string drawn =
            applies(figure, report, false) ? readableText(figure, figure.value(report.drawn)) : "-";
        std::snprintf(line, sizeof line, "%-*s%-*s%s\n", labelWidth, figure.label, columnWidth,
                      raw.c_str(), drawn.c_str());
        text += line;
    }
    // The pi error row appears only when the raw pi estimate exists for a byte service.
    if (report.raw.monteCarloPi && report.bytes) {
        std::snprintf(line, sizeof line, "%-*s%.6g\n", labelWidth, "error from pi",
                      *report.raw.monteCarloPi - std::numbers::pi);
        text += line;
    }
    // Each stream gets a verdict from its own p-value.
    text += "\nraw values:    " + stats::verdict(report.raw.pValue).toStdString() + '\n';
    text += "drawn numbers: " + stats::verdict(report.drawn.pValue).toStdString() + '\n';
    // The approximation note is printed only when the drawn model is not exact.
    if (!report.drawn.exactModel)
        text += "(the expected distribution of the drawn numbers is approximated: the value "
                "limits are too wide to work it out exactly)\n";
    return text;
}

std::string csv(const StatsReport& report)
{
    std::string header = "stream";
    for (const Figure& figure : kFigures)
        if (applies(figure, report, true))
            header += std::string(",") + figure.key;
    std::string text = header + '\n';
    for (const bool raw : {true, false}) {
        const stats::Summary& summary = raw ? report.raw : report.drawn;
        std::string row = raw ? "raw" : "drawn";
        for (const Figure& figure : kFigures)
            if (applies(figure, report, true))
                row +=
                    ',' + (applies(figure, report, raw) ? exactText(figure, figure.value(summary))
                                                        : std::string());
        text += row + '\n';
    }
    return text;
}

} // namespace

std::string statsText(const StatsReport& report, OutputFormat format)
{
    // Json builds one object with both streams and a trailing line break. Lines breaks out of the
    // switch and falls to the table below.
    switch (format) {
    case OutputFormat::Json:
        return "{\"service\":" + jsonString(report.service) +
               ",\"accuracy\":" + std::to_string(report.accuracy) +
               ",\"raw\":" + jsonObject(report, report.raw, true) +
               ",\"drawn\":" + jsonObject(report, report.drawn, false) + "}\n";
    case OutputFormat::Csv:
        return csv(report);
    case OutputFormat::Lines:
        break;
    }
    return table(report);
}

} // namespace quenlar::draw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/DrawProcess.h"

namespace quenlar::test {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    // An empty text gives no lines and a final line feed adds no empty line: "a\nb\n" gives
    // {"a","b"}, "a\n\nb" gives {"a","","b"}.
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        // When no line feed is left, end is npos and substr takes the rest of the text.
        lines.push_back(text.substr(from, end - from));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Every separator starts a field: "a,,b," gives {"a","","b",""}, and an empty line gives one
    // empty field.
    for (;;) {
        const std::size_t end = line.find(separator, from);
        fields.push_back(line.substr(from, end - from));
        if (end == std::string::npos)
            return fields;
        from = end + 1;
    }
}

ProcessResult runDraw(const std::string& catalogue, std::vector<std::string> arguments,
                      StandardOutput output)
{
    // The catalogue option is put ahead of the caller's arguments.
    arguments.insert(arguments.begin(), {"--catalogue", catalogue});
    return runProcess(QUENLAR_DRAW_EXECUTABLE, arguments, std::chrono::seconds(60), output);
}

} // namespace quenlar::test

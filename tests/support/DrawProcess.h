// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/ChildProcess.h"

#include <string>
#include <vector>

namespace quenlar::test {

// The lines of a text without their line feeds; a last line without one counts as well.
std::vector<std::string> linesOf(const std::string& text);

// The fields of a line between its separators; a line without one is a single field.
std::vector<std::string> fieldsOf(const std::string& line, char separator);

// quenlar-draw run to its end on the catalogue at the path, which it is told of before the
// other arguments.
ProcessResult runDraw(const std::string& catalogue, std::vector<std::string> arguments,
                      StandardOutput output = StandardOutput::Pipe);

} // namespace quenlar::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quenlar {

// The character a byte stands for in the Windows ANSI code page 1252. Its five unassigned
// codes (81, 8D, 8F, 90, 9D) map to the C1 control of the same number, as Windows does.
char16_t ansiToUnicode(unsigned char code);

} // namespace quenlar

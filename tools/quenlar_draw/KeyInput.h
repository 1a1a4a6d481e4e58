// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdio>
#include <optional>

namespace quenlar::draw {

// Reads a key for --store-key. From a terminal: one line, typed without echo after a prompt on
// prompt; from anything else: all of it. A trailing line break (LF or CR LF) is not part of the
// key. Nothing when Ctrl+C ended the typing. A read that fails throws Error (InvalidArgument),
// naming the input and never the key.
std::optional<QString> readKey(std::FILE* in, std::FILE* prompt, const QString& name);

// The longest key taken, in bytes.
inline constexpr std::size_t kLongestKey = 64 * 1024;

} // namespace quenlar::draw

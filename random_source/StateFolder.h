// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quenlar {

// Where Quenlar keeps what outlives a run: quenlar/ in $XDG_STATE_HOME, or in
// ~/.local/state when that variable is unset, empty or not an absolute path. Qt 6.4 knows no
// state location of its own.
QString stateFolder();

} // namespace quenlar

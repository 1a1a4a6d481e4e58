// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quenlar {

// Lets a screen reader name a combo box by its accessible name ("Service") and read the
// choice as its value: Qt's own interface names it after the choice on this platform.
// Applies to every QComboBox that has an accessible name; the others keep Qt's. Installed once.
void installNamedComboBoxAccessible();

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
// A shared library that is no Qt plugin, to lie under a module's name.

extern "C" int quenlar_foreign_library()
{
    return 1;
}

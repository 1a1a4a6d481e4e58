// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_window/frmMain.h"
#include "test_window/NumberListModel.h"

#include <QString>

#include <memory>

// What the window's benchmark programs set up alike: the catalogue they write and the window
// wired as the program wires it.
namespace quenlar::bench {

// Writes a catalogue of one synchronous GET service at url with the given query data, values one
// a line from 0 to 255, 1 to 10000 a request; false when the file cannot be written.
bool writeLineCatalogue(const QString& path, const QString& name, const QString& url,
                        const QString& data);

// The window on the catalogue in folder, wired as the program wires it (requests in the
// background, the busy cursor), loaded and shown. An error it reports is printed after
// "program: " and ends the process: the figures would mean nothing.
std::unique_ptr<frmMain> shownWindow(const QString& folder, const char* program);

// The list the window prints its numbers into.
NumberListModel* listedNumbers(const frmMain& form);

// Runs a benchmark's body: an exception it raises is printed after "program: " and gives 1.
int runReportingErrors(const char* program, int (*run)(int, char**), int argc, char** argv);

} // namespace quenlar::bench

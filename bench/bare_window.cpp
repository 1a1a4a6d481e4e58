// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of the window's start: a bare Qt Widgets window with one label, started as the
// program is, for tools/bench_window.sh.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Quenlar"));
    label.setWindowTitle(QStringLiteral("Bare window"));
    label.resize(503, 478);
    label.show();
    return QApplication::exec();
}

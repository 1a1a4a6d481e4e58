// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modules/Modules.h"
#include "platform/Program.h"
#include "platform/qt/QtEventPump.h"
#include "platform/ResponsiveHttpRequest.h"
#include "random_source/Error.h"
#include "random_source/PaceFile.h"
#include "test_window/BusyCursorPump.h"
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"

#include <QApplication>
#include <QSettings>

#include <memory>
#include <utility>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Ties the window to its desktop entry and icon (Wayland asks for it).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quenlar.Quenlar"));
    QCoreApplication::setOrganizationName(QStringLiteral("quenlar"));
    QCoreApplication::setApplicationName(QStringLiteral("quenlar"));
    auto reporter = std::make_shared<quenlar::MessageBoxReporter>();
    // Holds and intervals outlive the window, shared with quenlar-draw; in memory for this run
    // when the state file may not be used.
    quenlar::PaceFile::Opening pace = quenlar::PaceFile::open(quenlar::PaceFile::defaultPath());
    if (!pace.warning.isEmpty())
        qWarning("%s", qUtf8Printable(pace.warning));
    int status = 0;
    {
        auto pump =
            std::make_shared<quenlar::BusyCursorPump>(std::make_shared<quenlar::QtEventPump>());
        // libcurl and the keyring are loaded when the first request or key question needs
        // them, so that the window shows without mapping them.
        const QStringList modules = quenlar::moduleFolders(quenlar::programFolder());
        // A synchronous request runs in the background, so that the window keeps painting
        // and can be closed while a slow service answers.
        quenlar::FormEnvironment environment{
            {},
            reporter,
            quenlar::responsiveRequestFactory(quenlar::moduleRequests(modules), pump),
            pump,
            std::move(pace.store),
        };
        // The settings in the platform's place for them: ~/.config/quenlar/quenlar.conf.
        environment.settings = std::make_shared<QSettings>();
        // Keys the environment lacks; read in the blocked wait, as a synchronous request is. A
        // keyring that is not there now may be later: the window runs for hours.
        environment.keyring = quenlar::moduleKeyring(
            modules, pump, quenlar::OnDemandSecretStore::Unavailable::UntilAskedAgain);
        quenlar::frmMain window(std::move(environment));
        reporter->setParent(&window);
        try {
            window.Form_Load();
        } catch (const quenlar::Error& e) {
            reporter->setParent(nullptr);
            reporter->report(e.report());
            status = 1;
        } catch (const std::exception& e) {
            reporter->setParent(nullptr);
            reporter->report(QString::fromLocal8Bit(e.what()));
            status = 1;
        }
        if (status == 0) {
            window.show();
            status = QApplication::exec();
        }
    }
    return status;
}

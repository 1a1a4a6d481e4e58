// SPDX-License-Identifier: GPL-3.0-or-later
// The window with its transport loaded from the module at its first request, as the program
// wires it: numbers from a module of this build, and a sentence that names a module it cannot
// use, with nothing sent.
#include "platform/curl/CurlModule.h"
#include "platform/modules/Modules.h"
#include "platform/ResponsiveHttpRequest.h"
#include "test_window/frmMain.h"
#include "test_window/NumberListModel.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"
#include "tests/support/WindowState.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quenlar {
namespace {

// What lies under the transport module's name in the folder the window looks in.
enum class Placed { Module, CutShort, Nothing };

// One parameter set: the test-name suffix, what is placed under the module's name, and a fragment
// the failure message must contain (null for the working module).
struct ModuleCase {
    const char* name;
    Placed placed;
    const char* says; // a part of the message line, for the modules that cannot be used
};

// Fixture that builds a window whose requests come only from modules found in its own temporary
// modules folder.
class WindowModules : public ::testing::TestWithParam<ModuleCase> {
protected:
    WindowModules()
    {
        // The route answers n lines counting up from 0 modulo 256. For example, n=3 gives
        // "0\n1\n2\n".
        server.handle("/lines", [](const httplib::Request& request, httplib::Response& response) {
            std::string text;
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += std::to_string(i % 256) + '\n';
            response.set_content(text, "text/plain");
        });
    }

    // The modules folder inside the temporary directory. It is the only folder the request factory
    // is given.
    QString modules() const { return m_dir.filePath(QStringLiteral("modules")); }
    // The file path under kCurlModuleFile that the window's lookup would find in that folder.
    QString modulePath() const { return modules() + u'/' + QLatin1String(kCurlModuleFile); }

    bool place(Placed placed) const
    {
        // The folder is made in every case, including Nothing, so the "none of the folders" case
        // still has an existing, empty folder.
        if (!QDir().mkpath(modules()))
            return false;
        // QUENLAR_CURL_MODULE is the path of the module built with these tests.
        QFile built(QStringLiteral(QUENLAR_CURL_MODULE));
        switch (placed) {
        case Placed::Module:
            return built.copy(modulePath());
        case Placed::CutShort: {
            QFile cut(modulePath());
            // This is true only if 5000 bytes are both read and written. A built module under 5000
            // bytes therefore fails the case instead of placing a whole copy.
            return built.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly) &&
                   cut.write(built.read(5000)) == 5000;
        }
        case Placed::Nothing:
            return true;
        }
        // Reached only if the switch gets a value outside the three enumerators.
        return false;
    }

    // The helper uses ASSERT, which returns only from the helper. The test therefore calls it
    // under ASSERT_NO_FATAL_FAILURE to stop as well.
    void open()
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(test::writeCatalogue(
            m_dir.filePath("Services.xml"),
            {test::lineService(QStringLiteral("Lines"), server.url("/lines"))}));
        FormEnvironment environment = test::windowEnvironment(m_dir.path(), reporter);
        // The request factory looks in the modules folder alone, wrapped with the event pump like
        // the other window tests.
        environment.makeRequest =
            responsiveRequestFactory(moduleRequests({modules()}), environment.eventPump);
        form = std::make_unique<frmMain>(std::move(environment));
        form->Form_Load();
        form->findChild<QComboBox*>("cmbService")->setCurrentIndex(0);
        // The catalogue holds only Lines, so index 0 is chosen and the handler runs as a click
        // would.
        form->cmbService_Click();
        // A batch of 20 covers the three entries awaited below with a single request.
        form->findChild<QLineEdit*>("txtBufferLenght")->setText(QStringLiteral("20"));
        form->txtBufferLenght_Change();
        // A 10 ms speed lets the running timer print on its own, which the working case waits for.
        form->findChild<QLineEdit*>("txtSpeed")->setText(QStringLiteral("10"));
    }

    QStringList entries() const
    {
        // The list's model is cast to NumberListModel to read the printed texts.
        return static_cast<NumberListModel*>(form->findChild<QListView*>("lstNumbers")->model())
            ->texts();
    }

    // Declared before the form, so the server outlives the window.
    test::LoopbackHttpServer server;
    QTemporaryDir m_dir;
    std::shared_ptr<test::RecordingReporter> reporter = std::make_shared<test::RecordingReporter>();
    std::unique_ptr<frmMain> form; // gone before the server stops
};

TEST_P(WindowModules, startLoadsTheTransport_orNamesTheModuleItCannotUse)
{
    const ModuleCase& c = GetParam();
    // The module is placed before open, so the folder's contents are fixed before the window ever
    // looks.
    ASSERT_TRUE(place(c.placed));
    ASSERT_NO_FATAL_FAILURE(open());

    QTest::mouseClick(form->findChild<QPushButton*>("cmdStart"), Qt::LeftButton);
    if (c.placed == Placed::Module) {
        // This waits up to 5 s for three printed entries. With a batch of 20, exactly one request
        // reaches the server.
        EXPECT_TRUE(QTest::qWaitFor([&] { return entries().size() >= 3; }, 5000));
        EXPECT_EQ(server.received().size(), 1u);
        QTest::mouseClick(form->findChild<QPushButton*>("cmdStop"), Qt::LeftButton);
        return;
    }
    EXPECT_TRUE(test::isStopped(*form));
    // The message line and every reported message are joined, so the sentence is found whichever
    // way the window reports it.
    QString message = test::messageLine(*form);
    for (const QString& report : reporter->messages)
        message += u'\n' + report;
    EXPECT_TRUE(
        message.contains(QStringLiteral("no HTTP request object was made"), Qt::CaseInsensitive))
        << message.toStdString();
    // The failure must name the folder it searched.
    EXPECT_TRUE(message.contains(modules())) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
    // Nothing was sent, and nothing was printed.
    EXPECT_TRUE(server.received().empty());
    EXPECT_TRUE(entries().isEmpty());
}

// Three cases: the real module, its first 5000 bytes only, and an empty folder. The case name
// becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Folders, WindowModules,
    ::testing::Values(ModuleCase{"moduleOfThisBuild", Placed::Module, nullptr},
                      ModuleCase{"moduleCutShort", Placed::CutShort, "libquenlar-curl.so"},
                      ModuleCase{"noModule", Placed::Nothing, "is in none of the folders"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quenlar

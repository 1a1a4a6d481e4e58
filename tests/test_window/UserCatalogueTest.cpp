// SPDX-License-Identifier: GPL-3.0-or-later
// The user's own services in the window: read after the program's, a broken file on the
// message line, read again when saved, and "Edit my services…".
#include "random_source/CatalogueLocation.h"
#include "random_source/CatalogueReader.h"
#include "random_source/clsTrueRnd.h"
#include "test_window/frmMain.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/WindowEnvironment.h"
#include "tests/support/WindowState.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quenlar;

namespace {

// Gives each test service a distinct Amount upper bound, so a service can be recognised by
// ServiceMax and by the batch length the window takes from it when the service is chosen afresh.
// For example, Alpha's 10 comes back as BufferLenght 10 once Alpha is selected again.
ServiceInfo named(const char* name, int max = 100)
{
    ServiceInfo s =
        test::lineService(QString::fromUtf8(name), QStringLiteral("http://127.0.0.1:1/v"));
    s.Amount = {1, max};
    return s;
}

// The catalogue with a service that lacks <limits> put in at the end: on line `line` of the
// file that test::writeCatalogue writes for `services`.
QByteArray withBrokenService(const QString& path, const std::vector<ServiceInfo>& services)
{
    // EXPECT rather than ASSERT because this helper returns a value, and gtest's ASSERT macros
    // only compile in functions returning void. A failed write therefore still yields whatever
    // text could be read.
    EXPECT_TRUE(test::writeCatalogue(path, services));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    // Relies on the literal closing tag in writeCatalogue's output: if the tag is not found, the
    // text comes back unchanged and holds no broken service.
    text.replace("</collection>", "<service name=\"Broken\"><description/><request type=\"get\" "
                                  "async=\"false\">x</request><data/><reader/></service>\n"
                                  "</collection>");
    return text;
}

// The program's catalogue always holds Alpha, Beta and Gamma with maxima 10, 20 and 30. The user's
// catalogue lives under a private XDG_CONFIG_HOME, so every test starts with no user file.
class UserCatalogue : public ::testing::Test {
protected:
    UserCatalogue()
    {
        // Written in the constructor so that it exists before any test calls open(), whether the
        // test writes the user's file before or after that.
        EXPECT_TRUE(
            test::writeCatalogue(m_program.filePath("Services.xml"),
                                 {named("Alpha", 10), named("Beta", 20), named("Gamma", 30)}));
    }

    // The window is built only here, so a test can write the user's file before start-up or change
    // it afterwards to exercise a reload.
    void open()
    {
        FormEnvironment environment =
            test::windowEnvironment(m_program.path(), reporter, requests());
        // Records each URL instead of launching anything; openSucceeds decides what the window is
        // told, which lets a test drive the failure path.
        environment.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return openSucceeds;
        };
        form = std::make_unique<frmMain>(std::move(environment));
        // Form_Load reads both catalogues, so open() must come after any user file the test wants
        // read at start-up.
        form->Form_Load();
    }

    // Writes the user's file as editors do: a new file renamed over the old one.
    void saveUserFile(const QByteArray& text)
    {
        // The config directory starts empty, so the quenlar subdirectory has to be created before
        // QSaveFile can put a file there.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(userPath).absolutePath()));
        // QSaveFile writes to a temporary file and renames it over userPath on commit(). A watcher
        // therefore sees a replaced file rather than one written in place.
        QSaveFile file(userPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(file.commit());
    }
    void saveUserServices(const std::vector<ServiceInfo>& services)
    {
        // Built in the program's directory, so writing this file does not count as a change to the
        // watched user path. Only the final saveUserFile does.
        const QString scratch = m_program.filePath("scratch.xml");
        ASSERT_TRUE(test::writeCatalogue(scratch, services));
        QFile file(scratch);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        saveUserFile(file.readAll());
    }

    // Each fake request answers with 100 lines, the values 0 to 49 twice, whatever was asked for.
    HttpRequestFactory requests()
    {
        return [] {
            auto r = std::make_shared<test::FakeHttpRequest>();
            for (int i = 0; i < 100; ++i)
                r->text += QString::number(i % 50) + u'\n';
            return r;
        };
    }

    // Looked up by object name on each call, so it always reflects the current form.
    QComboBox* list() { return form->findChild<QComboBox*>("cmbService"); }
    QStringList names()
    {
        QStringList n;
        for (int i = 0; i < list()->count(); ++i)
            n << list()->itemText(i);
        return n;
    }
    // Reloads after a save come from the event loop, so tests poll for up to 5 s instead of
    // checking at once.
    bool waitFor(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, 5000);
    }
    void choose(int index)
    {
        // Setting the index alone does not tell the window. cmbService_Click does what a user's
        // pick would do.
        list()->setCurrentIndex(index);
        form->cmbService_Click();
    }

    QTemporaryDir m_program;
    QTemporaryDir m_config;
    // Members initialise in declaration order, so m_config already exists when its path goes into
    // XDG_CONFIG_HOME, and userPath is built after both.
    const test::ScopedVariable m_xdg{"XDG_CONFIG_HOME", m_config.path()};
    const QString userPath = QDir(m_config.path()).filePath("quenlar/Services.xml");
    std::shared_ptr<test::RecordingReporter> reporter = std::make_shared<test::RecordingReporter>();
    std::vector<QUrl> opened;
    bool openSucceeds = true;
    // Declared last, so it is destroyed first, before the temporary directories it reads from are
    // removed.
    std::unique_ptr<frmMain> form;
};

TEST_F(UserCatalogue, startUp_brokenUserFile_listsTheRest_andNamesFileLineAndColumn)
{
    // The user's file holds Delta plus the Broken entry that lacks <limits>.
    saveUserFile(withBrokenService(m_program.filePath("scratch.xml"), {named("Delta", 40)}));
    open();
    // User services come after the program's. Broken is left out, while the good Delta from the
    // same file is kept.
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Gamma", "Delta"}));
    EXPECT_EQ(list()->currentIndex(), 0);
    const QString message = test::messageLine(*form);
    EXPECT_TRUE(message.contains(userPath)) << message.toStdString();
    EXPECT_TRUE(message.contains("line ")) << message.toStdString();
    EXPECT_TRUE(message.contains(", column ")) << message.toStdString();
    EXPECT_TRUE(message.contains("\"Broken\"")) << message.toStdString();
    // A fault in the user's file goes only to the message line; the reporter, which would show
    // dialogs, stays silent.
    EXPECT_TRUE(reporter->messages.empty()) << "no dialog for the user's file";
}

TEST_F(UserCatalogue, savedFile_isReadAgain_keepingTheSelectedServiceByName)
{
    open();
    // Index 1 is Beta. The batch length is then set by hand to 17 to see whether it survives the
    // reload.
    choose(1);
    form->findChild<QLineEdit*>("txtBufferLenght")->setText("17");
    form->txtBufferLenght_Change();

    // A service before Beta's place and a replacement of Alpha: Beta keeps its place here.
    saveUserServices({named("Delta", 40), named("Alpha", 11)});
    // A count of 4 means Delta has arrived, so the reload is done.
    ASSERT_TRUE(waitFor([&] { return list()->count() == 4; })) << names().join(", ").toStdString();
    // The user's Alpha takes the program Alpha's place instead of being appended, and only Delta
    // goes at the end.
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Gamma", "Delta"}));
    EXPECT_EQ(list()->currentText(), "Beta");
    // CurrentService counts from 1: combo index 1, Beta, is service 2.
    EXPECT_EQ(form->TrueRnd().CurrentService, 2);
    // ServiceMax also counts from 1. Service 1 is now the user's Alpha with its maximum of 11.
    EXPECT_EQ(form->TrueRnd().ServiceMax(1), 11);
    // The same Beta as before: what the user set stays.
    EXPECT_EQ(form->TrueRnd().BufferLenght, 17);

    // Beta replaced by a service of another batch: chosen afresh, its batch in the box.
    saveUserServices({named("Beta", 25)});
    // The names end up the same as before this save, so the wait is on Beta's maximum changing to
    // 25.
    ASSERT_TRUE(waitFor([&] { return form->TrueRnd().ServiceMax(2) == 25; }));
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(list()->currentText(), "Beta");
    // A Beta with a different maximum counts as a new choice, so the batch length resets to its
    // maximum (25) rather than keeping 17.
    EXPECT_EQ(form->findChild<QLineEdit*>("txtBufferLenght")->text(), "25");
    EXPECT_EQ(form->TrueRnd().BufferLenght, 25);
    EXPECT_TRUE(reporter->messages.empty());
}

// When the selected name vanishes in a reload, the selection falls to index 0, and Alpha's maximum
// becomes the batch length.
TEST_F(UserCatalogue, selectedServiceGone_theFirstIsSelected)
{
    saveUserServices({named("Delta", 40)});
    open();
    // Index 3 is the user's Delta.
    choose(3);
    saveUserServices({named("Epsilon", 50)});
    // Epsilon in Delta's slot shows that the reload is finished.
    ASSERT_TRUE(waitFor([&] { return list()->itemText(3) == "Epsilon"; }));
    EXPECT_EQ(list()->currentIndex(), 0);
    EXPECT_EQ(form->TrueRnd().CurrentService, 1);
    // BufferLenght 10 is Alpha's maximum, as set when it is chosen afresh.
    EXPECT_EQ(form->TrueRnd().BufferLenght, 10);
}

// A broken save leaves the catalogue from the last good read in place, and only the message line
// changes until a good save clears it.
TEST_F(UserCatalogue, brokenSave_isReported_theLastGoodCatalogueStays_untilFixed)
{
    saveUserServices({named("Delta", 40)});
    open();
    saveUserFile(withBrokenService(m_program.filePath("scratch.xml"), {named("Epsilon", 50)}));
    // The message line becoming non-empty marks the end of the read of the broken file.
    ASSERT_TRUE(waitFor([&] { return !test::messageLine(*form).isEmpty(); }));
    const QString message = test::messageLine(*form);
    EXPECT_TRUE(message.contains(userPath)) << message.toStdString();
    EXPECT_TRUE(message.contains(", column ")) << message.toStdString();
    // Delta is from the earlier good file; Epsilon, though valid, is not taken from the broken
    // one.
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Gamma", "Delta"}))
        << "not even the good services of a broken file come in";

    saveUserServices({named("Epsilon", 50)});
    // An empty message line shows that the good file was read and the fault notice removed.
    ASSERT_TRUE(waitFor([&] { return test::messageLine(*form).isEmpty(); }));
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Gamma", "Epsilon"}));
    EXPECT_TRUE(reporter->messages.empty());
}

// A save made while numbers are printing is held back, and read only once Stop is clicked.
TEST_F(UserCatalogue, saveWhilePrinting_isReadOnlyOncePrintingStops)
{
    open();
    form->findChild<QLineEdit*>("txtSpeed")->setText("20");
    QTest::mouseClick(form->findChild<QPushButton*>("cmdStart"), Qt::LeftButton);
    ASSERT_TRUE(test::isRunning(*form));
    saveUserServices({named("Delta", 40)});
    QTest::qWait(1000); // four times the pause after a save
    // Still the three program services: Delta was not read in while running.
    EXPECT_EQ(list()->count(), 3) << "read again while printing";
    EXPECT_TRUE(test::isRunning(*form));

    QTest::mouseClick(form->findChild<QPushButton*>("cmdStop"), Qt::LeftButton);
    // After Stop the deferred read takes place and Delta appears.
    ASSERT_TRUE(waitFor([&] { return list()->count() == 4; }));
    EXPECT_TRUE(reporter->messages.empty());
}

// The menu action creates the example file only when the user has none, then asks the environment
// to open it. An existing file is opened unchanged.
TEST_F(UserCatalogue, editMyServices_makesTheExampleOnce_andOpensIt)
{
    open();
    auto* edit = form->findChild<QAction*>("mnuEditServices");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_TRUE(form->findChild<QMenu*>("mnuNumbers")->actions().contains(edit));
    EXPECT_EQ(edit->text(), QString::fromUtf8("&Edit my services\u2026"));

    // No user file exists yet, so this both writes the example and opens it.
    edit->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(userPath));
    QFile file(userPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds exactly userCatalogueExample(), byte for byte.
    EXPECT_EQ(file.readAll(), userCatalogueExample());
    file.close();
    // The example read back changes nothing.
    QTest::qWait(600);
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(test::messageLine(*form).isEmpty()) << test::messageLine(*form).toStdString();

    // A file of the user's is opened as it is.
    saveUserServices({named("Delta", 40)});
    ASSERT_TRUE(waitFor([&] { return list()->count() == 4; }));
    // From here the open call reports failure, to check what the window shows then.
    openSucceeds = false;
    edit->trigger();
    ASSERT_EQ(opened.size(), 2u);
    // The user's own file, with its single Delta, was not overwritten by the example.
    EXPECT_EQ(readCatalogue(userPath).services.size(), 1u);
    // After a failed open, the message line names the file in the platform's native separators.
    EXPECT_TRUE(test::messageLine(*form).contains(QDir::toNativeSeparators(userPath)))
        << test::messageLine(*form).toStdString();
    EXPECT_TRUE(reporter->messages.empty());
}

} // namespace

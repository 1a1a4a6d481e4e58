// SPDX-License-Identifier: GPL-3.0-or-later
// What the window remembers between runs, and how it takes it back: the service by name, the
// boxes through their handlers, its place and the Distribution window's.
#include "random_source/clsTrueRnd.h"
#include "test_window/frmMain.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/WindowEnvironment.h"
#include "tests/support/WindowState.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace quenlar;

namespace {

// Makes a service whose Amount runs from 1 to max. The cases below expect that max as the buffer
// length when none is remembered: 10 for Alpha, 20 for Beta.
ServiceInfo named(const char* name, int max)
{
    ServiceInfo s =
        test::lineService(QString::fromUtf8(name), QStringLiteral("http://127.0.0.1:1/v"));
    s.Amount = {1, max};
    return s;
}

// Each test gets a fresh program folder whose catalogue lists Alpha and then Beta. So list index 1
// is Beta, and the form reports it as CurrentService 2.
class Settings : public ::testing::Test {
protected:
    Settings()
    {
        EXPECT_TRUE(test::writeCatalogue(m_program.filePath("Services.xml"),
                                         {named("Alpha", 10), named("Beta", 20)}));
    }

    // Each call opens a new QSettings on the same INI file. The tests let a writing store go out
    // of scope before the next open, so its values reach the file first.
    std::shared_ptr<QSettings> settings()
    {
        return std::make_shared<QSettings>(m_program.filePath("quenlar.conf"),
                                           QSettings::IniFormat);
    }

    // Builds the window as the program does, on the catalogue in the temporary program folder and
    // the shared reporter, but with the given store in place of the usual settings. The store may
    // be nullptr, as one test passes. Form_Load is the step where the tests expect remembered
    // values to be taken back.
    std::unique_ptr<frmMain> open(std::shared_ptr<QSettings> remembered)
    {
        FormEnvironment environment = test::windowEnvironment(m_program.path(), reporter);
        environment.settings = std::move(remembered);
        auto form = std::make_unique<frmMain>(std::move(environment));
        form->Form_Load();
        return form;
    }

    static QLineEdit* box(frmMain& form, const char* name)
    {
        return form.findChild<QLineEdit*>(QLatin1String(name));
    }

    // Replaces the box's text as a user does.
    static void type(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        // Selecting everything first makes the typed keys overwrite the text instead of appending
        // to it; keyClicks sends real key events, so the box's own handlers run.
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    // The folder and everything written to it are removed when the fixture ends.
    QTemporaryDir m_program;
    std::shared_ptr<test::RecordingReporter> reporter = std::make_shared<test::RecordingReporter>();
};

TEST_F(Settings, closedWindow_isOpenedAgainAsItWasLeft)
{
    QPoint place;
    {
        auto form = open(settings());
        auto* list = form->findChild<QComboBox*>("cmbService");
        list->setCurrentIndex(1);
        // Only setting the index is not relied on: the handler is called by hand so the form takes
        // Beta.
        form->cmbService_Click();
        type(box(*form, "txtBufferLenght"), "77");
        type(box(*form, "txtBufferAccuracy"), "3");
        type(box(*form, "txtSpeed"), "50");
        type(box(*form, "txtMultiplier"), "6");
        form->move(130, 90);
        form->show();
        // The position is read only after the window is exposed, and kept as found rather than
        // assumed to be 130,90.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        place = form->pos();
        // Opening Distribution before closing is what the reopened window must restore as visible.
        form->mnuDistribution_Click();
        form->close();
    }
    auto form = open(settings());
    EXPECT_EQ(form->findChild<QComboBox*>("cmbService")->currentText(), "Beta");
    EXPECT_EQ(form->TrueRnd().CurrentService, 2);
    EXPECT_EQ(box(*form, "txtBufferLenght")->text(), "77");
    EXPECT_EQ(form->TrueRnd().BufferLenght, 77);
    EXPECT_EQ(box(*form, "txtBufferAccuracy")->text(), "3");
    EXPECT_EQ(form->TrueRnd().BufferAccuracy, 3);
    EXPECT_EQ(box(*form, "txtSpeed")->text(), "50");
    EXPECT_EQ(box(*form, "txtMultiplier")->text(), "6");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->pos(), place);
    auto* distribution = form->findChild<QWidget*>("frmDistribution");
    ASSERT_NE(distribution, nullptr);
    EXPECT_TRUE(distribution->isVisible());
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Settings, rememberedValues_goThroughTheBoxesHandlers)
{
    struct Case {
        const char* name;
        QString service;
        QString length;
        QString accuracy;
        QString selected;
        std::int32_t bufferLenght;
        std::int32_t bufferAccuracy;
        bool accuracyMarked;
    };
    // "12abc" is taken as 12. A missing accuracy gives 2. "Omega" is not in the catalogue, so the
    // first service, Alpha, is chosen with its length 10. "13.5" gives 14 and "2.5" gives 2. The
    // refused "abc" leaves accuracy at 2 but marks the box.
    const Case cases[] = {
        {"asTyped", "Beta", "12abc", "4", "Beta", 12, 4, false},
        {"serviceGone_theFirst", "Omega", "", "", "Alpha", 10, 2, false},
        {"serviceOnly_itsLargestBatch", "Beta", "", "", "Beta", 20, 2, false},
        {"lengthRoundedAsTyped", "Alpha", "13.5", "2.5", "Alpha", 14, 2, false},
        {"refusedAccuracy_markedAndNotTaken", "Alpha", "", "abc", "Alpha", 10, 2, true},
    };
    for (const Case& c : cases) {
        {
            auto remembered = settings();
            // Clearing drops whatever the previous case or its window left, so only this case's
            // keys are read.
            remembered->clear();
            remembered->setValue("window/service", c.service);
            // An empty text means the key is not written at all, so the service's default applies.
            if (!c.length.isEmpty())
                remembered->setValue("window/bufferLength", c.length);
            if (!c.accuracy.isEmpty())
                remembered->setValue("window/bufferAccuracy", c.accuracy);
        }
        auto form = open(settings());
        EXPECT_EQ(form->findChild<QComboBox*>("cmbService")->currentText(), c.selected)
            << "case: " << c.name;
        EXPECT_EQ(form->TrueRnd().BufferLenght, c.bufferLenght) << "case: " << c.name;
        EXPECT_EQ(form->TrueRnd().BufferAccuracy, c.bufferAccuracy) << "case: " << c.name;
        EXPECT_EQ(test::isMarked(*box(*form, "txtBufferAccuracy")), c.accuracyMarked)
            << "case: " << c.name;
        // The message line is expected to carry text exactly when the accuracy box is marked.
        EXPECT_EQ(test::messageLine(*form).isEmpty(), !c.accuracyMarked)
            << "case: " << c.name << ": " << test::messageLine(*form).toStdString();
    }
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Settings, rememberedSpeedAndMultiplierThatCannotPrint_areMarkedAsTyped)
{
    {
        auto remembered = settings();
        remembered->clear();
        // Values that cannot be used stay in the boxes as typed and are marked, not replaced.
        remembered->setValue("window/speed", "fast");
        remembered->setValue("window/multiplier", "abc");
    }
    auto form = open(settings());
    EXPECT_EQ(box(*form, "txtSpeed")->text(), "fast");
    EXPECT_EQ(box(*form, "txtMultiplier")->text(), "abc");
    EXPECT_TRUE(test::isMarked(*box(*form, "txtSpeed")));
    EXPECT_TRUE(test::isMarked(*box(*form, "txtMultiplier")));
    EXPECT_TRUE(test::messageLine(*form).startsWith("Multiplier \"abc\" is no number"))
        << test::messageLine(*form).toStdString();
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Settings, withoutASettingsStore_nothingIsWrittenAnywhere)
{
    QTemporaryDir home;
    // Both default locations are pointed into the temporary home, so any write to a default store
    // would land there.
    const test::ScopedVariable config("XDG_CONFIG_HOME", home.filePath("config"));
    const test::ScopedVariable data("XDG_DATA_HOME", home.filePath("data"));
    {
        auto form = open(nullptr);
        type(box(*form, "txtSpeed"), "50");
        form->close();
    }
    QDirIterator written(home.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    // If a file exists, next() names it in the failure.
    EXPECT_FALSE(written.hasNext()) << written.next().toStdString();
    // And the next window starts as the first one did.
    auto form = open(nullptr);
    // Nothing was kept, so the speed shows its starting value again.
    EXPECT_EQ(box(*form, "txtSpeed")->text(), "100");
}

} // namespace

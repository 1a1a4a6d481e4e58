// SPDX-License-Identifier: GPL-3.0-or-later
// Mixes in the window: listed after the services, described, drawn from, and a fallback told
// on the message line.
#include "platform/curl/CurlHttpRequest.h"
#include "platform/ResponsiveHttpRequest.h"
#include "random_source/ServiceInfo.h"
#include "test_window/DistributionWindow.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

// Fixture for the mix tests. It registers two loopback routes and writes a catalogue of two line
// services plus two mixes of them into a temporary folder. It then builds the window with real
// curl requests, wrapped by the environment's event pump, and runs its Load handler.
class WindowMix : public ::testing::Test {
protected:
    WindowMix()
    {
        // Every value is 5.
        server->handle("/fives", [](const httplib::Request& request, httplib::Response& response) {
            std::string text;
            // The count comes from the n query parameter, so a request with n=3 gets "5\n5\n5\n".
            // Every value any source draws from Fives is therefore 5.
            for (int i = 0; i < std::stoi(request.get_param_value("n")); ++i)
                text += "5\n";
            response.set_content(text, "text/plain");
        });
        // Down always answers 503 with this text. The fallback test expects the text word for word
        // on the message line.
        server->reply("/down", 503, "Error: down for maintenance");

        ServiceInfo fives = test::lineService(QStringLiteral("Fives"), server->url("/fives"));
        fives.Description = QStringLiteral("always 5");
        ServiceInfo down = test::lineService(QStringLiteral("Down"), server->url("/down"));
        ServiceInfo mixed;
        mixed.Name = QStringLiteral("Fives and the machine");
        // An All mix of Fives and a second entry flagged true with no name. The description test
        // expects the generated sentence to name Fives and "this machine's generator".
        mixed.Mix = MixInfo{MixMode::All, {{false, fives.Name, 1}, {true, {}, 0}}};
        ServiceInfo fallback;
        fallback.Name = QStringLiteral("Down, else fives");
        fallback.Description = QStringLiteral("the fives when Down is down");
        // A First mix listing Down before Fives. The fallback test expects Down to fail and Fives
        // to be asked instead.
        fallback.Mix = MixInfo{MixMode::First, {{false, down.Name, 2}, {false, fives.Name, 1}}};
        // The catalogue lists fives, down, mixed, fallback in that order. The first test expects
        // the two mixes at combo entries 2 and 3.
        EXPECT_TRUE(
            test::writeCatalogue(m_dir.filePath("Services.xml"), {fives, down, mixed, fallback}));

        // The connect and total limits bound each curl request, so a route that never answers
        // cannot hold a test forever.
        CurlOptions limits;
        limits.connectTimeout = 1s;
        limits.totalTimeout = 10s;
        FormEnvironment environment = test::windowEnvironment(m_dir.path(), reporter);
        // This replaces the request factory that windowEnvironment supplies, so the window sends
        // real HTTP to the loopback server.
        environment.makeRequest =
            responsiveRequestFactory(curlRequestFactory(limits), environment.eventPump);
        form = std::make_unique<frmMain>(std::move(environment));
        // Form_Load reads Services.xml, so it must run after the catalogue is written above.
        form->Form_Load();
    }

    template <typename T> T* control(const char* name)
    {
        // A missing control records a non-fatal failure naming it, and the helper then returns
        // null.
        T* found = form->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void choose(int entry)
    {
        // setCurrentIndex does not emit QComboBox::activated, so the click handler is called
        // directly to make the window take up the choice.
        control<QComboBox>("cmbService")->setCurrentIndex(entry);
        form->cmbService_Click();
    }
    QStringList entries()
    {
        // The list's model is cast to NumberListModel to read the printed texts.
        return static_cast<NumberListModel*>(control<QListView>("lstNumbers")->model())->texts();
    }

    // The server is the first member, so it is destroyed after every other member, including the
    // window.
    std::unique_ptr<test::LoopbackHttpServer> server = std::make_unique<test::LoopbackHttpServer>();
    QTemporaryDir m_dir;
    // The reporter is shared with the window's environment. The tests read its messages to count
    // dialogs.
    std::shared_ptr<test::RecordingReporter> reporter = std::make_shared<test::RecordingReporter>();
    std::unique_ptr<frmMain> form; // last: gone before the server stops
};

TEST_F(WindowMix, mixesFollowTheServices_withTheirDescriptionOrTheirSources)
{
    auto* box = control<QComboBox>("cmbService");
    // Four entries: the two services, then the two mixes.
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(2), "Fives and the machine");
    EXPECT_EQ(box->itemText(3), "Down, else fives");

    // The mix has no description of its own, so the label shows a sentence built from its sources.
    choose(2);
    // The label breaks its lines itself.
    EXPECT_EQ(control<QLabel>("lblDescription")->text().simplified(),
              "Combines Fives and this machine's generator: good while any one of them is.");
    EXPECT_EQ(control<QLineEdit>("txtBufferLenght")->text(), "100");
    // The fallback mix has its own description, which is shown unchanged.
    choose(3);
    EXPECT_EQ(control<QLabel>("lblDescription")->text(), "the fives when Down is down");
}

TEST_F(WindowMix, first_printsFromTheSourceThatAnswers_andTellsTheFallbackOnTheMessageLine)
{
    choose(3);
    control<QLineEdit>("txtBufferLenght")->setText(QStringLiteral("10"));
    // setText is a call from code, so the change handler is run explicitly to take up the batch of
    // 10.
    form->txtBufferLenght_Change();
    // Speed 0 makes Start print nothing on its own. Each direct tmrPrint_Timer call below then
    // adds exactly one entry.
    control<QLineEdit>("txtSpeed")->setText(QStringLiteral("0"));
    control<QLineEdit>("txtMultiplier")->setText(QStringLiteral("255"));
    QTest::mouseClick(control<QPushButton>("cmdStart"), Qt::LeftButton);
    ASSERT_TRUE(test::isRunning(*form));
    form->tmrPrint_Timer();
    form->tmrPrint_Timer();
    QTest::mouseClick(control<QPushButton>("cmdStop"), Qt::LeftButton);
    // Two ticks give two entries, each drawn from Fives because Down failed.
    EXPECT_EQ(entries(), QStringList({"5", "5"}));
    const QString line = test::messageLine(*form);
    // The message line gives Down's status and text first and names the replacement last. No
    // dialog is raised, as the last check confirms.
    EXPECT_TRUE(line.startsWith("mix \"Down, else fives\": service \"Down\" answered with HTTP "
                                "status 503: Error: down for maintenance"))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith("; service \"Fives\" is asked instead")) << line.toStdString();
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(WindowMix, all_aFailingSourceStopsThePrintingWithOneReportNamingIt)
{
    // For this test only, Fives answers 500, so every source of the All mix fails.
    server->reply("/fives", 500, "broken");
    choose(2);
    QTest::mouseClick(control<QPushButton>("cmdStart"), Qt::LeftButton);
    // Exactly one report is made, even though the mix has more than one entry.
    ASSERT_EQ(reporter->messages.size(), 1u);
    // Matching from "ix" lets the check pass whether the report starts with "Mix" or "mix".
    EXPECT_TRUE(reporter->messages.front().contains(
        "ix \"Fives and the machine\": service \"Fives\" answered with HTTP status 500"))
        << reporter->messages.front().toStdString();
    EXPECT_TRUE(test::isStopped(*form));
    // The failure stops the printing before any entry is added.
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(WindowMix, distribution_countsTheMixesValuesAsAServices)
{
    choose(3);
    control<QLineEdit>("txtBufferLenght")->setText(QStringLiteral("10"));
    form->txtBufferLenght_Change();
    control<QLineEdit>("txtSpeed")->setText(QStringLiteral("0"));
    QTest::mouseClick(control<QPushButton>("cmdStart"), Qt::LeftButton);
    ASSERT_TRUE(test::isRunning(*form));
    // With speed 0, these three calls are the only prints.
    for (int i = 0; i < 3; ++i)
        form->tmrPrint_Timer();
    QTest::mouseClick(control<QPushButton>("cmdStop"), Qt::LeftButton);
    ASSERT_EQ(entries().size(), 3);

    // The window is shown so that the distribution window opened from its menu can be exposed.
    form->show();
    form->mnuDistribution_Click();
    // The distribution window is found as a child of the form.
    auto* window = form->findChild<DistributionWindow*>();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(window->findChild<QLabel*>("lblSettings")
                    ->text()
                    .startsWith("Service \"Down, else fives\", raw values 0 to 255"));
    auto* table = window->findChild<QTableWidget*>("tblQuality");
    ASSERT_TRUE(table);
    // The lambda looks up a row by its header text. If no row matches, it records a failure and
    // returns an empty string.
    const auto cell = [&](const QString& row, int column) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->verticalHeaderItem(r)->text() == row)
                return table->item(r, column)->text();
        ADD_FAILURE() << "no row " << row.toStdString();
        return QString();
    };
    // The batch of ten fives from the source that answered, and the three numbers drawn.
    EXPECT_EQ(cell("Count", 0), "10");
    // Only the first space-separated word of the Mean cell is parsed. With ten fives, "5 ..."
    // gives exactly 5.0, so an exact comparison holds.
    EXPECT_EQ(cell("Mean", 0).section(u' ', 0, 0).toDouble(), 5.0);
    // Column 1 counts the three drawn numbers, not the raw batch.
    EXPECT_EQ(cell("Count", 1), "3");
    window->close();
}

} // namespace
} // namespace quenlar

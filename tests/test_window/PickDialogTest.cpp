// SPDX-License-Identifier: GPL-3.0-or-later
// Pick from a list: the dialog drawing fairly from a loopback service whose values are known.
#include "test_window/PickDialog.h"

#include "platform/curl/CurlHttpRequest.h"
#include "platform/ResponsiveHttpRequest.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/DrawReceipt.h"
#include "random_source/EntryList.h"
#include "random_source/FairDraw.h"
#include "random_source/ServiceInfo.h"
#include "test_window/frmMain.h"
#include "test_window/MessageLine.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

// Highest value the service hands out. Draws therefore work in base kHighest + 1, that is 10.
constexpr std::int64_t kHighest = 9; // the service's values are 0..9

// The k-th value the service gives, counted over all its replies from 0.
std::int64_t servedValue(int k)
{
    // The factor 7 shares no divisor with 10, so every 10 consecutive values cover each digit
    // once. For k = 0, 1, 2, 3 the results are 3, 0, 7, 4.
    return (std::int64_t(k) * 7 + 3) % (kHighest + 1);
}

// Each test runs the window and the pick dialog against a loopback HTTP server. That server
// answers with the known sequence from servedValue(), so every draw result can be computed in
// advance.
class PickDialogTest : public ::testing::Test {
protected:
    PickDialogTest()
    {
        // The handler runs on the server's thread. It counts the request, and if this is the
        // request numbered `stallAt` it runs onStall and then blocks. After that it writes `n`
        // values, one per line, carrying on the sequence from `served`.
        server->handle("/values",
                       [this](const httplib::Request& request, httplib::Response& response) {
                           // `requests` is 1 on the first request, so a `stallAt` of 0 never
                           // stalls.
                           if (++requests == stallAt) {
                               if (onStall)
                                   onStall();
                               std::unique_lock lock(m_mutex);
                               // The handler waits until the destructor sets m_free, or for at
                               // most 20 seconds.
                               m_released.wait_for(lock, 20s, [this] { return m_free; });
                           }
                           std::string text;
                           const int n = std::stoi(request.get_param_value("n"));
                           // `served` is also reset by the test thread between draws, so it is
                           // only read and advanced under the mutex.
                           const std::lock_guard lock(m_mutex);
                           for (int i = 0; i < n; ++i)
                               text += std::to_string(servedValue(served++)) + '\n';
                           response.set_content(text, "text/plain");
                       });
        // The service entry the form's catalogue will hold. The amount is sent as the query
        // parameter `n`, and values range from 0 to kHighest.
        ServiceInfo s;
        s.Name = QStringLiteral("Loopback digits");
        s.Description = QStringLiteral("served by the test");
        s.RequestType = QStringLiteral("get");
        s.URL = server->url("/values");
        s.Data = QStringLiteral("n=%amount%");
        s.Amount = {1, 1000};
        s.Number = {0, kHighest};
        s.Method = ReadMethod::Positions;
        s.BeginMark = QStringLiteral("0");
        s.EndMark = QStringLiteral("0");
        // The delimiter is a newline, written percent-encoded as %0A, which matches the handler's
        // one value per line.
        s.Delimiter = QStringLiteral("%0A");
        EXPECT_TRUE(m_dir.isValid());
        // The catalogue goes into the temporary folder that the window environment is built on, so
        // Form_Load finds it there.
        EXPECT_TRUE(test::writeCatalogue(m_dir.filePath("Services.xml"), {s}));
        CurlOptions limits;
        // A short connect timeout makes a refused connection fail quickly. The 30-second total is
        // longer than the handler's 20-second stall, so a stalled request ends through Stop or
        // release, not through the timeout.
        limits.connectTimeout = 1s;
        limits.totalTimeout = 30s;
        FormEnvironment environment = test::windowEnvironment(m_dir.path(), reporter);
        // Real curl requests are wrapped in the responsive factory using the form's event pump.
        // This lets queued calls, such as the Stop click in the stall test, run while a request
        // waits.
        environment.makeRequest =
            responsiveRequestFactory(curlRequestFactory(limits), environment.eventPump);
        // The save dialog is replaced by whatever path the test put in savePath.
        environment.chooseSaveFile = [this](QWidget*, const QString&) { return savePath; };
        pump = environment.eventPump;
        form = std::make_unique<frmMain>(std::move(environment));
        // Form_Load must run before TrueRnd() is used or resized.
        form->Form_Load();
        form->TrueRnd().BufferLenght = 4; // a draw takes several batches
        // The dialog draws from the form's TrueRnd object, which is why the form has to outlive
        // the dialog.
        dialog = std::make_unique<PickDialog>(PickEnvironment{
            &form->TrueRnd(), pump, [this](QWidget*, const QString&) { return savePath; }});
    }
    // Releases any handler still blocked in its wait. The server is a member declared before the
    // form and dialog, so it is destroyed after them; by then no handler can still be holding it
    // up.
    ~PickDialogTest() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_free = true;
        }
        m_released.notify_all();
    }

    // A missing control fails the test but still returns null. Callers only use it on the
    // assumption that it was found.
    template <typename T> T* control(const char* name)
    {
        T* found = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Puts the list text and the requested count into the dialog, as the user would type them.
    void ask(const QString& list, int count)
    {
        control<QPlainTextEdit>("txtList")->setPlainText(list);
        control<QSpinBox>("spnCount")->setValue(count);
    }
    QString message() { return control<MessageLine>("lblMessage")->message(); }
    QStringList shown()
    {
        QStringList rows;
        auto* list = control<QListWidget>("lstResults");
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }

    // Atomic because the server thread increments it while the test thread reads it.
    std::atomic<int> requests{0};
    int served = 0; // under m_mutex
    // Number of the request that stalls. 0 means no request stalls.
    int stallAt = 0;
    // Runs on the server's thread, so anything it does to the window has to be queued onto the
    // form's thread.
    std::function<void()> onStall; // on the server's thread, before the stall
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Set by the destructor. It is the predicate that ends the handler's wait.
    bool m_free = false;
    std::unique_ptr<test::LoopbackHttpServer> server = std::make_unique<test::LoopbackHttpServer>();
    QTemporaryDir m_dir;
    QString savePath;
    std::shared_ptr<test::RecordingReporter> reporter = std::make_shared<test::RecordingReporter>();
    std::shared_ptr<EventPump> pump;
    std::unique_ptr<frmMain> form;
    std::unique_ptr<PickDialog> dialog; // last: gone before the window
};

// What the fair draw gives from the service's values in the order served.
std::vector<QString> expectedDraw(const EntryList& list, std::uint64_t count,
                                  std::uint64_t* valuesUsed)
{
    FairDraw draw(FairDraw::Kind::Order, list.size(), count, kHighest + 1);
    std::vector<QString> results;
    for (int k = 0; !draw.complete(); ++k) {
        // Every index the draw can already give is taken before another value is added.
        while (const std::optional<std::uint64_t> index = draw.next()) {
            const std::string_view entry = list.entry(*index);
            results.push_back(QString::fromUtf8(entry.data(), qsizetype(entry.size())));
        }
        // A value is added only while the draw is incomplete, so valuesUsed counts just the values
        // the draw needed.
        if (!draw.complete())
            draw.add(std::uint64_t(servedValue(k)));
    }
    *valuesUsed = draw.valuesUsed();
    return results;
}

TEST_F(PickDialogTest, pickAndShuffle_giveWhatTheFairDrawGivesForTheServedValues_receiptVerifies)
{
    // A count of 0 asks for every entry, which is a shuffle, so `results` is then the list's size.
    struct Case {
        const char* name;
        int count; // 0: all, a shuffle
        std::uint64_t results;
    };
    const Case cases[] = {{"pick 3 of 7", 3, 3}, {"shuffle of 7", 0, 7}};
    // "Ann" appears twice. The expected draw is built from the same EntryList, so the duplicate is
    // handled identically on both sides.
    const QString text = QStringLiteral("Ann\nBo\nCy\nDee\nAnn\nEve\nFay\n");
    const EntryList list(text.toUtf8());
    for (const Case& c : cases) {
        {
            const std::lock_guard lock(m_mutex);
            // The dialog and expectedDraw must both start at value 0, or their results would
            // differ.
            served = 0; // each draw starts from the first value
        }
        ask(text, c.count);
        QTest::mouseClick(control<QPushButton>("cmdDraw"), Qt::LeftButton);
        // The receipt is dereferenced below, so a draw that produced none stops the case here.
        ASSERT_TRUE(dialog->receipt()) << "case: " << c.name << ": " << message().toStdString();
        const DrawReceipt& receipt = *dialog->receipt();
        std::uint64_t used = 0;
        const std::vector<QString> expected = expectedDraw(list, c.results, &used);
        EXPECT_EQ(receipt.results, expected) << "case: " << c.name;
        EXPECT_EQ(shown(), QStringList(expected.begin(), expected.end())) << "case: " << c.name;
        // The loop below indexes receipt.values, so its size must first match the number of values
        // the reference draw used.
        ASSERT_EQ(receipt.values.size(), used) << "case: " << c.name;
        // The receipt records the raw values in the order the server sent them.
        for (std::size_t i = 0; i < receipt.values.size(); ++i)
            EXPECT_EQ(receipt.values[i], servedValue(int(i))) << "case: " << c.name;
        // The receipt's bit count may exceed its entropy by at most 64.
        EXPECT_LE(receipt.bits, receipt.entropy + 64) << "case: " << c.name;
        EXPECT_FALSE(receipt.requests.empty()) << "case: " << c.name;
        EXPECT_EQ(receipt.serviceName, "Loopback digits") << "case: " << c.name;

        // Copy puts the shown results on the clipboard, joined by newlines.
        QTest::mouseClick(control<QPushButton>("cmdCopy"), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  QStringList(expected.begin(), expected.end()).join(u'\n'))
            << "case: " << c.name;

        // The file name includes the count, giving receipt-3.json and receipt-0.json, so the two
        // cases do not overwrite each other.
        savePath = m_dir.filePath(QStringLiteral("receipt-%1.json").arg(c.count));
        QTest::mouseClick(control<QPushButton>("cmdSaveReceipt"), Qt::LeftButton);
        QFile saved(savePath);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "case: " << c.name;
        const DrawReceipt read = DrawReceipt::fromJson(saved.readAll());
        // Once read back from JSON, the receipt must verify against the list it was drawn from: no
        // difference is reported.
        EXPECT_EQ(receiptDifference(read, &list), std::nullopt) << "case: " << c.name;
        EXPECT_EQ(read.results, expected) << "case: " << c.name;
        // The same receipt over another list does not hold.
        const EntryList other(QByteArrayLiteral("Ann\nBo\n"));
        // Against a two-entry list the same receipt must report a difference.
        EXPECT_NE(receiptDifference(read, &other), std::nullopt) << "case: " << c.name;
    }
    // Neither case may have raised a report.
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(PickDialogTest, listThatCannotGiveTheDraw_refusedWithASentence_nothingSent)
{
    struct Case {
        const char* name;
        const char* list;
        int count;
        const char* says;
    };
    // An empty list is refused even when the count is 0, the count that would otherwise mean a
    // shuffle.
    const Case cases[] = {
        {"more than the list", "a\nb\nc\n", 4, "4 entries cannot be picked from a list of 3"},
        {"empty list", "", 0, "The list holds no entries"},
        {"empty list, a pick", "", 2, "The list holds no entries"},
    };
    for (const Case& c : cases) {
        ask(QString::fromUtf8(c.list), c.count);
        QTest::mouseClick(control<QPushButton>("cmdDraw"), Qt::LeftButton);
        EXPECT_TRUE(message().startsWith(QString::fromUtf8(c.says)))
            << "case: " << c.name << ": " << message().toStdString();
        EXPECT_FALSE(dialog->receipt()) << "case: " << c.name;
        // Without a receipt there is nothing to copy, so Copy stays disabled.
        EXPECT_FALSE(control<QPushButton>("cmdCopy")->isEnabled()) << "case: " << c.name;
    }
    // The refusals happen before any request: the handler never ran and the server saw nothing.
    EXPECT_EQ(requests.load(), 0);
    EXPECT_TRUE(server->received().empty());
}

TEST_F(PickDialogTest, stalledRequest_showsTheWaitInTheDialog_stopGivesItUp)
{
    // The very first request blocks in the handler until Stop ends it or the fixture releases it.
    stallAt = 1;
    ask(QStringLiteral("a\nb\nc\n"), 0);
    QString waiting;
    bool stopUsable = false;
    bool drawUsable = true;
    // Looked at and clicked from inside the blocked wait, as the user does.
    onStall = [&] {
        std::this_thread::sleep_for(300ms);
        QMetaObject::invokeMethod(
            form.get(),
            [&] {
                waiting = message();
                stopUsable = control<QPushButton>("cmdStop")->isEnabled();
                drawUsable = control<QPushButton>("cmdDraw")->isEnabled();
                QTest::mouseClick(control<QPushButton>("cmdStop"), Qt::LeftButton);
            },
            Qt::QueuedConnection);
    };
    // Timing the whole draw shows that Stop ended it long before the handler's 20-second stall.
    const auto clicked = std::chrono::steady_clock::now();
    QTest::mouseClick(control<QPushButton>("cmdDraw"), Qt::LeftButton);
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, 5s);
    EXPECT_TRUE(waiting.startsWith(QStringLiteral("Waiting for \"Loopback digits\"\u2026")))
        << waiting.toStdString();
    EXPECT_TRUE(stopUsable);
    // Draw must be disabled while the request waits, so a second draw cannot start.
    EXPECT_FALSE(drawUsable);
    EXPECT_EQ(message(), QStringLiteral("Stopped: nothing was drawn."));
    EXPECT_FALSE(dialog->receipt());
    // Once stopped, the buttons must return to their idle state: Draw enabled, Stop disabled.
    EXPECT_TRUE(control<QPushButton>("cmdDraw")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("cmdStop")->isEnabled());
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(PickDialogTest, listMenu_pickEntryWithCtrlP_opensTheDialog)
{
    auto* action = form->findChild<QAction*>(QStringLiteral("mnuPick"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QStringLiteral("&Pick from a list\u2026"));
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    // No other action in the window may also be bound to Ctrl+P.
    for (QAction* other : form->findChildren<QAction*>()) {
        if (other != action) {
            EXPECT_NE(other->shortcut(), action->shortcut()) << other->objectName().toStdString();
        }
    }
    QString opened;
    // trigger() opens the dialog modally and does not return until it closes. This zero-delay
    // timer fires inside the modal loop, records the dialog's name and closes it, so trigger() can
    // return.
    QTimer::singleShot(0, form.get(), [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            modal->close();
        }
    });
    action->trigger();
    EXPECT_EQ(opened, "PickDialog");
}

} // namespace
} // namespace quenlar

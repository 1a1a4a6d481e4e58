// SPDX-License-Identifier: GPL-3.0-or-later
// ForwardingHttpRequest: every virtual of HttpRequest reaches the wrapped object, once.
#include "platform/ForwardingHttpRequest.h"
#include "tests/support/DeclaredVirtuals.h"
#include "tests/support/QStringPrinter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

namespace quenlar {
namespace {

// Records each call with its arguments and answers with a value no default gives.
class RecordingRequest final : public HttpRequest {
public:
    // The method, the URL and the async flag all appear in the recorded text, so a dropped
    // argument or a flipped flag changes the string the row compares.
    void open(const QString& method, const QString& url, bool async) override
    {
        calls << QStringLiteral("open %1 %2 %3").arg(method, url, async ? "async" : "sync");
    }
    void send(const QString& body) override { calls << QStringLiteral("send ") + body; }
    int readyState() const override
    {
        calls << QStringLiteral("readyState");
        // The readyState row expects "3", so the row passes only while this enumerator has that
        // number.
        return Loading;
    }
    int status() const override
    {
        calls << QStringLiteral("status");
        // Each query answers with a value picked so that a forwarder answering on its own, without
        // asking the wrapped object, is unlikely to match it.
        return 418;
    }
    QString transportError() const override
    {
        calls << QStringLiteral("transportError");
        return QStringLiteral("refused by 127.0.0.1");
    }
    QString responseText() const override
    {
        calls << QStringLiteral("responseText");
        return QStringLiteral("1\n2\n");
    }
    std::function<QString()> responseTextTask() const override
    {
        calls << QStringLiteral("responseTextTask");
        // The task yields text that differs from responseText, so the row that runs the task fails
        // if the forwarder hands back responseText instead.
        return [] { return QStringLiteral("3\n4\n"); };
    }
    QByteArray responseBody() const override
    {
        calls << QStringLiteral("responseBody");
        // The row hex-encodes these two bytes to "0102", which keeps non-text bytes comparable as
        // a QString.
        return QByteArrayLiteral("\x01\x02");
    }
    QString contentType() const override
    {
        calls << QStringLiteral("contentType");
        return QStringLiteral("text/plain");
    }
    void setRequestHeader(const QString& name, const QString& value) override
    {
        calls << QStringLiteral("setRequestHeader %1 %2").arg(name, value);
    }
    void setTimeout(std::chrono::milliseconds limit) override
    {
        calls << QStringLiteral("setTimeout %1").arg(limit.count());
    }
    QString responseHeader(const QString& name) const override
    {
        calls << QStringLiteral("responseHeader ") + name;
        // The recorded entry includes the header name and the row expects "120", so a single row
        // checks both the argument that goes in and the answer that comes out.
        return QStringLiteral("120");
    }
    void setOnReadyStateChange(std::function<void()> handler) override
    {
        calls << QStringLiteral("setOnReadyStateChange");
        // Running the handler at once makes the row's `seen` become "notified" before
        // setOnReadyStateChange returns, which shows the caller's handler was passed through
        // rather than dropped.
        handler(); // shows that the caller's handler arrived
    }
    void finishHere(std::chrono::milliseconds patience) override
    {
        calls << QStringLiteral("finishHere %1").arg(patience.count());
    }

    // Mutable because most of the queries are const yet must still record.
    mutable QStringList calls;
};

struct Row {
    const char* name;                          // the virtual
    std::function<QString(HttpRequest&)> call; // calls it; its answer as text
    QString recorded;                          // what the wrapped object saw
    QString answer;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// Rows are listed in header order for reading only; the coverage test sorts the names before
// comparing them.
const Row kRows[] = {
    {"open",
     [](HttpRequest& r) {
         r.open(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:1/v"), true);
         return QString();
     },
     "open POST http://127.0.0.1:1/v async", ""},
    {"send",
     [](HttpRequest& r) {
         r.send(QStringLiteral("n=5"));
         return QString();
     },
     "send n=5", ""},
    {"readyState", [](HttpRequest& r) { return QString::number(r.readyState()); }, "readyState",
     "3"},
    {"status", [](HttpRequest& r) { return QString::number(r.status()); }, "status", "418"},
    {"transportError", [](HttpRequest& r) { return r.transportError(); }, "transportError",
     "refused by 127.0.0.1"},
    {"responseText", [](HttpRequest& r) { return r.responseText(); }, "responseText", "1\n2\n"},
    {"responseTextTask", [](HttpRequest& r) { return r.responseTextTask()(); }, "responseTextTask",
     "3\n4\n"},
    {"responseBody", [](HttpRequest& r) { return QString::fromLatin1(r.responseBody().toHex()); },
     "responseBody", "0102"},
    {"contentType", [](HttpRequest& r) { return r.contentType(); }, "contentType", "text/plain"},
    {"setRequestHeader",
     [](HttpRequest& r) {
         r.setRequestHeader(QStringLiteral("X-Key"), QStringLiteral("k1"));
         return QString();
     },
     "setRequestHeader X-Key k1", ""},
    {"setTimeout",
     [](HttpRequest& r) {
         r.setTimeout(std::chrono::milliseconds(2500));
         return QString();
     },
     "setTimeout 2500", ""},
    {"responseHeader",
     [](HttpRequest& r) { return r.responseHeader(QStringLiteral("Retry-After")); },
     "responseHeader Retry-After", "120"},
    {"setOnReadyStateChange",
     [](HttpRequest& r) {
         // `seen` lives only while this lambda runs, so the row depends on the recorder calling
         // the handler during setOnReadyStateChange, which it does.
         QString seen;
         r.setOnReadyStateChange([&seen] { seen = QStringLiteral("notified"); });
         return seen;
     },
     "setOnReadyStateChange", "notified"},
    {"finishHere",
     [](HttpRequest& r) {
         r.finishHere(std::chrono::milliseconds(7));
         return QString();
     },
     "finishHere 7", ""},
};

class ForwardedRequestCall : public ::testing::TestWithParam<Row> {};

TEST_P(ForwardedRequestCall, reachesTheWrappedObjectOnce_andReturnsItsAnswer)
{
    const Row& row = GetParam();
    auto recording = std::make_shared<RecordingRequest>();
    // The recording object is shared with the forwarder, so this test still has it to read the
    // calls that reached it.
    ForwardingHttpRequest forwarding(recording);
    const QString answer = row.call(forwarding);
    // A one-element list means exactly one forwarded call and no extra calls to the wrapped
    // object.
    EXPECT_EQ(recording->calls, QStringList{row.recorded});
    EXPECT_EQ(answer, row.answer);
}

// Each row's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(EveryVirtual, ForwardedRequestCall, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForwardingHttpRequest, everyVirtualOfHttpRequest_hasARow)
{
    QStringList rows;
    for (const Row& row : kRows)
        rows << QString::fromLatin1(row.name);
    // Sorting makes the comparison independent of the order of kRows.
    rows.sort();
    EXPECT_EQ(rows,
              test::declaredVirtuals(QStringLiteral(QUENLAR_SOURCE_DIR "/platform/HttpRequest.h")))
        << "a virtual of HttpRequest without a row here may not be forwarded by "
           "ForwardingHttpRequest";
}

} // namespace
} // namespace quenlar

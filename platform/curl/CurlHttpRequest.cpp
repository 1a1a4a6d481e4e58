// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/curl/CurlHttpRequest.h"

#include "platform/AnsiCodePage.h"
#include "platform/curl/CurlShare.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quenlar {

namespace {

// How long a destructor or a new open waits for a stopped worker before leaving it to
// finish alone (a pending name lookup cannot be interrupted).
constexpr std::chrono::milliseconds kWorkerPatience{250};

// What one read from the connection may take.
constexpr long kReceiveBufferBytes = 256 * 1024;

// Taken around every hand-over from a worker to the owner's thread. Qt's event queue
// synchronises too, but inside the uninstrumented Qt library, where ThreadSanitizer cannot
// always see it.
std::mutex& handoffMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The threads of the asynchronous transfers, kept for the next ones: starting a thread costs
// about as much as a batch from a service nearby. One is added whenever all are busy, so a
// transfer left to finish a name lookup holds up no other. Never destroyed, since such a
// transfer may still be running when the program ends.
QThreadPool& transferThreads()
{
    static QThreadPool* const threads = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(std::numeric_limits<int>::max());
        return pool;
    }();
    return *threads;
}

// How long a started transfer waits for its owner to take it up (see finishHere) before a
// worker takes it: an owner busy elsewhere, such as writing to a slow reader, must not leave
// a reply unread until its time limit.
constexpr std::chrono::milliseconds kOwnerGrace{20};

// Hands the transfers their owners did not take up within kOwnerGrace to a worker. One thread
// for all: a transfer adds no wake-up of its own, as the thread sleeps until the oldest falls
// due and then takes all that are nearly due. Never destroyed, like the pool.
class LateStarts {
public:
    using Clock = std::chrono::steady_clock;

    // Calls start on the thread of its own once kOwnerGrace has passed.
    void add(std::function<void()> start)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread) {
            m_thread = true;
            std::thread([this] { run(); }).detach();
        }
        const bool wake = m_due.empty();
        m_due.push_back({Clock::now() + kOwnerGrace, std::move(start)});
        if (wake) {
            m_changed.notify_one();
        }
    }

private:
    struct Due {
        Clock::time_point when;
        std::function<void()> start;
    };

    [[noreturn]] void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_due.empty()) {
                m_changed.wait(lock);
                continue;
            }
            if (Clock::now() < m_due.front().when) {
                m_changed.wait_until(lock, m_due.front().when);
                continue;
            }
            // Those due within half the grace go too: one wake-up for many transfers.
            const Clock::time_point horizon = Clock::now() + kOwnerGrace / 2;
            std::vector<std::function<void()>> starts;
            while (!m_due.empty() && m_due.front().when <= horizon) {
                starts.push_back(std::move(m_due.front().start));
                m_due.pop_front();
            }
            lock.unlock();
            for (const auto& start : starts) {
                start();
            }
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Due> m_due; // in the order they fall due, since the grace is one for all
    bool m_thread = false;
};

LateStarts& lateStarts()
{
    static LateStarts* const starts = new LateStarts;
    return *starts;
}

// libcurl's global set-up, once per process and before the first handle, which a worker
// thread may make. Never undone: a worker left to finish a name lookup may still be using
// it when the program ends.
void initCurlOnce()
{
    [[maybe_unused]] static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
}

// XMLHttpRequest sends GET and POST in capitals whatever their case; other methods as written.
QByteArray wireMethod(const QString& method)
{
    if (method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0) {
        return QByteArrayLiteral("GET");
    }
    if (method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0) {
        return QByteArrayLiteral("POST");
    }
    return method.toUtf8();
}

// An HTTP token: anything else would let a method smuggle text into the request line.
bool isToken(const QByteArray& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c)) {
            return false;
        }
    }
    return true;
}

QByteArray charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0 || part.left(equals).trimmed().toLower() != "charset") {
            continue;
        }
        QByteArray value = part.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.mid(1, value.size() - 2);
        }
        return value.trimmed().toLower();
    }
    return {};
}

enum class Charset {
    Unknown,
    Utf8,
    Utf16,
    Utf16LE,
    Utf16BE,
    Utf32,
    Utf32LE,
    Utf32BE,
    Latin1,
    Ansi
};

Charset charsetFromName(const QByteArray& name)
{
    struct Entry {
        const char* name;
        Charset charset;
    };
    static constexpr Entry kNames[] = {
        {"utf-8", Charset::Utf8},        {"utf8", Charset::Utf8},
        {"utf-16", Charset::Utf16},      {"utf-16le", Charset::Utf16LE},
        {"utf-16be", Charset::Utf16BE},  {"utf-32", Charset::Utf32},
        {"utf-32le", Charset::Utf32LE},  {"utf-32be", Charset::Utf32BE},
        {"iso-8859-1", Charset::Latin1}, {"iso8859-1", Charset::Latin1},
        {"iso_8859-1", Charset::Latin1}, {"latin1", Charset::Latin1},
        {"latin-1", Charset::Latin1},    {"l1", Charset::Latin1},
        {"us-ascii", Charset::Latin1},   {"ascii", Charset::Latin1},
        {"windows-1252", Charset::Ansi}, {"cp1252", Charset::Ansi},
        {"x-cp1252", Charset::Ansi},
    };
    for (const Entry& entry : kNames) {
        if (name == entry.name) {
            return entry.charset;
        }
    }
    return Charset::Unknown;
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray& body)
{
    // Stateless: a sequence cut off at the end becomes a replacement character instead of
    // waiting for bytes that will never come.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(body);
}

// The body as text: the charset the server named, else a byte-order mark, else UTF-8.
QString decodeBody(const QByteArray& body, const QByteArray& contentType)
{
    switch (charsetFromName(charsetOf(contentType))) {
    case Charset::Utf8:
        return decodeWith(QStringConverter::Utf8, body);
    case Charset::Utf16:
        return decodeWith(QStringConverter::Utf16, body);
    case Charset::Utf16LE:
        return decodeWith(QStringConverter::Utf16LE, body);
    case Charset::Utf16BE:
        return decodeWith(QStringConverter::Utf16BE, body);
    case Charset::Utf32:
        return decodeWith(QStringConverter::Utf32, body);
    case Charset::Utf32LE:
        return decodeWith(QStringConverter::Utf32LE, body);
    case Charset::Utf32BE:
        return decodeWith(QStringConverter::Utf32BE, body);
    case Charset::Latin1:
        return decodeWith(QStringConverter::Latin1, body);
    case Charset::Ansi: {
        QString text(body.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i) {
            text[i] = QChar(ansiToUnicode(static_cast<unsigned char>(body[i])));
        }
        return text;
    }
    case Charset::Unknown:
        break;
    }
    const auto fromMark = QStringConverter::encodingForData(body);
    return decodeWith(fromMark.value_or(QStringConverter::Utf8), body);
}

QString failureMessage(const QByteArray& url, CURLcode code, const char* detail)
{
    QString message = QStringLiteral("The request to %1 failed: %2")
                          .arg(QString::fromUtf8(url), QString::fromUtf8(curl_easy_strerror(code)));
    if (detail != nullptr && detail[0] != '\0') {
        message += QStringLiteral(" (%1)").arg(QString::fromUtf8(detail).trimmed());
    }
    return message;
}

} // namespace

struct CurlHttpRequest::Transfer {
    // What to send; fixed before the worker starts.
    QByteArray method;
    QByteArray url;
    QByteArray body;
    QList<QByteArray> headers;
    CurlOptions options;
    bool async = false;
    // Held while the transfer's handle lives: a worker left to finish alone keeps it too.
    std::shared_ptr<CurlShare> share;

    // Set by the owner to make the worker give up; curl_multi_wakeup cuts its wait short.
    std::atomic<bool> stop{false};
    // Who runs an asynchronous transfer once it is started: the first to claim it, the owner
    // about to wait for it or a worker. Unclaimed only once start is over, which the claim
    // then sees whole.
    enum Driver : int { Starting, Unclaimed, Worker, Owner };
    std::atomic<int> driver{Starting};
    bool claim(Driver by)
    {
        int unclaimed = Unclaimed;
        return driver.compare_exchange_strong(unclaimed, by, std::memory_order_acq_rel);
    }
    // From the share when there is one, which gets them back for the next transfer.
    CurlHandles handles;

    explicit Transfer(std::shared_ptr<CurlShare> sharedCaches)
        : share(std::move(sharedCaches))
        , handles(share ? share->takeHandles() : CurlHandles{curl_multi_init(), curl_easy_init()})
    {
    }
    ~Transfer()
    {
        if (attached) {
            curl_multi_remove_handle(handles.multi, handles.easy);
        }
        if (share) {
            share->giveBack(handles);
        } else {
            CurlShare::cleanUp(handles);
        }
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Where notifications go. Guarded by handoffMutex(); context is null once the owner let go.
    QObject* context = nullptr;
    CurlHttpRequest* owner = nullptr;
    std::uint64_t generation = 0;
    // The changes not yet handed over, which go together. Guarded by handoffMutex().
    Changes changes;

    std::mutex finishedMutex;
    std::condition_variable finishedChanged;
    bool finished = false;

    // The reply as it arrives; only the thread running the transfer touches these.
    CURL* easy = nullptr;
    int status = 0;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> replyHeaders;
    QByteArray received;
    bool sawLocation = false;
    bool headersDone = false;
    bool loading = false;
    bool tooLarge = false;

    // What the transfer needs from its start to its end.
    QString address;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList{nullptr,
                                                                           &curl_slist_free_all};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool attached = false; // the easy handle is in the multi one

    // The whole transfer: start, then complete.
    Reply run();
    // Sets the transfer up and sends what of the request goes at once; a failure is the reply.
    std::optional<Reply> start();
    // Runs a started transfer to its end.
    Reply complete() { return *advance(std::nullopt); }
    // Runs a started transfer until its end, or until the time given: nothing then, and the
    // next call goes on from there.
    std::optional<Reply> advance(std::optional<std::chrono::steady_clock::time_point> until);
    // The end of an asynchronous transfer: its reply handed over, its finish told.
    void finishWith(Reply reply);
    void notify(int state, Reply reply);
    void notifyProgress(int state) { notify(state, Reply{status, {}, contentType, {}, {}}); }
    // Hands the changes noted so far to the owner's thread as one event.
    void handOver();
    void markFinished();
    bool isFinished();
    bool waitFinished(std::chrono::milliseconds patience);
    Reply failure(const QString& message) const { return Reply{0, {}, {}, message, {}}; }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
};

void CurlHttpRequest::Transfer::finishWith(Reply reply)
{
    notify(Done, std::move(reply));
    handOver();
    markFinished();
}

void CurlHttpRequest::Transfer::notify(int state, Reply reply)
{
    if (!async) {
        return;
    }
    std::lock_guard lock(handoffMutex());
    if (context != nullptr) {
        changes.emplace_back(state, std::move(reply));
    }
}

void CurlHttpRequest::Transfer::handOver()
{
    if (!async) {
        return;
    }
    std::lock_guard lock(handoffMutex());
    if (context != nullptr && !changes.empty()) {
        postLocked(context, owner, generation, std::exchange(changes, {}));
    }
}

bool CurlHttpRequest::Transfer::isFinished()
{
    std::lock_guard lock(finishedMutex);
    return finished;
}

void CurlHttpRequest::Transfer::markFinished()
{
    {
        std::lock_guard lock(finishedMutex);
        finished = true;
    }
    finishedChanged.notify_all();
}

bool CurlHttpRequest::Transfer::waitFinished(std::chrono::milliseconds patience)
{
    std::unique_lock lock(finishedMutex);
    return finishedChanged.wait_for(lock, patience, [this] { return finished; });
}

std::size_t CurlHttpRequest::Transfer::onHeader(char* data, std::size_t size, std::size_t count,
                                                void* self)
{
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    if (transfer.headersDone) {
        return length; // trailers of a chunked body
    }
    const QByteArray line(data, static_cast<qsizetype>(length));
    if (line.startsWith("HTTP/")) {
        // A new response begins, after a redirect or an interim 1xx.
        transfer.sawLocation = false;
        transfer.contentType.clear();
        transfer.replyHeaders.clear();
        transfer.received.clear();
        return length;
    }
    if (line.trimmed().isEmpty()) {
        long code = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
        const bool interim = code >= 100 && code < 200;
        const bool followed = code >= 300 && code < 400 && transfer.sawLocation;
        if (!interim && !followed) {
            transfer.headersDone = true;
            transfer.status = static_cast<int>(code);
            transfer.notifyProgress(HeadersReceived);
        }
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        transfer.replyHeaders.append({name, line.mid(colon + 1).trimmed()});
        if (name == "location") {
            transfer.sawLocation = true;
        } else if (name == "content-type") {
            transfer.contentType = line.mid(colon + 1).trimmed();
        }
    }
    return length;
}

std::size_t CurlHttpRequest::Transfer::onBody(char* data, std::size_t size, std::size_t count,
                                              void* self)
{
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    if (transfer.stop) {
        return 0;
    }
    // Checked here because a chunked reply announces no length in advance.
    if (static_cast<std::size_t>(transfer.received.size()) + length >
        transfer.options.maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    if (!transfer.headersDone) {
        long code = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
        transfer.headersDone = true;
        transfer.status = static_cast<int>(code);
        transfer.notifyProgress(HeadersReceived);
    }
    if (!transfer.loading) {
        // Room for the whole body at once when the server announced its size: no copies as
        // it grows.
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && static_cast<std::size_t>(announced) <= transfer.options.maxBodyBytes) {
            transfer.received.reserve(static_cast<qsizetype>(announced));
        }
    }
    transfer.received.append(data, static_cast<qsizetype>(length));
    if (!transfer.loading) {
        transfer.loading = true;
        transfer.notifyProgress(Loading);
    }
    return length;
}

CurlHttpRequest::Reply CurlHttpRequest::Transfer::run()
{
    if (std::optional<Reply> failed = start()) {
        return std::move(*failed);
    }
    return complete();
}

std::optional<CurlHttpRequest::Reply> CurlHttpRequest::Transfer::start()
{
    address = QString::fromUtf8(url);
    if (!isToken(method)) {
        return failure(QStringLiteral("The request to %1 failed: \"%2\" is not a valid method")
                           .arg(address, QString::fromUtf8(method)));
    }
    if (handles.easy == nullptr || handles.multi == nullptr) {
        return failure(
            QStringLiteral("The request to %1 failed: libcurl could not start a transfer")
                .arg(address));
    }
    easy = handles.easy;

    // A POST body of more than 1 KiB would otherwise wait for a 100 Continue.
    headerList.reset(curl_slist_append(nullptr, "Expect:"));
    for (const QByteArray& line : std::as_const(headers)) {
        // The list has a head already, which an append keeps.
        if (curl_slist_append(headerList.get(), line.constData()) == nullptr) {
            return failure(
                QStringLiteral("The request to %1 failed: libcurl could not add a header")
                    .arg(address));
        }
    }
    const QByteArray userAgent = QByteArrayLiteral("Quenlar/" QUENLAR_VERSION);

    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options.maxBodyBytes));
    // A batch of numbers is tens of kilobytes: read it in one go rather than 16 KiB a system
    // call, which is the default.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!options.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    }
    if (share && share->handle() != nullptr) {
        curl_easy_setopt(easy, CURLOPT_SHARE, share->handle());
    }

    const bool isGet = method == "GET";
    const bool isPost = method == "POST";
    const bool isHead = method.compare("HEAD", Qt::CaseInsensitive) == 0;
    if (isGet) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (isHead) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (isPost || !body.isEmpty()) {
        // POST sends its body even when empty; other methods only when there is one.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.constData());
    }
    if (!isGet && !isPost && method != "HEAD") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    if (curl_multi_add_handle(handles.multi, easy) != CURLM_OK) {
        return failure(
            QStringLiteral("The request to %1 failed: libcurl could not start a transfer")
                .arg(address));
    }
    attached = true;
    // Connects, or takes a kept connection, and sends the request while the socket takes it.
    int running = 0;
    curl_multi_perform(handles.multi, &running);
    return std::nullopt;
}

std::optional<CurlHttpRequest::Reply>
CurlHttpRequest::Transfer::advance(std::optional<std::chrono::steady_clock::time_point> until)
{
    CURLM* const multiHandle = handles.multi;
    // A signal ends the poll early (libcurl takes EINTR for a timeout), so the caller hears of
    // it at once.
    const bool watched = !async && options.whileWaiting;
    CURLMcode multiCode = CURLM_OK;
    for (;;) {
        int running = 0;
        multiCode = curl_multi_perform(multiHandle, &running);
        if (multiCode != CURLM_OK || running == 0 || stop) {
            break;
        }
        // The reply's last round goes with its end.
        handOver();
        int waitMs = watched ? 100 : 1000;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            waitMs = std::min(waitMs, static_cast<int>(left.count()));
        }
        multiCode = curl_multi_poll(multiHandle, nullptr, 0, waitMs, nullptr);
        if (multiCode != CURLM_OK || stop) {
            break;
        }
        if (watched && !options.whileWaiting()) {
            stop = true;
            break;
        }
    }
    const auto detach = [this](CURL* handle) {
        curl_multi_remove_handle(handles.multi, handle);
        attached = false;
    };
    const std::unique_ptr<CURL, decltype(detach)> detachAtEnd(easy, detach);
    if (stop) {
        return failure(QStringLiteral("The request to %1 was cancelled").arg(address));
    }
    if (multiCode != CURLM_OK) {
        return failure(QStringLiteral("The request to %1 failed: %2")
                           .arg(address, QString::fromUtf8(curl_multi_strerror(multiCode))));
    }
    CURLcode code = CURLE_OK;
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multiHandle, &queued)) {
        if (message->msg == CURLMSG_DONE) {
            code = message->data.result;
        }
    }
    if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        return failure(QStringLiteral("The reply from %1 is larger than the limit of %2 bytes")
                           .arg(address)
                           .arg(static_cast<qulonglong>(options.maxBodyBytes)));
    }
    if (code != CURLE_OK) {
        // The buffer is this transfer's own and starts empty, so any text in it is current.
        return failure(failureMessage(url, code, errorBuffer));
    }
    long finalCode = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &finalCode);
    return Reply{static_cast<int>(finalCode),
                 std::move(received),
                 std::move(contentType),
                 {},
                 std::move(replyHeaders)};
}

CurlHttpRequest::CurlHttpRequest(CurlOptions options, std::shared_ptr<CurlShare> share)
    : m_options(std::move(options))
    , m_share(std::move(share))
{
    initCurlOnce();
}

CurlHttpRequest::~CurlHttpRequest()
{
    abandonTransfer();
}

void CurlHttpRequest::postLocked(QObject* context, CurlHttpRequest* owner, std::uint64_t generation,
                                 Changes changes)
{
    QMetaObject::invokeMethod(
        context,
        [owner, generation, changes = std::move(changes)]() mutable {
            // Runs only while context, and so its owner, is alive: deleting a QObject
            // discards the events still queued for it.
            CurlHttpRequest* target = nullptr;
            Changes taken;
            {
                std::lock_guard lock(handoffMutex());
                target = owner;
                taken = std::move(changes);
            }
            target->deliver(generation, std::move(taken));
        },
        Qt::QueuedConnection);
}

void CurlHttpRequest::deliver(std::uint64_t generation, Changes changes)
{
    // The handler may destroy this object: then its context goes, and nothing more is told.
    const QPointer<QObject> alive(m_context.get());
    for (auto& [state, reply] : changes) {
        if (!alive || generation != m_generation) {
            return; // gone, or left over from a transfer an open has replaced
        }
        apply(state, std::move(reply));
        if (m_handler) {
            // A copy, because the handler may replace itself or destroy this object.
            const std::function<void()> handler = m_handler;
            handler();
        }
    }
}

void CurlHttpRequest::apply(int state, Reply reply)
{
    m_readyState = state;
    if (state >= HeadersReceived) {
        m_reply = std::move(reply);
    }
}

void CurlHttpRequest::abandonTransfer()
{
    if (!m_transfer) {
        return;
    }
    {
        std::lock_guard lock(handoffMutex());
        m_transfer->context = nullptr;
    }
    // A transfer nobody took up ends here; a wake-up of a finished one would stay in its
    // multi handle for the next.
    if (!m_transfer->claim(Transfer::Owner) && !m_transfer->isFinished()) {
        m_transfer->stop = true;
        curl_multi_wakeup(m_transfer->handles.multi);
        // Past the patience it finishes alone: it holds its own share of the transfer and no
        // longer reaches this object.
        m_transfer->waitFinished(kWorkerPatience);
    }
    m_transfer.reset();
}

void CurlHttpRequest::open(const QString& method, const QString& url, bool async)
{
    abandonTransfer();
    ++m_generation;
    m_method = method;
    m_url = url;
    m_async = async;
    m_sendAllowed = true;
    m_requestHeaders.clear();
    m_timeout.reset();
    m_readyState = Opened;
    m_reply = {};
    m_text.reset();
    if (async) {
        std::lock_guard lock(handoffMutex());
        postLocked(m_context.get(), this, m_generation, Changes{{Opened, Reply{}}});
    }
}

std::shared_ptr<CurlHttpRequest::Transfer> CurlHttpRequest::newTransfer(const QString& body)
{
    if (!m_sendAllowed) {
        throw std::logic_error("send without a preceding open");
    }
    m_sendAllowed = false;

    auto transfer = std::make_shared<Transfer>(m_share);
    transfer->method = wireMethod(m_method);
    transfer->url = m_url.toUtf8();
    transfer->body = body.toUtf8();
    transfer->headers = m_requestHeaders;
    transfer->options = m_options;
    transfer->options.totalTimeout = m_timeout.value_or(m_options.totalTimeout);
    transfer->async = m_async;
    return transfer;
}

void CurlHttpRequest::send(const QString& body)
{
    auto transfer = newTransfer(body);
    if (!m_async) {
        apply(Done, transfer->run());
        return;
    }
    {
        std::lock_guard lock(handoffMutex());
        transfer->context = m_context.get();
        transfer->owner = this;
        transfer->generation = m_generation;
    }
    m_transfer = transfer;
    // The request goes out from here, which takes no waiting: the worker's start would only
    // add its own wake-up to the time the reply takes.
    if (std::optional<Reply> failed = transfer->start()) {
        transfer->finishWith(std::move(*failed));
        return;
    }
    transfer->driver.store(Transfer::Unclaimed, std::memory_order_release);
    // The rest goes to a worker as soon as this thread is back in its events, or after a grace
    // when it stays busy; unless the owner takes it up first to wait for it (finishHere).
    const std::weak_ptr<Transfer> weak = transfer;
    const auto toWorker = [weak] {
        if (const std::shared_ptr<Transfer> unclaimed = weak.lock();
            unclaimed && unclaimed->claim(Transfer::Worker)) {
            startOnWorker(unclaimed);
        }
    };
    QMetaObject::invokeMethod(m_context.get(), toWorker, Qt::QueuedConnection);
    lateStarts().add(toWorker);
}

void CurlHttpRequest::startOnWorker(const std::shared_ptr<Transfer>& transfer)
{
    std::function<void()> task = [transfer] {
        {
            // Pairs with the lock below: the task and the transfer are seen whole here.
            std::lock_guard lock(handoffMutex());
        }
        transfer->finishWith(transfer->complete());
    };
    {
        std::lock_guard lock(handoffMutex());
    }
    transferThreads().start(std::move(task));
}

void CurlHttpRequest::finishHere(std::chrono::milliseconds patience)
{
    if (!m_transfer || !m_transfer->claim(Transfer::Owner)) {
        return;
    }
    if (std::optional<Reply> reply =
            m_transfer->advance(std::chrono::steady_clock::now() + patience)) {
        m_transfer->finishWith(std::move(*reply));
        // Queued for this object alone: delivered now, and nothing else of the program runs.
        QCoreApplication::sendPostedEvents(m_context.get());
        return;
    }
    m_transfer->driver.store(Transfer::Worker, std::memory_order_release);
    startOnWorker(m_transfer);
}

void CurlHttpRequest::setRequestHeader(const QString& name, const QString& value)
{
    if (!m_sendAllowed) {
        throw std::logic_error("a request header without a preceding open");
    }
    const QByteArray wireName = name.toUtf8();
    const QByteArray wireValue = value.toUtf8();
    if (!isToken(wireName)) {
        throw std::logic_error("\"" + name.toStdString() + "\" is no valid header name");
    }
    if (wireValue.contains('\r') || wireValue.contains('\n') || wireValue.contains('\0')) {
        throw std::logic_error("the value of the header " + name.toStdString() +
                               " holds a line break");
    }
    // "Name;" is libcurl's way to send a header with an empty value.
    m_requestHeaders.append(wireValue.isEmpty() ? wireName + ';' : wireName + ": " + wireValue);
}

void CurlHttpRequest::setTimeout(std::chrono::milliseconds limit)
{
    if (!m_sendAllowed) {
        throw std::logic_error("a time limit without a preceding open");
    }
    if (limit.count() <= 0) {
        throw std::logic_error("a time limit must be positive");
    }
    m_timeout = limit;
}

QString CurlHttpRequest::responseText() const
{
    if (m_readyState != Done) {
        return {};
    }
    if (!m_text) {
        m_text = decodeBody(m_reply.body, m_reply.contentType);
    }
    return *m_text;
}

std::function<QString()> CurlHttpRequest::responseTextTask() const
{
    if (m_readyState != Done || m_text)
        return [text = responseText()] { return text; };
    // Copies of the reply's bytes and type share their data: nothing is copied here.
    return [body = m_reply.body, type = m_reply.contentType] { return decodeBody(body, type); };
}

QString CurlHttpRequest::responseHeader(const QString& name) const
{
    const QByteArray wanted = name.toLatin1().toLower();
    QByteArrayList values;
    for (const auto& [headerName, value] : m_reply.headers) {
        if (headerName == wanted) {
            values.append(value);
        }
    }
    return QString::fromLatin1(values.join(", "));
}

void CurlHttpRequest::setOnReadyStateChange(std::function<void()> handler)
{
    m_handler = std::move(handler);
}

HttpRequestFactory curlRequestFactory(CurlOptions options)
{
    // Made with the first request object, so that a program that sends nothing does not set up
    // libcurl and its TLS library. Every copy of the factory keeps to the same caches.
    struct Caches {
        std::shared_ptr<CurlShare> share;
    };
    auto caches = std::make_shared<Caches>();
    return [options, caches]() -> std::shared_ptr<HttpRequest> {
        if (!caches->share) {
            initCurlOnce(); // before the share, which libcurl's global set-up must precede
            caches->share = std::make_shared<CurlShare>();
        }
        return std::make_shared<CurlHttpRequest>(options, caches->share);
    };
}

} // namespace quenlar

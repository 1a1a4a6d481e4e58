// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"
#include "platform/HttpRequest.h"
#include "random_source/Conversions.h"
#include "random_source/EnvironmentSecrets.h"
#include "random_source/Error.h"
#include "random_source/Pacing.h"
#include "random_source/RawBuffer.h"
#include "random_source/ReplyReading.h"
#include "random_source/RequestPlan.h"
#include "random_source/ServiceInfo.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quenlar {

// The random source: a catalogue of web services that deliver random values, a buffer
// filled from the selected service, and numbers drawn from that buffer.
class clsTrueRnd final {
public:
    // The outside world: how to make a request object, how to let events run while waiting,
    // where the pace of the services outlives the run, and where the keys that the environment
    // lacks are kept. Whoever makes the random source chooses them; without the first two the
    // catalogue still loads, and a fetch or a wait raises ObjectNotSet; without a pace store
    // the pace lasts as long as this object; without a secret store keys come only from the
    // environment.
    explicit clsTrueRnd(HttpRequestFactory makeRequest = {},
                        std::shared_ptr<EventPump> eventPump = {},
                        std::shared_ptr<PaceStore> paceStore = {},
                        std::shared_ptr<SecretStore> secretStore = {});
    ~clsTrueRnd();
    clsTrueRnd(const clsTrueRnd&) = delete;
    clsTrueRnd& operator=(const clsTrueRnd&) = delete;

    // Public variables, written by the window.
    std::int32_t BufferLenght = 0;
    std::int32_t BufferAccuracy = 2;
    double BufferReload = 0.9;
    std::int32_t CurrentService = 1;

    // Appends the services of the catalogue file.
    void LoadServices(const QString& sXMLPath);
    // The catalogue becomes these services, for one read from several files or read again;
    // CurrentService stays as it is. Raises Overflow beyond 2^31 - 1 services.
    void ReplaceServices(std::vector<ServiceInfo> services);
    // CurrentService becomes Index only when IsService(Index).
    void SelectService(std::int32_t Index);
    std::int32_t ServiceCount() const { return nServices; }
    QString ServiceName(std::int32_t Index) const;
    QString ServiceDescription(std::int32_t Index) const;
    std::int32_t ServiceMax(std::int32_t Index) const;
    // The whole entry Index, for tools that show or check it; nothing when Index is no valid
    // index.
    std::optional<ServiceInfo> ServiceRecord(std::int32_t Index) const
    {
        return IsService(Index) ? std::optional(Services[std::size_t(Index - 1)]) : std::nullopt;
    }
    bool IsService(std::int32_t Index) const { return Index <= nServices && Index > 0; }

    // Gets a new batch from the current service, or, while a request is outstanding,
    // takes its reply once it is complete. Without an argument the service's own
    // setting decides whether a new request is sent asynchronously.
    void UpdateBuffer(std::optional<bool> overrideAsync = std::nullopt);

    // The next drawn number in 0..1; waits for data, letting events run, when the buffer
    // holds too few unread values.
    double RandomNumber();
    // The used fraction of the buffer.
    double BufferUsed() const
    {
        if (BufferLenght == 0) [[unlikely]]
            bufferLengthZero();
        return double(nBufferPos) / double(BufferLenght);
    }
    // An independent copy of the buffer.
    RawBuffer PeekArray() const { return vBuffer; }
    // The buffer itself, for reading a whole batch without a copy; valid until the next batch
    // is taken.
    const RawBuffer& buffer() const { return vBuffer; }

    // How the values of the text replies taken from now on are read: texts alone suit a tool
    // that only copies them, and spare reading each as a number. A draw from such a batch reads
    // each value's text when it reaches it.
    void setValueReading(ValueReading reading) { m_valueReading = reading; }

    // How a run reads the values it still needs: drawn with RandomNumber, or a whole batch at a
    // time from buffer() after each UpdateBuffer(false).
    enum class Reading { Draws, WholeBatches };
    // How many raw values the run still reads from the read position on (each draw counts its
    // own off), or nothing when it cannot tell; and how many more it may pass over unused (the
    // values an unbiased range skips). Told it, the random source asks for the next batch as
    // soon as a batch is taken, when the run is sure to ask for it: the reply is then there, or
    // on its way, when the run does. A draw does not refill a buffer that holds every value the
    // run still reads, and no batch asks for more than the run still reads and may pass over.
    void setStillToRead(std::optional<std::int64_t> values, Reading reading = Reading::Draws,
                        std::int64_t mayPassOver = 0)
    {
        m_stillToRead = values;
        m_reading = reading;
        m_mayPassOver = mayPassOver;
    }

    // What a run of the current service that reads `values` raw values in the given way asks
    // for, when every batch holds what it asks: its requests, and the values they ask for (a
    // refill leaves the end of a batch unread). As the run itself asks, from an empty buffer.
    struct Cost {
        std::int64_t requests = 0;
        std::int64_t values = 0;
    };
    Cost costOf(std::int64_t values, Reading reading) const;
    // The moment (UTC) the current service's pace lets its next request go; nothing when it may
    // go now.
    std::optional<QDateTime> nextTurn() const;

    // Sends one synchronous request for service Index and a batch of length values on the road
    // every request takes (its keys filled, its turn waited for and taken) and returns the
    // request object with its reply. The reply is not read, and only a pause it asks for is
    // kept: the caller looks at the status itself. Raises what planning, filling and waiting
    // raise.
    std::shared_ptr<HttpRequest> sendOnce(std::int32_t Index, std::int32_t length);
    // The text with the keys of the last request hidden in every form a reply may echo them.
    QString maskKeys(const QString& text) const;
    // What service Index last said it still allows, also to another run, each with the moment
    // it said so; empty for a mix and for a service that never said.
    std::vector<Allowance> allowancesTold(std::int32_t Index) const;
    // The first of what the current service said it allows, within the last day, that a run
    // reading `values` raw values would need more of, with what it needs (requests, values, or
    // values times log2 of the value range in bits); without `values`, one batch as the next
    // request asks for it. Nothing when all is allowed or nothing was said.
    struct Shortfall {
        Allowance told;
        double needs = 0;
    };
    std::optional<Shortfall> shortfall(std::optional<double> values = std::nullopt) const;
    // The names of the %env:NAME% that service Index sends, a mix's sources included, each once.
    QStringList keyNames(std::int32_t Index) const;
    // While a request waits for its turn: the service whose turn it is, a mix's source or the
    // current service; 0 otherwise.
    std::int32_t turnAwaited() const { return m_turnAwaited; }

    // Called once for every batch taken, with the new buffer (not a copy), before any value of
    // it is drawn: for observers that count every raw value, drawn or not.
    void setBatchObserver(std::function<void(const RawBuffer&)> observer)
    {
        m_batchObserver = std::move(observer);
    }

    // Called in every round of a wait for the current service's turn, before events run, with
    // the moment (UTC) its next request may go; it may raise to give the wait up.
    void setTurnObserver(std::function<void(const QDateTime& turn)> observer)
    {
        m_turnObserver = std::move(observer);
    }

    // Told, once for each, of every source of a mix with mode "first" that failed while a later
    // source was left to try: the message names the mix, the source and why.
    void setFallbackObserver(std::function<void(const QString& message)> observer)
    {
        m_fallbackObserver = std::move(observer);
    }

    // Called before a request waits for its turn and goes: for a caller that must finish what it
    // was doing first (write out what was drawn), so that the request goes the moment its turn
    // is taken. What it raises stops the request and reaches the caller of the draw; a request
    // asked for early is then not sent.
    void setRequestObserver(std::function<void()> observer)
    {
        m_requestObserver = std::move(observer);
    }

    // Told of every request as it goes, with its plan as the catalogue writes it: batch and
    // limits filled in, the keys not (a record of a draw names them so, never their values).
    void setSentObserver(std::function<void(const RequestPlan& plan)> observer)
    {
        m_sentObserver = std::move(observer);
    }

    // Where errors of an asynchronous completion go when no draw is waiting for it.
    void setAsyncErrorHandler(std::function<void(const Error&)> handler)
    {
        m_asyncErrorHandler = std::move(handler);
    }

private:
    friend struct clsTrueRndProbe; // tests reach the internal members through it

    // Hex-coded text: groups of a lead character and two hexadecimal digits.
    static QString HexDecode(const QString& text);
    // Applies the hex-coded rules "find=replacement;..." in order; the rules before a
    // failing one stay applied.
    static void ApplyReplacements(QString& text, const QString& rules);
    // Fills the buffer from the completed reply of oHttp and renews oHttp.
    void TakeReply();
    // Cuts, cleans and splits a text reply into the buffer.
    void ReadResponse(const QString& text);
    // ReadResponse, with the bytes the text was decoded from for its messages.
    void readResponse(const QString& text, const QByteArray& body);
    // Decodes the reply and reads it with readTextReply on a thread of its own, waiting in the
    // event pump's blocked wait. Raises what the decoding raises, what the reading raises
    // naming the service, or WaitAbandoned when the wait is given up.
    TextValues readAside(const ServiceInfo& record, std::function<QString()> decode,
                         const QByteArray& body);
    // Raises the request object's failure: a transfer that failed or an HTTP status other
    // than 2xx.
    // A 429 or 503 with Retry-After also holds back the service's next request.
    void checkReply(const ServiceInfo& record);
    // The same for any request object and the service it went to.
    void checkReply(const HttpRequest& request, const ServiceInfo& record,
                    const PacedService& paced);
    // Keeps the pause that a 429 or 503 asks for, and the wait the reply's signals ask for.
    void keepPause(const HttpRequest& request, const PacedService& paced);
    // Holds the service's next request back for the wait its reply's signals ask for, and
    // keeps what they tell it still allows.
    void keepAskedWait(const HttpRequest& request, const ServiceInfo& record,
                       const PacedService& paced);
    // After a 429 or 503: the pause the reply asks for, kept for the service's next request, as
    // the end of the error message; empty when it asks for none.
    QString holdOff(const HttpRequest& request, const PacedService& paced);
    // The values of a service's completed reply, read with its settings.
    RawBuffer replyValues(const HttpRequest& request, const ServiceInfo& record) const;
    // One request on its road.
    struct Outgoing {
        std::int32_t index = 0;
        PacedService paced;
        RequestPlan plan; // as the catalogue writes it
        RequestPlan filled;
        std::vector<Secret> secrets;
        std::vector<FilledText> texts;
        std::shared_ptr<HttpRequest> request;
    };
    // What differs between the requests that take the road.
    struct Road {
        bool async = false;
        // False: a turn that is not free at once gives the requests up instead of waiting.
        bool waitForTurns = true;
        // The request object that carries a request.
        std::function<std::shared_ptr<HttpRequest>()> requestObject;
        // Asked before a turn is awaited; raises to pass the service over.
        std::function<void(const Outgoing&)> beforeTurn;
        // Asked after every wait for a turn: false when the requests are no longer to go.
        std::function<bool()> stillToGo;
    };
    // The road of every request: each service of indices planned for a batch of batch values
    // and filled from the environment and the keyring, all before any is sent, so that a
    // missing key sends nothing; each turn awaited and taken; then every request sent. Returns
    // them in the order of indices, or none when the road gave them up.
    std::vector<Outgoing> sendOnRoad(const std::vector<std::int32_t>& indices, std::int32_t batch,
                                     const Road& road);
    // The current service's request on the road, its reply taken at once when synchronous.
    void sendRequest(bool async);
    // A request sent for the next batch before the run asks for it.
    struct Ahead {
        Outgoing sent;
        std::int32_t batch = 0;
    };
    // Sends the next batch's request when the run is sure to ask for it, the service's pace
    // lets it go now and nothing else is out.
    void askAhead();
    // The same between the check of a reply and its reading, so that the service works on the
    // next batch while this one is read: when the service gave what it was asked for last time
    // and a full batch is what the run asks for next, whatever this one holds.
    void askAheadWhileReading();
    // Both for a buffer of size values read up to position; unread: the batch is not read yet.
    void askAheadAfter(std::int64_t size, std::int64_t position, bool unread);
    // Whether the run reads more values than the buffer holds unread; true when it did not
    // tell.
    bool readsBeyondBuffer() const;
    bool readsBeyondBuffer(std::int64_t size, std::int64_t position) const;
    // The values a batch asks for when the run has read before more values of the buffer:
    // BufferLenght, or what the run then still reads and may pass over when that is less; both
    // fitted into the service's limits.
    std::int32_t batchAfter(std::int64_t before) const;
    // Values the run draws from the buffer before its next request goes: up to the draw that
    // leaves more than BufferReload used, or up to the draw that finds too few.
    std::int64_t drawnBeforeRefill() const;
    // The same from the read position first in a batch whose length is length.
    std::int64_t drawnBeforeRefill(std::int64_t first, std::int64_t length) const;
    bool sureToAskAgain(std::int64_t size, std::int64_t position) const;
    // The reply of the request sent ahead into the buffer, waited for as a synchronous request.
    void takeAhead();
    void dropAhead();
    // A mix's batch into the buffer: every source asked at once and combined, or the first
    // that answers.
    void fillFromMix(const ServiceInfo& mix);
    // Asks the services among sources for batch values each, all at once, and waits for
    // every reply; the machine's generator gives its values. Returns the batches in the
    // order of sources; raises the first failure, naming its source.
    std::vector<std::vector<std::int64_t>>
    gather(const ServiceInfo& mix, const std::vector<MixSource>& sources, std::int32_t batch);
    // Waits, holding back the user's input, until every request is complete; Stop or a close
    // gives it up.
    void awaitAll(const std::vector<std::shared_ptr<HttpRequest>>& requests);
    // UpdateBuffer without the masking of its errors.
    void fillBuffer(std::optional<bool> overrideAsync);
    // The error with the environment's values of the last request masked.
    Error masked(const Error& error) const;
    // The current service as its pace knows it; SubscriptOutOfRange outside the catalogue.
    PacedService pacedService() const;
    // Entry index as its pace knows it.
    PacedService pacedService(std::int32_t index) const;
    // False while the current service's pace holds its next request back.
    bool mayRequestNow() const;
    // When the current service's pace holds its next request back: the moment it may go. For a
    // mix: the moment all its services may be asked ("all"), or the first of them ("first").
    std::optional<Pacing::Clock::time_point> heldUntil() const;
    std::optional<Pacing::Clock::time_point> heldUntil(const PacedService& service) const;
    // Lets events run until the current service may be sent its next request.
    void waitForTurn();
    void waitForTurn(const PacedService& service);
    // The request object's ready-state handler: UpdateBuffer without argument, its error
    // kept for a waiting draw or handed to the asynchronous error handler.
    void onReadyStateChange();
    // RandomNumber without the masking of its errors.
    double drawNumber();
    // One round of a draw's wait.
    void waitForData();
    double SumRange(const RawBuffer& values, std::int32_t first, std::int32_t count) const;

    // The entry at CurrentService; SubscriptOutOfRange outside the catalogue. Inline: every draw
    // asks for it.
    const ServiceInfo& currentRecord() const
    {
        if (!IsService(CurrentService)) [[unlikely]]
            notInCatalogue();
        return Services[std::size_t(CurrentService - 1)];
    }
    [[noreturn]] void notInCatalogue() const;
    [[noreturn]] void bufferLengthZero() const;
    std::shared_ptr<HttpRequest> newRequest() const;

    HttpRequestFactory m_makeRequest;
    std::shared_ptr<EventPump> m_eventPump;
    StrictNumberReader m_readNumber;
    ValueReading m_valueReading = ValueReading::TextsAndNumbers;
    std::function<void(const Error&)> m_asyncErrorHandler;
    std::function<void(const RawBuffer&)> m_batchObserver;
    std::function<void(const QDateTime&)> m_turnObserver;
    std::function<void(const QString&)> m_fallbackObserver;
    std::function<void()> m_requestObserver;
    std::function<void(const RequestPlan&)> m_sentObserver;
    bool m_gathering = false;          // a mix's batch is being gathered
    std::optional<Error> m_asyncError; // the last asynchronous failure, for a waiting draw
    int m_drawsWaiting = 0;
    std::int32_t m_askedFor = 0; // values the last request asked for
    // The service whose last batch held as many values as asked for; 0 for none.
    std::int32_t m_gaveAskedFor = 0;
    std::shared_ptr<SecretStore> m_secretStore;
    std::vector<Secret> m_secrets;    // environment and keyring values in the last request
    std::vector<FilledText> m_filled; // the texts they were filled into
    Pacing m_pacing;

    std::shared_ptr<HttpRequest> oHttp;
    std::vector<ServiceInfo> Services; // entry k lives at Services[k - 1]
    std::int32_t nServices = 0;
    RawBuffer vBuffer;
    // The room of the batch before, which the next batch's reading fills.
    TextValues m_spareRoom;
    std::int32_t nBufferPos = 0;
    bool bWaiting = false;
    bool m_readingReply = false; // a reply is being read aside
    std::optional<std::int64_t> m_stillToRead;
    std::int64_t m_mayPassOver = 0;
    Reading m_reading = Reading::Draws;
    std::optional<Ahead> m_ahead;
    std::int32_t m_turnAwaited = 0;
};

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/ReplyReading.h"

#include "random_source/Error.h"
#include "random_source/Excerpt.h"
#include "random_source/HexText.h"
#include "random_source/TextCompare.h"

namespace quenlar {

// Turns a text reply into its values in the three stages that readTextReply runs in order.
// cutReply takes the part between the service's markers or at its positions, counting from 1.
// cleanCut trims that part and applies the replacement rules, and splitValues cuts the result at
// the decoded delimiter and reads each piece as a number. cutReply throws an Error that names a
// missing marker or a bad position, and each stage may tell an optional observer what it found.
qsizetype cutPosition(const QString& text, qsizetype fallback)
{
    const double value = strictNumber(text);
    return value > 0 ? toWholeInt32(value) : fallback;
}

namespace {

void readPosition(const QString& text, const char* which, qsizetype& position)
{
    try {
        // A setting that is no positive number leaves the fallback in position; a text that is no
        // number has its error thrown again with the same kind, prefixed by which position it set.
        position = cutPosition(text, position);
    } catch (const Error& e) {
        throw Error(e.kind(), QStringLiteral("the %1 position of the reply: %2")
                                  .arg(QLatin1String(which), e.message()));
    }
}

} // namespace

namespace {

QString shownReply(const QString& reply, const QByteArray& body)
{
    return u'"' + replyExcerpt(reply, body, 60) + u'"';
}

} // namespace

ReplyCut cutReply(const ServiceInfo& service, const QString& reply, ReplyObserver* observer,
                  const QByteArray& body)
{
    const qsizetype length = reply.size();
    ReplyCut cut;
    cut.end = length;

    // Positions count from 1: in "x[1,2]y" the begin marker "[" is at index 1, which gives
    // beginMarkerAt 2 and start 3. The end marker "]" at index 5 then gives end 6 and the cut
    // "1,2".
    if (service.Method == ReadMethod::Markers) {
        if (!service.BeginMark.isEmpty()) {
            const qsizetype at = findText(reply, service.BeginMark);
            if (at < 0)
                // Almost always a service's error page or throttle notice.
                throw Error(ErrorKind::InvalidArgument,
                            QStringLiteral("the begin marker %1 was not found in the reply %2")
                                .arg(shownText(service.BeginMark), shownReply(reply, body)));
            cut.beginMarkerAt = at + 1;
            cut.start = at + 1 + service.BeginMark.size();
        }
        if (service.EndMark.isEmpty()) {
            cut.end = cut.start; // also when the begin marker ends the text: the empty cut
        } else {
            // cut.start - 1 is the 0-based index of the cut's first character, so the end marker
            // is looked for only after the begin marker.
            const qsizetype at = findText(reply, service.EndMark, cut.start - 1);
            // A missing end marker sets end to 0, below any start, and the check below reports
            // this as that marker not found.
            cut.end = at < 0 ? 0 : at + 1;
            cut.endMarkerAt = at < 0 ? 0 : at + 1;
        }
    } else if (service.Method == ReadMethod::Positions) {
        readPosition(service.BeginMark, "start", cut.start);
        readPosition(service.EndMark, "end", cut.end);
    }

    // Markers never give a start below 1, so only positions set by the service can fail here.
    if (cut.start < 1)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("the cut of the reply starts at %1, before its first character")
                        .arg(cut.start));
    if (cut.end < cut.start)
        throw Error(ErrorKind::InvalidArgument,
                    service.Method == ReadMethod::Markers && cut.end == 0
                        ? QStringLiteral("the end marker %1 was not found in the reply %2")
                              .arg(shownText(service.EndMark), shownReply(reply, body))
                        : QStringLiteral("the cut of the reply ends at %1, before its start %2")
                              .arg(cut.end)
                              .arg(cut.start));

    // A start past the reply's end, as after a begin marker that ends the reply, gives the empty
    // cut without slicing.
    cut.text = cut.start > length ? QStringView()
                                  : QStringView(reply).mid(cut.start - 1, cut.end - cut.start);
    if (observer)
        observer->cut(cut);
    return cut;
}

CleanedCut cleanCut(const ServiceInfo& service, const QString& reply, QStringView cut,
                    ReplyObserver* observer)
{
    if (service.Trim) {
        // Only the space character is trimmed from both ends, not tabs or line breaks.
        while (!cut.isEmpty() && cut.front() == u' ')
            cut = cut.mid(1);
        while (!cut.isEmpty() && cut.back() == u' ')
            cut.chop(1);
        if (observer)
            observer->trimmed(cut);
    }
    CleanedCut cleaned;
    if (service.Replace.isEmpty()) {
        cleaned.text = reply; // shares the reply's characters, which the cut views
        // The place is counted from the reply's first character. An empty cut takes 0, since its
        // data pointer need not point into the reply.
        cleaned.place = {cut.isEmpty() ? 0 : cut.data() - reply.constData(), cut.size()};
        return cleaned;
    }
    cleaned.text = cut.toString();
    RuleApplied applied;
    if (observer)
        applied = [observer](std::size_t rule, QStringView ruleText, const QString& result) {
            observer->ruleApplied(rule, ruleText, result);
        };
    applyReplacements(cleaned.text, service.Replace, applied);
    cleaned.place = {0, cleaned.text.size()};
    return cleaned;
}

TextValues splitValues(const ServiceInfo& service, CleanedCut cleaned,
                       const StrictNumberReader& readNumber, ReplyObserver* observer,
                       ValueReading reading, TextValues spare)
{
    const QString delimiter = hexDecode(service.Delimiter);
    if (observer)
        observer->delimiterDecoded(delimiter);
    TextValues values;
    // The spare vectors bring their allocated room along, so a batch the size of the last one can
    // fill it again.
    values.pieces = std::move(spare.pieces);
    values.text = std::move(cleaned.text);
    const QStringView text = values.text;
    const QStringView cut = text.mid(cleaned.place.start, cleaned.place.length);
    const bool numbers = reading == ValueReading::TextsAndNumbers;
    // The one-pass path needs numbers and a delimiter of exactly one UTF-16 unit that TextSearcher
    // matches as is. It is given the whole text and the cut, and its places are not shifted
    // afterwards.
    if (numbers && delimiter.size() == 1 && TextSearcher(delimiter).isExactUnit()) {
        // The usual reply: one pass finds the pieces and reads them.
        values.numbers = std::move(spare.numbers);
        readNumber.splitAndReadAllOrNaN(text, cut, delimiter[0].unicode(), values.pieces,
                                        values.numbers);
    } else {
        splitText(cut, delimiter, values.pieces);
        // splitText counts places from the cut, so they are shifted by the cut's offset to index
        // into values.text. With replacement rules that offset is 0.
        if (cleaned.place.start != 0) {
            for (TextPiece& piece : values.pieces)
                piece.start += cleaned.place.start;
        }
        if (numbers)
            values.numbers = readNumber.readAllOrNaN(text, values.pieces);
    }
    return values;
}

TextValues readTextReply(const ServiceInfo& service, const QString& reply,
                         const StrictNumberReader& readNumber, ReplyObserver* observer,
                         const QByteArray& body, ValueReading reading, TextValues spare)
{
    const ReplyCut cut = cutReply(service, reply, observer, body);
    TextValues values = splitValues(service, cleanCut(service, reply, cut.text, observer),
                                    readNumber, observer, reading, std::move(spare));
    values.reply = body;
    return values;
}

} // namespace quenlar

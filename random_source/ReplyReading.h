// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Conversions.h"
#include "random_source/RawBuffer.h"
#include "random_source/ServiceInfo.h"

#include <QString>
#include <QStringView>

#include <cstddef>

namespace quenlar {

// Where a text reply's values lie. Positions count characters from 1; the cut runs from start
// to end - 1.
struct ReplyCut {
    qsizetype start = 1;
    qsizetype end = 0;
    // Where the markers were found (method 0), counted from 1; 0 when not looked for.
    qsizetype beginMarkerAt = 0;
    qsizetype endMarkerAt = 0;
    QStringView text; // the cut, a view into the reply
};

// The cut after trimming and the replacement rules: the values lie at `place` within `text`,
// which is the reply itself (shared, not copied) while no rule changes it.
struct CleanedCut {
    QString text;
    TextPiece place;

    QStringView values() const { return QStringView(text).mid(place.start, place.length); }
};

// Told what each stage of reading a text reply found, for a person who looks at a service.
// Every call is optional; the draw passes no observer.
class ReplyObserver {
public:
    virtual ~ReplyObserver() = default;
    virtual void cut(const ReplyCut& cut) { Q_UNUSED(cut); }
    virtual void trimmed(QStringView text) { Q_UNUSED(text); }
    virtual void ruleApplied(std::size_t rule, QStringView ruleText, QStringView result)
    {
        Q_UNUSED(rule);
        Q_UNUSED(ruleText);
        Q_UNUSED(result);
    }
    virtual void delimiterDecoded(QStringView delimiter) { Q_UNUSED(delimiter); }
};

// What reading a text reply's values gives: their texts and their numbers for the draws, or
// their texts alone for a tool that only copies them.
enum class ValueReading { TextsAndNumbers, TextsOnly };

// A position setting of a cut by positions: a number above 0 replaces the fallback, any other
// number keeps it; a text that is no number raises the strict reading's error.
qsizetype cutPosition(const QString& text, qsizetype fallback);

// The stages of reading a text reply, in order; each raises the error that stops the draw.
// Cuts the reply between the markers or the positions of the service's reader settings.
// body: the bytes the reply was decoded from, which messages show where the text cannot.
ReplyCut cutReply(const ServiceInfo& service, const QString& reply,
                  ReplyObserver* observer = nullptr, const QByteArray& body = {});
// Trims the cut and applies the replacement rules.
CleanedCut cleanCut(const ServiceInfo& service, const QString& reply, QStringView cut,
                    ReplyObserver* observer = nullptr);
// Splits the cleaned cut at the decoded delimiter and reads every piece as a number, unless
// the reading is TextsOnly: the values then hold no numbers. The places and numbers go into
// the room of spare's, which a batch that is done with can give.
TextValues splitValues(const ServiceInfo& service, CleanedCut cleaned,
                       const StrictNumberReader& readNumber, ReplyObserver* observer = nullptr,
                       ValueReading reading = ValueReading::TextsAndNumbers, TextValues spare = {});

// All three: a text reply as the buffer keeps it.
TextValues readTextReply(const ServiceInfo& service, const QString& reply,
                         const StrictNumberReader& readNumber, ReplyObserver* observer = nullptr,
                         const QByteArray& body = {},
                         ValueReading reading = ValueReading::TextsAndNumbers,
                         TextValues spare = {});

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quenlar {

class Error;

// What an excerpt ends with where it was cut.
inline constexpr char16_t kExcerptCut = 0x2026;

// A text as a message shows it, on one line and safe for a terminal: printable characters,
// letters of any script included, as they are; a backslash, a control or format character,
// a line separator and what is no character (a lone surrogate, the replacement character
// U+FFFD) as \xNN escapes of their UTF-8 bytes. Cut after limit characters with "…".
QString escapedExcerpt(QStringView text, qsizetype limit);

// Bytes as a message shows them: what is valid UTF-8 as the text excerpt shows it, every
// other byte as a \xNN escape.
QString escapedExcerpt(QByteArrayView bytes, qsizetype limit);

// A reply as a message shows it: its text, or, where the text holds replacement characters
// for bytes that were no text, the bytes the service sent.
QString replyExcerpt(QStringView text, QByteArrayView body, qsizetype limit);

// Why a value is no number, for a message: the reading's error, or, where the value holds
// bytes that were no text and the reply's bytes are known, the reply's first bytes.
QString noNumberReason(QStringView value, const QByteArray& reply, const Error& readingError);

} // namespace quenlar

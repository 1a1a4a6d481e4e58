// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace quenlar {

// The few standard run-time error kinds every operation of the system raises.
enum class ErrorKind {
    ObjectNotSet,
    InvalidUseOfNull,
    TypeMismatch,
    Overflow,
    DivisionByZero,
    SubscriptOutOfRange,
    InvalidArgument,
    InvalidPropertyValue,
    RequestFailed, // the HTTP request object's own failure: transport or HTTP status
};

// Short English name of a kind, as shown in reports ("Overflow").
QString kindName(ErrorKind kind);

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const QString& message);
    // A service's refusal of the keys it was sent (HTTP 401 or 403): the NAME of each %env:NAME%.
    Error(ErrorKind kind, const QString& message, QStringList refusedKeys);

    ErrorKind kind() const noexcept { return m_kind; }
    QString message() const { return m_message; }
    // "The value 3e10 does not fit ...": the message as a sentence, for the user's report.
    QString report() const;
    // The keys a service refused; empty for every other error.
    const QStringList& refusedKeys() const { return m_refusedKeys; }
    // The same error told in other words (masked, or placed in a mix): kind and keys kept.
    Error rephrased(const QString& message) const;

private:
    ErrorKind m_kind;
    QString m_message;
    QStringList m_refusedKeys;
};

} // namespace quenlar

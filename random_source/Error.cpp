// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/Error.h"

#include <utility>

namespace quenlar {

// A value outside the listed kinds gets the name "Error".
QString kindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::ObjectNotSet:
        return QStringLiteral("Object not set");
    case ErrorKind::InvalidUseOfNull:
        return QStringLiteral("Invalid use of null");
    case ErrorKind::TypeMismatch:
        return QStringLiteral("Type mismatch");
    case ErrorKind::Overflow:
        return QStringLiteral("Overflow");
    case ErrorKind::DivisionByZero:
        return QStringLiteral("Division by zero");
    case ErrorKind::SubscriptOutOfRange:
        return QStringLiteral("Subscript out of range");
    case ErrorKind::InvalidArgument:
        return QStringLiteral("Invalid argument");
    case ErrorKind::InvalidPropertyValue:
        return QStringLiteral("Invalid property value");
    case ErrorKind::RequestFailed:
        return QStringLiteral("Request failed");
    }
    return QStringLiteral("Error");
}

// what() carries the message with the kind's name after it, "x does not fit (Overflow)", while
// message() keeps the message alone.
Error::Error(ErrorKind kind, const QString& message)
    : std::runtime_error((message + QStringLiteral(" (") + kindName(kind) + u')').toStdString())
    , m_kind(kind)
    , m_message(message)
{
}

Error::Error(ErrorKind kind, const QString& message, QStringList refusedKeys)
    : Error(kind, message)
{
    // Set after delegating, since a delegating constructor can initialise no member itself.
    m_refusedKeys = std::move(refusedKeys);
}

// Kind and refused keys carry over; the standard error text is built again from the new message.
Error Error::rephrased(const QString& message) const
{
    return Error(m_kind, message, m_refusedKeys);
}

QString Error::report() const
{
    // A person reads the sentence; the kind is for the program and its tests.
    QString text = m_message;
    // Only the first UTF-16 unit is raised to upper case; an empty message stays empty.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace quenlar

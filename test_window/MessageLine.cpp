// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/MessageLine.h"

#include "test_window/FaultColour.h"

#include <algorithm>

namespace quenlar {

MessageLine::MessageLine(QWidget* parent)
    : QLabel(parent)
    , m_plain(palette())
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void MessageLine::setMessage(const void* source, const QString& message, bool fault)
{
    std::erase_if(m_messages, [source](const Message& m) { return m.source == source; });
    m_messages.push_back({source, message, fault});
    showNewest();
}

void MessageLine::renewMessage(const void* source, const QString& message, bool fault)
{
    const auto standing = std::find_if(m_messages.begin(), m_messages.end(),
                                       [source](const Message& m) { return m.source == source; });
    if (standing == m_messages.end())
        return setMessage(source, message, fault);
    *standing = {source, message, fault};
    showNewest();
}

void MessageLine::clearMessage(const void* source)
{
    std::erase_if(m_messages, [source](const Message& m) { return m.source == source; });
    showNewest();
}

void MessageLine::showNewest()
{
    const bool fault = m_messages.empty() || m_messages.back().fault;
    QPalette colours = m_plain;
    if (fault)
        colours.setColor(QPalette::WindowText, faultColour());
    if (colours != palette())
        setPalette(colours);
    setText(m_messages.empty() ? QString() : m_messages.back().text);
}

} // namespace quenlar

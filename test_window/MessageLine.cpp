// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/MessageLine.h"

#include "test_window/FaultColour.h"

namespace quenlar {

MessageLine::MessageLine(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette red = palette();
    red.setColor(QPalette::WindowText, faultColour());
    setPalette(red);
}

void MessageLine::setMessage(const void* source, const QString& message)
{
    std::erase_if(m_messages, [source](const auto& m) { return m.first == source; });
    m_messages.emplace_back(source, message);
    showNewest();
}

void MessageLine::clearMessage(const void* source)
{
    std::erase_if(m_messages, [source](const auto& m) { return m.first == source; });
    showNewest();
}

void MessageLine::showNewest()
{
    setText(m_messages.empty() ? QString() : m_messages.back().second);
}

} // namespace quenlar

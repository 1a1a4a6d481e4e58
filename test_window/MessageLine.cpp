// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/MessageLine.h"

#include "test_window/FaultColour.h"
#include "test_window/WholeLines.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenlar {

// m_plain keeps the palette from construction, so that showNewest can go back to it after a
// fault's red.
MessageLine::MessageLine(QWidget* parent)
    : QLabel(parent)
    , m_plain(palette())
{
    // Plain text, so a message is never read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false); // wrapped into whole lines by showNewest
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus); // selectable, but not a stop of the window's tab order
    setAccessibleName(QStringLiteral("Message"));

    // A child laid over the label's bottom right corner by showNewest, and hidden until a message
    // is cut.
    m_details = new QToolButton(this);
    m_details->setObjectName(QStringLiteral("cmdMessageDetails"));
    m_details->setText(QStringLiteral("Details\u2026"));
    m_details->setAutoRaise(true);
    m_details->setFocusPolicy(Qt::NoFocus);
    m_details->setToolTip(QStringLiteral("Show the whole message, to read or copy"));
    m_details->setAccessibleName(QStringLiteral("Message details"));
    m_details->hide();
    connect(m_details, &QToolButton::clicked, this, &MessageLine::showDetails);
}

void MessageLine::setMessage(const void* source, const QString& message, bool fault,
                             Lasting lasting)
{
    // What stood before as news is covered now, and gone.
    std::erase_if(m_messages, [source](const Message& m) {
        // Drops this source's earlier message, so each source keeps at most one, and every News
        // message of any source. Standing messages of other sources stay under the new one: [A
        // standing, B news] then setMessage(C) gives [A, C].
        return m.source == source || m.lasting == Lasting::News;
    });
    m_messages.push_back({source, message, fault, lasting});
    showNewest();
}

void MessageLine::renewMessage(const void* source, const QString& message, bool fault,
                               Lasting lasting)
{
    const auto standing = std::find_if(m_messages.begin(), m_messages.end(),
                                       [source](const Message& m) { return m.source == source; });
    // Only a source with no message yet is pushed to the top; one that already has a message keeps
    // its place in the order.
    if (standing == m_messages.end())
        m_messages.push_back({source, message, fault, lasting}); // over the news, not instead
    else
        *standing = {source, message, fault, lasting};
    showNewest();
}

void MessageLine::clearMessage(const void* source)
{
    std::erase_if(m_messages, [source](const Message& m) { return m.source == source; });
    showNewest();
}

void MessageLine::tell(const void* source, const QString& notice)
{
    // With an empty line or a notice on top, the notice is ordinary news and goes on top.
    if (m_messages.empty() || !m_messages.back().fault)
        return setMessage(source, notice, false);
    std::erase_if(m_messages, [source](const Message& m) { return m.source == source; });
    // Goes just under the fault at the back, so the fault stays shown until it is cleared or
    // dismissed.
    m_messages.insert(m_messages.end() - 1, {source, notice, false, Lasting::News});
    showNewest();
}

void MessageLine::dismiss()
{
    if (m_messages.empty())
        return;
    // Drops the message shown, then all news, so that only standing messages can show again.
    m_messages.pop_back();
    // What the user has seen under it is old news too.
    std::erase_if(m_messages, [](const Message& m) { return m.lasting == Lasting::News; });
    showNewest();
}

void MessageLine::showDetails()
{
    if (m_messages.empty())
        return;
    // Parented to the top window and run modally by exec; the edit takes the text shown when it
    // opens.
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("dlgMessage"));
    dialog.setWindowTitle(QStringLiteral("Message \u2013 Quenlar"));
    auto* text = new QPlainTextEdit(m_messages.back().text, &dialog);
    text->setObjectName(QStringLiteral("txtMessage"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAccessibleName(QStringLiteral("Whole message"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
    copy->setToolTip(QStringLiteral("Copy the whole message to the clipboard"));
    connect(copy, &QPushButton::clicked, &dialog,
            [text] { QApplication::clipboard()->setText(text->toPlainText()); });
    // Close emits rejected, which ends exec.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    dialog.resize(480, 200);
    dialog.exec();
}

void MessageLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Whether a message is cut depends on the size, so every resize lays the text out again.
    showNewest();
}

void MessageLine::keyPressEvent(QKeyEvent* event)
{
    // Delete and Escape dismiss; every other key goes to QLabel, which keeps keyboard selection
    // working.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QLabel::keyPressEvent(event);
}

void MessageLine::contextMenuEvent(QContextMenuEvent* event)
{
    // With no message the label's own menu is shown.
    if (m_messages.empty())
        return QLabel::contextMenuEvent(event);
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Copy message"), this,
                   [this] { QApplication::clipboard()->setText(message()); });
    menu.addAction(QStringLiteral("Show &whole message\u2026"), this, &MessageLine::showDetails);
    menu.addAction(QStringLiteral("&Dismiss"), this, &MessageLine::dismiss);
    menu.exec(event->globalPos());
}

void MessageLine::showNewest()
{
    // An empty line counts as a fault, so the red palette is kept while nothing is shown.
    const bool fault = m_messages.empty() || m_messages.back().fault;
    QPalette colours = m_plain;
    if (fault)
        colours.setColor(QPalette::WindowText, faultColour());
    // The palette is only set when it differs, so a repeated call changes nothing.
    if (colours != palette())
        setPalette(colours);
    const QString whole = message();
    QString shown = wholeLines(whole, font(), contentsRect().size());
    // The whole text is wrapped at the label's width with no height limit (1 << 20); if that is
    // taller than the label, the text is cut.
    const bool cut = !whole.isEmpty() &&
                     fontMetrics()
                             .boundingRect(QRect(QPoint(), QSize(contentsRect().width(), 1 << 20)),
                                           Qt::TextWordWrap | Qt::TextWrapAnywhere, whole)
                             .height() > contentsRect().height();
    if (cut) {
        // The last line makes room for the button that opens the rest.
        const QSize room = contentsRect().size() - QSize(0, m_details->sizeHint().height());
        shown = wholeLines(whole, font(), room);
        m_details->adjustSize();
        // right() and bottom() are the last pixels inside, hence the +1 to put the button flush in
        // the corner.
        m_details->move(contentsRect().right() - m_details->width() + 1,
                        contentsRect().bottom() - m_details->height() + 1);
    }
    m_details->setVisible(cut);
    setText(shown);
    setToolTip(cut ? whole : QString());
    // Screen readers always get the whole text, even when it is cut.
    setAccessibleDescription(whole);
}

} // namespace quenlar

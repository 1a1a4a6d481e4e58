// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

#include <vector>

class QToolButton;

namespace quenlar {

// A line of text for faults that need no dialog, and for notices such as what the window
// waits for. Each source holds at most one message; the line shows the newest one still
// standing. A standing message (a box's fault, the catalogue's) is uncovered again when a newer
// one is cleared; news (a failure, a fallback) is dropped once something newer covers it, so
// that old news does not come back. Faults are red, notices are not.
//
// A message longer than the line is shown cut at a whole line, its whole text in the tooltip
// and one click away ("Details…"), selectable and copyable. The user may dismiss the message
// shown (Delete or Escape, or the context menu); it does not come back.
class MessageLine final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageLine)

public:
    enum class Lasting { News, Standing };

    explicit MessageLine(QWidget* parent = nullptr);

    void setMessage(const void* source, const QString& message, bool fault = true,
                    Lasting lasting = Lasting::News);
    // As setMessage, but a message of the source that still stands keeps its place, so that a
    // notice renewed again and again does not cover a newer message; a new one goes over the
    // news without putting it away (a wait's notice passes, and what was said before stays).
    void renewMessage(const void* source, const QString& message, bool fault = true,
                      Lasting lasting = Lasting::Standing);
    void clearMessage(const void* source);
    // A notice of news that does not cover a fault on the line: it goes below it, and shows when
    // the fault is mended or dismissed.
    void tell(const void* source, const QString& notice);

    // The whole text of the message shown; empty when none is.
    QString message() const { return m_messages.empty() ? QString() : m_messages.back().text; }
    // Drops the message shown, as the user does.
    void dismiss();
    // Opens the whole message in a dialog of its own.
    void showDetails();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showNewest();

    struct Message {
        const void* source;
        QString text;
        bool fault;
        Lasting lasting;
    };
    std::vector<Message> m_messages; // oldest first
    QPalette m_plain;
    QToolButton* m_details = nullptr;
};

} // namespace quenlar

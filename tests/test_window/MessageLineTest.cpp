// SPDX-License-Identifier: GPL-3.0-or-later
// The message line: which message shows when others come and go, a message longer than the
// line, and what the user does with one.
#include "test_window/MessageLine.h"
#include "tests/support/QStringPrinter.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace quenlar {
namespace {

using Lasting = MessageLine::Lasting;

class MessageLineTest : public ::testing::Test {
protected:
    // The line is shown inside a real window, so eliding, visibility and the details button's
    // placement are laid out as in use.
    MessageLineTest()
    {
        // The size the main window gives it.
        line->setGeometry(248, 392, 241, 75);
        window.resize(503, 478);
        window.show();
    }
    QToolButton* details() { return line->findChild<QToolButton*>("cmdMessageDetails"); }

    QWidget window;
    // The window is the parent and deletes the line with itself.
    MessageLine* line = new MessageLine(&window);
    // Sources: their addresses key the messages.
    char box = 0, catalogue = 0, failure = 0, fallback = 0, wait = 0;
};

// Messages stack by source. Clearing the top one shows the newest one still held beneath it. A
// news message covered by newer news is dropped for good once that newer one clears, while
// standing messages return.
TEST_F(MessageLineTest, newsCoveredByANewerMessage_doesNotComeBack_standingOnesDo)
{
    line->setMessage(&box, "Buffer accuracy: \"0\" is below 1", true, Lasting::Standing);
    line->setMessage(&failure, "service \"Local\" answered with HTTP status 503");
    // A wait's notice passes over the news and leaves it.
    line->renewMessage(&wait, "Waiting for \"Local\"\u2026 2 s", false);
    EXPECT_EQ(line->message(), "Waiting for \"Local\"\u2026 2 s");
    // Renewing from the same source replaces the text in place rather than pushing a second entry.
    line->renewMessage(&wait, "Waiting for \"Local\"\u2026 3 s", false); // in place
    line->clearMessage(&wait);
    EXPECT_EQ(line->message(), "service \"Local\" answered with HTTP status 503");
    // Newer news puts it away for good.
    line->setMessage(&fallback, "source \"B\" of mix \"M\" failed");
    line->clearMessage(&fallback);
    EXPECT_EQ(line->message(), "Buffer accuracy: \"0\" is below 1");

    line->setMessage(&fallback, "source \"A\" of mix \"M\" failed");
    line->setMessage(&catalogue, "the catalogue is broken", true, Lasting::Standing);
    line->clearMessage(&catalogue);
    EXPECT_EQ(line->message(), "Buffer accuracy: \"0\" is below 1");
    line->clearMessage(&box);
    EXPECT_EQ(line->message(), "");
    EXPECT_EQ(line->text(), "");
}

// The renewal keeps the notice's place from its first showing. box, set in between, stays on top
// even though the notice was renewed after it.
TEST_F(MessageLineTest, renewedNotice_keepsItsPlaceBelowANewerMessage)
{
    line->renewMessage(&wait, "Service \"Q\" allows 5 more requests", false);
    line->setMessage(&box, "Speed: the timer does not accept the interval -5 ms", true,
                     Lasting::Standing);
    line->renewMessage(&wait, "Service \"Q\" allows 4 more requests", false);
    EXPECT_EQ(line->message(), "Speed: the timer does not accept the interval -5 ms");
    line->clearMessage(&box);
    EXPECT_EQ(line->message(), "Service \"Q\" allows 4 more requests");
}

// A told notice slips below a fault already showing instead of covering it. With nothing above it,
// a new telling simply replaces the old one.
TEST_F(MessageLineTest, toldNotice_goesBelowAFault_andShowsOnceTheFaultIsGone)
{
    line->setMessage(&failure, "The keyring was not unlocked, so the key is kept only until "
                               "Quenlar ends.");
    line->tell(&wait, "10 values from \"Keyed\".");
    EXPECT_EQ(line->message(),
              "The keyring was not unlocked, so the key is kept only until Quenlar ends.");
    line->dismiss();
    EXPECT_EQ(line->message(), ""); // news under a dismissed message is read with it
    line->setMessage(&box, "Speed is empty", true, Lasting::Standing);
    line->tell(&wait, "10 values from \"Keyed\".");
    line->clearMessage(&box);
    EXPECT_EQ(line->message(), "10 values from \"Keyed\".");
    line->tell(&wait, "20 values from \"Keyed\".");
    EXPECT_EQ(line->message(), "20 values from \"Keyed\"."); // nothing to stay below
}

// Escape and Delete, with focus on the line, each dismiss the message on top, standing ones
// included. A source clearing a message after it was dismissed brings nothing back.
TEST_F(MessageLineTest, dismissed_isGone_withTheNewsUnderIt_standingOnesStay)
{
    line->setMessage(&box, "Buffer length is empty", true, Lasting::Standing);
    line->setMessage(&catalogue, "one of your services is broken", true, Lasting::Standing);
    line->setMessage(&failure, "service \"Local\" failed");
    line->setFocus();
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(line->message(), "one of your services is broken");
    QTest::keyClick(line, Qt::Key_Delete);
    EXPECT_EQ(line->message(), "Buffer length is empty");
    line->dismiss();
    EXPECT_EQ(line->message(), "");
    line->clearMessage(&catalogue); // cleared by its source later: nothing comes back
    EXPECT_EQ(line->message(), "");
}

TEST_F(MessageLineTest, longMessage_cutAtAWholeLine_theWholeTextOneClickAwayAndCopyable)
{
    // Long enough to overflow the line's fixed height.
    const QString whole = QStringLiteral(
        "Service \"Local and this machine, mixed\": source \"Local integers\" failed: Couldn't "
        "connect to server at http://127.0.0.1:8077/integers?n=10000; the batch comes from this "
        "machine's generator alone until it answers again. Start quenlar-local, or pick another "
        "service: /home/someone/.config/quenlar/Services.xml names it.");
    line->setMessage(&failure, whole);
    EXPECT_EQ(line->message(), whole);
    EXPECT_NE(line->text(), whole);
    // The shown text is cut at a whole line and ends with an ellipsis. The full text stays in
    // message() and the tooltip, and the details button sits inside the line.
    EXPECT_TRUE(line->text().endsWith(u'\u2026')) << line->text().toStdString();
    EXPECT_LE(line->sizeHint().height(), line->height()) << "no half line at the edge";
    ASSERT_TRUE(details());
    EXPECT_TRUE(details()->isVisible());
    EXPECT_TRUE(line->geometry().contains(details()->geometry().translated(line->pos())));
    EXPECT_EQ(line->toolTip(), whole);
    EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);

    QString inDialog;
    // A zero-delay timer runs once the details dialog's modal loop has started, because the click
    // below blocks until that dialog closes. The lambda inspects the text, presses Copy and
    // rejects. An ASSERT in it ends only the lambda.
    QTimer::singleShot(0, line, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* text = dialog->findChild<QPlainTextEdit*>("txtMessage");
        ASSERT_TRUE(text);
        inDialog = text->toPlainText();
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "&Copy")
                button->click();
        dialog->reject();
    });
    QTest::mouseClick(details(), Qt::LeftButton);
    EXPECT_EQ(inDialog, whole);
    EXPECT_EQ(QApplication::clipboard()->text(), whole);

    // A message that fits hides the details button and clears the tooltip.
    line->setMessage(&failure, "Short.");
    EXPECT_EQ(line->text(), "Short.");
    EXPECT_FALSE(details()->isVisible());
    EXPECT_EQ(line->toolTip(), "");
}

} // namespace
} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
// The window against fake request objects: start-up, layout, settings and their boxes.
#include "test_window/frmMain.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "test_window/ErrorReporter.h"
#include "test_window/IntervalTimer.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"
#include "tests/support/WindowState.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

using namespace quenlar;

using quenlar::test::CapturedStderr;
using quenlar::test::RecordingReporter;

namespace {

QString service(const QString& name, int max, const QString& description, int min = 1)
{
    QString xml = QStringLiteral(R"(<service name="{name}"><description>{description}</description>
<request type="get" async="false">http://127.0.0.1:1/</request><data></data>
<limits><amount min="{min}" max="{max}"/><number min="0" max="255"/></limits>
<reader><begin/><end/><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service>)");
    // arg() would also replace the %0A code
    return xml.replace("{name}", name)
        .replace("{min}", QString::number(min))
        .replace("{max}", QString::number(max))
        .replace("{description}", description);
}

// Wraps service elements in the catalogue and collection elements the window reads.
QString catalogue(const QString& services)
{
    return "<catalogue><collection>" + services + "</collection></catalogue>";
}

// Gamma's largest batch of -5 lets the tests see a length below 1 kept and marked.
const QString threeServices =
    catalogue(service("Alpha", 500, "The first one") + service("Beta", 64, "") +
              service("Gamma", -5, "Negative largest batch"));

// Fixture that writes Services.xml into a temporary folder and builds the window from
// windowEnvironment's defaults.
class Window : public ::testing::Test {
protected:
    // Makes the window for a catalogue and runs its Load handler.
    void open(const QString& xml)
    {
        // The catalogue must be on disk before Form_Load reads it.
        writeCatalogue(xml);
        makeWindow();
        form->Form_Load();
    }

    void writeCatalogue(const QString& xml)
    {
        QFile file(m_dir.filePath("Services.xml"));
        // An ASSERT here returns only from this helper, leaving the caller to go on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
    }

    void makeWindow()
    {
        // The window is built without running Form_Load. Tests can therefore change it first, or
        // load with no catalogue.
        form = std::make_unique<frmMain>(test::windowEnvironment(m_dir.path(), reporter));
    }

    template <typename T> T* control(const char* name)
    {
        T* c = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Replaces the box's text the way a user does: select all, type.
    void type(QLineEdit* box, const QString& text)
    {
        // Keys go to the focused widget, so the box's edit handlers run as they would for a user.
        box->setFocus();
        box->selectAll();
        // keyClicks with an empty string sends no key, so Delete clears the selection instead.
        if (text.isEmpty())
            QTest::keyClick(box, Qt::Key_Delete);
        else
            QTest::keyClicks(box, text); // the first key replaces the selection
    }

    QTemporaryDir m_dir;
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    std::unique_ptr<frmMain> form;
};

TEST_F(Window, startUp_listsTheServicesAndSelectsTheFirst)
{
    // Loading selects entry 0. Every check below reads the state the window starts in.
    open(threeServices);
    auto* cmb = control<QComboBox>("cmbService");
    ASSERT_EQ(cmb->count(), 3);
    EXPECT_EQ(cmb->itemText(0), "Alpha");
    EXPECT_EQ(cmb->itemText(1), "Beta");
    EXPECT_EQ(cmb->itemText(2), "Gamma");
    EXPECT_EQ(cmb->currentIndex(), 0);
    EXPECT_FALSE(cmb->isEditable());
    EXPECT_EQ(control<QLineEdit>("txtBufferLenght")->text(), "500");
    EXPECT_EQ(control<QLabel>("lblDescription")->text(), "The first one");
    // CurrentService counts from 1, while the combo index counts from 0.
    EXPECT_EQ(form->TrueRnd().CurrentService, 1);
    // 500 is Alpha's largest batch in the catalogue.
    EXPECT_EQ(form->TrueRnd().BufferLenght, 500);
    EXPECT_EQ(form->TrueRnd().BufferAccuracy, 2);
    EXPECT_EQ(control<QLineEdit>("txtBufferAccuracy")->text(), "2");
    EXPECT_EQ(control<QLineEdit>("txtSpeed")->text(), "100");
    EXPECT_EQ(control<QLineEdit>("txtMultiplier")->text(), "10000");
    EXPECT_TRUE(control<QPushButton>("cmdStart")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("cmdUpdate")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("cmdStop")->isEnabled());
    EXPECT_TRUE(control<QGroupBox>("frameSettings")->isEnabled());
    // The print timer has no interval until Start.
    EXPECT_EQ(control<IntervalTimer>("tmrPrint")->interval(), 0);
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Window, startUp_sameBatchAsTheBoxShows_stillSetsBufferLenght)
{
    open(catalogue(service("Same", 128, "")));
    // Both the box and BufferLenght are checked, so a value that reaches only one of them fails.
    EXPECT_EQ(control<QLineEdit>("txtBufferLenght")->text(), "128");
    EXPECT_EQ(form->TrueRnd().BufferLenght, 128);
}

TEST_F(Window, layout_matchesTheDesign)
{
    open(threeServices);
    EXPECT_EQ(form->windowTitle(), "Quenlar");
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(form->size(), QSize(503, 478));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    struct Caption {
        const char* name;
        const char* text;
    };
    const Caption labels[] = {
        {"lblService", "S&ervice:"},
        {"lblBufferLenght", "B&uffer length:"},
        {"lblBufferAccurecy", "B&uffer accuracy:"},
        {"lblSpeed", "S&peed:"},
        {"lblMultiplier", "&Multiplier:"},
        {"lblAverage", "&Average: "},
        {"lblNumbers", "&Numbers: "},
        {"lblBufferStatus", "&Buffer:"},
    };
    for (const auto& c : labels)
        EXPECT_EQ(control<QLabel>(c.name)->text(), c.text) << "case: " << c.name;
    EXPECT_EQ(control<QPushButton>("cmdStart")->text(), "&Start");
    EXPECT_EQ(control<QPushButton>("cmdStop")->text(), "S&top");
    EXPECT_EQ(control<QPushButton>("cmdUpdate")->text(), "&Update");
    EXPECT_EQ(control<QGroupBox>("frameSettings")->title(), "Settings:");
    EXPECT_EQ(control<QGroupBox>("statStatus")->title(), "Status:");
    EXPECT_EQ(control<QGroupBox>("frameSettings")->geometry(), QRect(248, 144, 241, 201));
    EXPECT_EQ(control<QWidget>("lstNumbers")->geometry(), QRect(8, 8, 225, 459));
    EXPECT_EQ(control<QPushButton>("cmdStart")->geometry(), QRect(248, 360, 81, 25));
    EXPECT_EQ(control<QComboBox>("cmbService")->parentWidget()->objectName(), "picSettings");
    EXPECT_EQ(control<QLabel>("lblAverage")->parentWidget()->objectName(), "picStatus");

    const char* focusOrder[] = {"lstNumbers",        "cmdStart",        "cmdStop",
                                "cmdUpdate",         "txtMultiplier",   "txtSpeed",
                                "txtBufferAccuracy", "txtBufferLenght", "cmbService"};
    // The loop starts at 1 and checks each neighbour pair, so the nine names give eight checks.
    for (std::size_t i = 1; i < std::size(focusOrder); ++i) {
        QWidget* w = control<QWidget>(focusOrder[i - 1])->nextInFocusChain();
        // Widgets that never take focus, such as labels and group boxes, are skipped.
        while (w && w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), focusOrder[i]) << "after " << focusOrder[i - 1];
    }
}

TEST_F(Window, choosingAService_setsItsIndexBatchAndDescription)
{
    open(threeServices);
    auto* cmb = control<QComboBox>("cmbService");
    cmb->setFocus();
    // Down moves the combo to index 1, and the window takes it up like a choice. CurrentService
    // becomes 2.
    QTest::keyClick(cmb, Qt::Key_Down);
    EXPECT_EQ(cmb->currentIndex(), 1);
    EXPECT_EQ(form->TrueRnd().CurrentService, 2);
    EXPECT_EQ(control<QLineEdit>("txtBufferLenght")->text(), "64");
    EXPECT_EQ(form->TrueRnd().BufferLenght, 64);
    EXPECT_EQ(control<QLabel>("lblDescription")->text(), "");

    QTest::keyClick(cmb, Qt::Key_Down);
    EXPECT_EQ(form->TrueRnd().CurrentService, 3);
    // The catalogue's -5 is written into the box as it is. It is kept, and then marked with a
    // message instead of a dialog.
    EXPECT_EQ(control<QLineEdit>("txtBufferLenght")->text(), "-5");
    EXPECT_EQ(form->TrueRnd().BufferLenght, -5);
    EXPECT_TRUE(test::isMarked(*control<QLineEdit>("txtBufferLenght")));
    EXPECT_EQ(test::messageLine(*form), "Buffer length \"-5\" is below 1: each request asks for 1 "
                                        "value, the service's smallest batch");
    EXPECT_EQ(control<QLabel>("lblDescription")->text(), "Negative largest batch");
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Window, choosingTheSelectedServiceAgain_resetsTheBatchFromTheCatalogue)
{
    open(threeServices);
    type(control<QLineEdit>("txtBufferLenght"), "7");
    ASSERT_EQ(form->TrueRnd().BufferLenght, 7);
    auto* cmb = control<QComboBox>("cmbService");
    // The index does not change, yet the handler still resets the batch from the catalogue, so the
    // typed 7 becomes 500 again.
    Q_EMIT cmb->activated(cmb->currentIndex()); // what the popup sends for the same entry
    EXPECT_EQ(control<QLineEdit>("txtBufferLenght")->text(), "500");
    EXPECT_EQ(form->TrueRnd().BufferLenght, 500);
}

TEST_F(Window, typingALength_setsBufferLenghtFromTheLeadingNumber)
{
    open(threeServices);
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // The leading number is read and rounded half to even: "12.5" gives 12 and "13.5" gives 14.
    // Text with no number reads as 0.
    const Case cases[] = {{"12abc", 12}, {"abc", 0},   {"", 0},   {"12.5", 12},
                          {"13.5", 14},  {"  42", 42}, {"-3", -3}};
    for (const auto& c : cases) {
        type(control<QLineEdit>("txtBufferLenght"), c.text);
        EXPECT_EQ(form->TrueRnd().BufferLenght, c.expected) << "case: " << c.text;
    }
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Window, typingAnAccuracy_needsAWholeNumber)
{
    open(threeServices);
    auto* box = control<QLineEdit>("txtBufferAccuracy");
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // The same rounding applies: "2.5" gives 2 and "3.5" gives 4. A trailing space is accepted.
    const Case cases[] = {{"3", 3}, {"2.5", 2}, {"3.5", 4}, {"7 ", 7}};
    for (const auto& c : cases) {
        type(box, c.text);
        EXPECT_EQ(form->TrueRnd().BufferAccuracy, c.expected) << "case: " << c.text;
    }
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Window, typingIntoASettingsBox_marksARefusedValueWithoutADialog)
{
    open(threeServices);
    struct Case {
        const char* name;
        const char* box;
        const char* keys;   // typed one by one over the selected text; \b is Backspace
        bool marked;        // refused, or taken but not what can be meant
        std::int32_t value; // of the random source afterwards
    };
    // "3000000000" passes 2147483647 at its tenth digit. That key is refused, so the nine digits
    // before it remain. A length below 1 is kept but marked, while an accuracy below 1 keeps the
    // last valid value.
    const Case cases[] = {
        {"lengthTenthDigit", "txtBufferLenght", "3000000000", true, 300000000},
        {"lengthNoNumber", "txtBufferLenght", "abc", true, 0},
        {"lengthEmptied", "txtBufferLenght", "\b", true, 0},
        {"lengthZero", "txtBufferLenght", "0", true, 0},
        {"lengthTypedOver", "txtBufferLenght", "3000000000\b", false, 300000000},
        {"accuracyEmptied", "txtBufferAccuracy", "\b", true, 2},
        {"accuracyMinusOnTheWay", "txtBufferAccuracy", "-", true, 2},
        {"accuracyMinusOne", "txtBufferAccuracy", "-1", true, 2},
        {"accuracyZero", "txtBufferAccuracy", "0", true, 2},
        {"accuracyLetter", "txtBufferAccuracy", "4x", true, 4},
        {"accuracyBeyond32Bits", "txtBufferAccuracy", "9999999999", true, 999999999},
        {"accuracyTypedOver", "txtBufferAccuracy", "x\b7", false, 7},
    };
    for (const auto& c : cases) {
        auto* box = control<QLineEdit>(c.box);
        // Tells which random-source field the case reads.
        const bool length = QByteArray(c.box) == "txtBufferLenght";
        auto value = [&] {
            return length ? form->TrueRnd().BufferLenght : form->TrueRnd().BufferAccuracy;
        };
        // Every case starts from a valid, unmarked value of 2. This is the value the refused
        // accuracy cases expect.
        type(box, "2"); // a valid start
        ASSERT_FALSE(test::isMarked(*box)) << "case: " << c.name;

        // Captures stderr from here on, where a marked message is also written after "Quenlar: ".
        const CapturedStderr stderrText;
        // The first key of the case then replaces the "2".
        box->selectAll();
        for (const char* key = c.keys; *key; ++key) {
            if (*key == '\b')
                QTest::keyClick(box, Qt::Key_Backspace);
            else
                QTest::keyClicks(box, QString(QLatin1Char(*key)));
        }
        EXPECT_TRUE(reporter->messages.empty()) << "case: " << c.name; // no dialog, ever
        EXPECT_EQ(value(), c.value) << "case: " << c.name;
        EXPECT_EQ(test::isMarked(*box), c.marked) << "case: " << c.name;
        const QString message = test::messageLine(*form);
        if (c.marked) {
            EXPECT_TRUE(message.contains(length ? "Buffer length" : "Buffer accuracy"))
                << "case: " << c.name << ": " << message.toStdString();
            EXPECT_TRUE(stderrText.text().contains("Quenlar: " + message))
                << "case: " << c.name << ": " << stderrText.text().toStdString();
        } else {
            EXPECT_EQ(message, "") << "case: " << c.name;
        }

        // Typing a valid value clears both the mark and the message line.
        type(box, "5"); // valid again: the mark and the message go
        EXPECT_EQ(value(), 5) << "case: " << c.name;
        EXPECT_FALSE(test::isMarked(*box)) << "case: " << c.name;
        EXPECT_EQ(test::messageLine(*form), "") << "case: " << c.name;
    }
}

// Speed and multiplier are read by Start and every tick as the user left them; what cannot
// print as meant is marked and said while typing.
TEST_F(Window, typingASpeedOrMultiplier_marksWhatCannotPrintAsMeant)
{
    open(threeServices);
    struct Case {
        const char* box;
        const char* text;
        const char* message; // empty: not marked
    };
    // "12.5ms" and "-2.5" print as meant. The case for a too-large speed checks only the "Speed: "
    // prefix.
    const Case cases[] = {
        {"txtSpeed", "250", ""},
        {"txtSpeed", "12.5ms", ""},
        {"txtSpeed", "-5", "Speed: the timer does not accept the interval -5 ms"},
        {"txtSpeed", "fast",
         "Speed \"fast\" is no number: Start prints nothing until the speed is the "
         "milliseconds between two numbers, above 0"},
        {"txtSpeed", "0", "Speed \"0\" is 0: Start prints nothing"},
        {"txtSpeed", "", "Speed is empty: Start prints nothing"},
        {"txtSpeed", "9999999999", "Speed: "},
        {"txtMultiplier", "-2.5", ""},
        {"txtMultiplier", "abc",
         "Multiplier \"abc\" is no number: it reads as 0, so every number is printed as 0"},
        {"txtMultiplier", " ", "Multiplier is empty: it reads as 0"},
    };
    for (const auto& c : cases) {
        auto* box = control<QLineEdit>(c.box);
        type(box, "7");
        ASSERT_FALSE(test::isMarked(*box)) << c.box << " " << c.text;
        box->selectAll();
        // An empty case clears the selected text with Backspace.
        if (*c.text)
            QTest::keyClicks(box, QString::fromUtf8(c.text));
        else
            QTest::keyClick(box, Qt::Key_Backspace);
        const QString message = test::messageLine(*form);
        // A box is marked exactly when the case expects a message.
        EXPECT_EQ(test::isMarked(*box), *c.message != 0) << c.box << " " << c.text;
        if (*c.message)
            EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message)))
                << c.box << " " << c.text << ": " << message.toStdString();
        else
            EXPECT_EQ(message, "") << c.box << " " << c.text;
        // The tooltip shows the message while the box is marked, and its What's This text
        // otherwise.
        EXPECT_EQ(box->toolTip(), *c.message ? message : box->whatsThis())
            << c.box << " " << c.text;
        type(box, "7");
        EXPECT_EQ(test::messageLine(*form), "") << c.box << " " << c.text;
    }
    EXPECT_TRUE(reporter->messages.empty());
}

// Every control says what it is to a screen reader; the settings say what they mean, with
// their unit, where a person hovers or asks What's This.
TEST_F(Window, everyControl_hasAnAccessibleName_andTheSettingsExplainThemselves)
{
    open(threeServices);
    const struct {
        const char* control;
        const char* name;
        // An empty explains value checks only the accessible name.
        const char* explains; // a part of its tooltip and What's This; empty: none asked for
    } cases[] = {
        {"cmbService", "Service", "The service to draw from"},
        {"txtBufferLenght", "Buffer length", "How many raw values one request asks for"},
        {"txtBufferAccuracy", "Buffer accuracy", "averaged into one drawn number"},
        {"txtSpeed", "Speed", "Milliseconds between two numbers"},
        {"txtMultiplier", "Multiplier", "multiplied by this"},
        {"lstNumbers", "Numbers drawn", "The numbers printed so far"},
        {"lblMessage", "Message", ""},
        {"lblDescription", "Service description", ""},
        {"lblBufferStatus", "Buffer", "0% is a fresh batch"},
        {"cmdStart", "Start", "print numbers at the speed set"},
        {"cmdStop", "Stop", "the list is kept"},
        {"cmdUpdate", "Update", "Fetch a fresh batch now"},
    };
    for (const auto& c : cases) {
        auto* widget = form->findChild<QWidget*>(QLatin1String(c.control));
        ASSERT_TRUE(widget) << c.control;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(accessible) << c.control;
        EXPECT_EQ(accessible->text(QAccessible::Name), c.name) << c.control;
        if (*c.explains) {
            EXPECT_TRUE(widget->whatsThis().contains(c.explains)) << c.control;
            EXPECT_TRUE(widget->toolTip().contains(c.explains)) << c.control;
            // The accessible description must carry the same explanation as the tooltip and What's
            // This.
            EXPECT_TRUE(accessible->text(QAccessible::Description).contains(c.explains))
                << c.control;
        }
    }
    // The description's whole text, however much of it the label shows.
    auto* description = control<QLabel>("lblDescription");
    // The accessible description equals the tooltip, which holds the full text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(description)->text(QAccessible::Description),
              description->toolTip());
    // And no control that takes the focus is left without a name.
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        // Widgets that take no tab focus, or are hidden within the form, are skipped.
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(form.get()))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << widget->objectName().toStdString();
    }
}

TEST_F(Window, lengthBelowOne_isKeptButMarked_sayingWhatEachRequestAsksFor)
{
    const QString smallest = QStringLiteral("each request asks for 1 value, the service's "
                                            "smallest batch");
    // smallestBatch becomes the service's minimum batch and appears in the message, as "1 value"
    // or "10 values".
    struct Case {
        const char* name;
        int smallestBatch;
        const char* text;
        std::int32_t value;
        QString message; // empty: not marked
    };
    const Case cases[] = {
        {"letters", 1, "abc", 0, "Buffer length \"abc\" is no number: " + smallest},
        {"empty", 1, "", 0, "Buffer length is empty: " + smallest},
        {"blank", 1, "  ", 0, "Buffer length is empty: " + smallest},
        {"zero", 1, "0", 0, "Buffer length \"0\" is below 1: " + smallest},
        {"negative", 1, "-3", -3, "Buffer length \"-3\" is below 1: " + smallest},
        {"fractionToZero", 1, ".4", 0, "Buffer length \".4\" is below 1: " + smallest},
        {"fractionToOne", 1, "0.6", 1, ""},
        {"one", 1, "1", 1, ""},
        {"lettersLargerSmallest", 10, "x", 0,
         "Buffer length \"x\" is no number: each request asks for 10 values, the service's "
         "smallest batch"},
        {"oneLargerSmallest", 10, "1", 1, ""},
    };
    for (const auto& c : cases) {
        // Each case rewrites Services.xml and replaces the window, so the cases share no state.
        open(catalogue(service("Alpha", 500, "", c.smallestBatch)));
        auto* box = control<QLineEdit>("txtBufferLenght");
        const CapturedStderr stderrText;
        type(box, c.text);
        EXPECT_EQ(form->TrueRnd().BufferLenght, c.value) << "case: " << c.name;
        EXPECT_EQ(test::isMarked(*box), !c.message.isEmpty()) << "case: " << c.name;
        EXPECT_EQ(test::messageLine(*form), c.message) << "case: " << c.name;
        // A fault, or what the box is for.
        EXPECT_EQ(box->toolTip(), c.message.isEmpty() ? box->whatsThis() : c.message)
            << "case: " << c.name;
        // The What's This text stays the box's explanation, even while a fault fills the tooltip.
        EXPECT_TRUE(box->whatsThis().startsWith("How many raw values one request asks for"));
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(stderrText.text().contains("Quenlar: " + c.message))
                << "case: " << c.name << ": " << stderrText.text().toStdString();
        }
        EXPECT_TRUE(reporter->messages.empty()) << "case: " << c.name;
    }
}

TEST_F(Window, accuracyBelowOne_isRefusedKeepingTheLastValidValue)
{
    open(threeServices);
    auto* box = control<QLineEdit>("txtBufferAccuracy");
    type(box, "3");
    // "0.4" and "-0" are both below 1, so each is refused and 3 is kept.
    for (const char* text : {"0", "-1", "0.4", "-0"}) {
        type(box, text);
        EXPECT_EQ(form->TrueRnd().BufferAccuracy, 3) << "case: " << text;
        EXPECT_TRUE(test::isMarked(*box)) << "case: " << text;
        EXPECT_EQ(test::messageLine(*form),
                  QString("Buffer accuracy: \"%1\" is below 1; a drawn number is the mean of at "
                          "least one raw value")
                      .arg(text))
            << "case: " << text;
    }
    // 1 is the smallest accuracy accepted.
    type(box, "1");
    EXPECT_EQ(form->TrueRnd().BufferAccuracy, 1);
    EXPECT_FALSE(test::isMarked(*box));
    EXPECT_EQ(test::messageLine(*form), "");
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Window, twoRefusedBoxes_theNewerMessageShows_fixingItUncoversTheOther)
{
    open(threeServices);
    auto* length = control<QLineEdit>("txtBufferLenght");
    auto* accuracy = control<QLineEdit>("txtBufferAccuracy");
    // Ten digits, so the length box is marked, and its message is saved to compare with later.
    type(length, "9999999999");
    const QString lengthMessage = test::messageLine(*form);
    // The newer accuracy message replaces the length message on the line.
    type(accuracy, "");
    EXPECT_TRUE(test::messageLine(*form).contains("Buffer accuracy"));
    EXPECT_TRUE(test::isMarked(*length));
    EXPECT_TRUE(test::isMarked(*accuracy));

    type(accuracy, "3");
    EXPECT_FALSE(test::isMarked(*accuracy));
    // Once accuracy is fixed, the length box's earlier message shows again.
    EXPECT_EQ(test::messageLine(*form), lengthMessage);
    EXPECT_TRUE(lengthMessage.contains("Buffer length")) << lengthMessage.toStdString();

    // Choosing a service writes a valid length into the box.
    auto* cmb = control<QComboBox>("cmbService");
    cmb->setFocus();
    // The new service's batch replaces the marked length, clearing both the mark and the line.
    QTest::keyClick(cmb, Qt::Key_Down);
    EXPECT_FALSE(test::isMarked(*length));
    EXPECT_EQ(test::messageLine(*form), "");
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Window, longDescription_showsWholeLinesOnly_andAllOfItAsTooltip)
{
    const QString longText = QStringLiteral(
        "Integers one per line from the local service on this machine, which the run script "
        "starts for you. 1 to 10,000 values a request, as many requests as you like.");
    open(catalogue(service("Long", 10, longText) + service("Short", 10, "Two words")));
    auto* description = control<QLabel>("lblDescription");
    // However long the text, the label keeps its rectangle.
    EXPECT_EQ(description->geometry(), QRect(8, 142, 209, 33)); // the label keeps its place

    const QStringList lines = description->text().split(u'\n');
    const QFontMetricsF metrics(description->font());
    // int() truncates, so only whole lines that fit the label's height are counted.
    EXPECT_EQ(lines.size(), int(description->height() / metrics.lineSpacing()));
    // The last shown line ends with the 0x2026 character, since text was left out.
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), description->width()) << line.toStdString();
    // Drawn as the label draws it, the text ends above the label's bottom edge.
    EXPECT_LE(metrics
                  .boundingRect(QRectF(description->contentsRect()), Qt::AlignLeft | Qt::AlignTop,
                                description->text())
                  .bottom(),
              description->contentsRect().bottom() + 1);
    EXPECT_EQ(description->toolTip(), longText);

    auto* cmb = control<QComboBox>("cmbService");
    cmb->setFocus();
    QTest::keyClick(cmb, Qt::Key_Down);
    // A short text is shown whole and is also the tooltip.
    EXPECT_EQ(description->text(), "Two words");
    EXPECT_EQ(description->toolTip(), "Two words");
}

TEST_F(Window, serviceBox_keepsItsSize_opensWideEnough_andShowsTheNameAsTooltip)
{
    const QString longName = QStringLiteral("Local JSON (asynchronous) with a longer name");
    writeCatalogue(catalogue(service("Alpha", 10, "") + service(longName, 10, "")));
    makeWindow();
    auto* cmb = control<QComboBox>("cmbService");
    // A style whose list opens only as wide as the box unless it is told otherwise.
    QStyle* listStyle = QStyleFactory::create("Windows");
    ASSERT_NE(listStyle, nullptr);
    listStyle->setParent(form.get());
    cmb->setStyle(listStyle);
    form->Form_Load();

    // The box's rectangle is checked before and after the popup, so a wide popup cannot grow the
    // box.
    EXPECT_EQ(cmb->geometry(), QRect(96, 14, 121, 21));
    // The tooltip is the service name, a blank line, then the explanation.
    EXPECT_TRUE(cmb->toolTip().startsWith("Alpha\n\nThe service to draw from."))
        << cmb->toolTip().toStdString();
    cmb->setFocus();
    QTest::keyClick(cmb, Qt::Key_Down);
    EXPECT_TRUE(cmb->toolTip().startsWith(longName + "\n\n")) << cmb->toolTip().toStdString();

    form->show();
    cmb->showPopup();
    QWidget* popup = cmb->view()->window();
    // This waits up to 2 s for the popup to be shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
    const int textWidth = cmb->view()->fontMetrics().horizontalAdvance(longName);
    // Both the popup and the long name's row must be at least as wide as the name's text.
    EXPECT_GT(popup->width(), textWidth) << "popup " << popup->width() << ", name " << textWidth;
    EXPECT_GE(cmb->view()->visualRect(cmb->model()->index(1, 0)).width(), textWidth);
    cmb->hidePopup();
    EXPECT_EQ(cmb->geometry(), QRect(96, 14, 121, 21));
}

TEST_F(Window, emptyList_showsAFocusMarkWhileItHasTheFocus)
{
    open(threeServices);
    form->show();
    form->activateWindow();
    // Focus requires an active window, so the test waits for activation before moving focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* list = control<QListView>("lstNumbers");
    auto* start = control<QPushButton>("cmdStart");

    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Backtab); // the list comes before Start
    ASSERT_TRUE(list->hasFocus());
    // The viewport's image with focus is compared with its image after Tab takes focus away.
    const QImage focused = list->viewport()->grab().toImage();

    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_FALSE(list->hasFocus());
    const QImage unfocused = list->viewport()->grab().toImage();
    EXPECT_NE(focused, unfocused);
}

TEST_F(Window, emptyCatalogue_isRefusedNamingTheFile)
{
    // The throw comes from Form_Load inside open, so open is wrapped. FAIL marks a load that
    // raised nothing.
    try {
        open(catalogue(""));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::InvalidPropertyValue);
        EXPECT_TRUE(e.message().contains(m_dir.filePath("Services.xml"))) << e.what();
    }
    // The window exists because makeWindow ran before the throw, and its combo is left empty.
    EXPECT_EQ(control<QComboBox>("cmbService")->count(), 0);
}

TEST_F(Window, missingCatalogue_isRefusedNamingTheFile)
{
    // No catalogue is written, so Form_Load finds no file.
    makeWindow();
    try {
        form->Form_Load();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ObjectNotSet);
        EXPECT_TRUE(e.message().contains(m_dir.filePath("Services.xml"))) << e.what();
    }
}

TEST(WindowEnvironment, missingReporterFactoryOrPump_raisesObjectNotSetNamingIt)
{
    const struct {
        const char* name;
        std::function<void(FormEnvironment&)> remove;
        const char* named;
    } cases[] = {
        {"reporter", [](FormEnvironment& e) { e.reporter.reset(); }, "error reporter"},
        {"request factory", [](FormEnvironment& e) { e.makeRequest = {}; }, "HTTP request"},
        {"event pump", [](FormEnvironment& e) { e.eventPump.reset(); }, "event pump"},
    };
    // One folder serves all cases, since the window is only constructed and never loaded.
    QTemporaryDir dir;
    for (const auto& c : cases) {
        FormEnvironment environment =
            test::windowEnvironment(dir.path(), std::make_shared<RecordingReporter>());
        // Each case removes one piece of an otherwise complete environment.
        c.remove(environment);
        // caught runs the construction and returns the Error it raised, or nothing.
        const std::optional<Error> error =
            test::caught([&] { frmMain form(std::move(environment)); });
        ASSERT_TRUE(error) << "case: " << c.name;
        EXPECT_EQ(error->kind(), ErrorKind::ObjectNotSet) << "case: " << c.name;
        // The message must name the missing piece.
        EXPECT_TRUE(error->message().contains(c.named))
            << "case: " << c.name << ": " << error->what();
    }
}

} // namespace

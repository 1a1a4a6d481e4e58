// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/PickDialog.h"

#include "platform/EventPump.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/EntryList.h"
#include "random_source/Error.h"
#include "random_source/FairDraw.h"
#include "random_source/FairDrawFeed.h"
#include "random_source/RequestPlan.h"
#include "test_window/MessageLine.h"
#include "test_window/RunState.h"
#include "test_window/SaveWhole.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>
#include <utility>

namespace quenlar {

namespace {

// Default for chooseOpenFile when the environment gives none; a cancelled dialog returns an empty
// string, which openList takes as nothing to do.
QString chooseOpenFileWithDialog(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open a list"), QString(),
                                        QStringLiteral("Text files (*.txt);;All files (*)"));
}

// Default for chooseSaveFile; suggested is the path the dialog starts at, and a cancel returns an
// empty string, on which saveReceipt stops without writing.
QString chooseSaveFileWithDialog(QWidget* parent, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save the receipt"), suggested,
                                        QStringLiteral("Receipts (*.json);;All files (*)"));
}

// Only exactly one takes the singular: 0 gives "0 entries", 1 gives "1 entry", 2 gives "2
// entries".
QString entriesText(std::uint64_t entries)
{
    return entries == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(entries);
}

} // namespace

PickDialog::PickDialog(PickEnvironment environment, QWidget* parent)
    : QDialog(parent)
    , m_environment(std::move(environment))
{
    // Both are dereferenced later without further checks (serviceName, drawOrRaise, RunState), so
    // a missing one is refused here, before any widget exists, rather than during a draw.
    if (!m_environment.rnd || !m_environment.pump)
        throw Error(ErrorKind::ObjectNotSet,
                    QStringLiteral("the pick dialog was given no random source or event pump"));
    if (!m_environment.chooseSaveFile)
        m_environment.chooseSaveFile = chooseSaveFileWithDialog;
    if (!m_environment.chooseOpenFile)
        m_environment.chooseOpenFile = chooseOpenFileWithDialog;
    setObjectName(QStringLiteral("PickDialog"));
    setWindowTitle(QStringLiteral("Pick from a list"));

    lblService = new QLabel(this);
    lblService->setObjectName(QStringLiteral("lblService"));

    frameInput = new QWidget(this);
    frameInput->setObjectName(QStringLiteral("frameInput"));
    txtList = new QPlainTextEdit(frameInput);
    txtList->setObjectName(QStringLiteral("txtList"));
    txtList->setAccessibleName(QStringLiteral("List"));
    txtList->setToolTip(QStringLiteral("One entry a line; empty lines and repeats count too"));
    txtList->setTabChangesFocus(true);
    txtList->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* lblList = new QLabel(QStringLiteral("&List:"), frameInput);
    lblList->setBuddy(txtList);
    lblEntries = new QLabel(entriesText(0), frameInput);
    lblEntries->setObjectName(QStringLiteral("lblEntries"));
    cmdOpen = new QPushButton(QStringLiteral("&Open\u2026"), frameInput);
    cmdOpen->setObjectName(QStringLiteral("cmdOpen"));
    cmdOpen->setAccessibleName(QStringLiteral("Open a list"));
    cmdOpen->setToolTip(QStringLiteral("Reads the list from a text file, one entry a line"));
    spnCount = new QSpinBox(frameInput);
    spnCount->setObjectName(QStringLiteral("spnCount"));
    spnCount->setAccessibleName(QStringLiteral("How many"));
    // The range starts at 0 so that 0 can be the special value shown as "All", which drawOrRaise
    // reads as a shuffle of the whole list.
    spnCount->setRange(0, INT_MAX);
    spnCount->setSpecialValueText(QStringLiteral("All"));
    spnCount->setToolTip(
        QStringLiteral("The entries to pick, each at most once; All puts the whole list in a "
                       "random order"));
    auto* lblCount = new QLabel(QStringLiteral("&How many:"), frameInput);
    lblCount->setBuddy(spnCount);

    cmdDraw = new QPushButton(QStringLiteral("&Draw"), this);
    cmdDraw->setObjectName(QStringLiteral("cmdDraw"));
    cmdDraw->setToolTip(QStringLiteral("Draws from the values of the service named above"));
    cmdDraw->setDefault(true);
    cmdStop = new QPushButton(QStringLiteral("S&top"), this);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    cmdStop->setToolTip(QStringLiteral("Gives up the wait for the service: nothing is drawn"));
    cmdStop->setProperty(kLiveWhileBlocked, true); // clicked inside the draw's blocked wait

    lstResults = new QListWidget(this);
    lstResults->setObjectName(QStringLiteral("lstResults"));
    lstResults->setAccessibleName(QStringLiteral("Results"));
    lstResults->setToolTip(QStringLiteral("The entries in the order drawn"));
    auto* lblResults = new QLabel(QStringLiteral("&Results:"), this);
    lblResults->setBuddy(lstResults);
    cmdCopy = new QPushButton(QStringLiteral("&Copy"), this);
    cmdCopy->setObjectName(QStringLiteral("cmdCopy"));
    cmdCopy->setToolTip(QStringLiteral("Copies the results, one a line, in the order drawn"));
    cmdSaveReceipt = new QPushButton(QStringLiteral("&Save receipt\u2026"), this);
    cmdSaveReceipt->setObjectName(QStringLiteral("cmdSaveReceipt"));
    cmdSaveReceipt->setToolTip(
        QStringLiteral("Saves the service's values and what they drew, so that anyone can check "
                       "the draw with quenlar-draw --verify"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    lblMessage = new MessageLine(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAccessibleName(QStringLiteral("Messages"));

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(lblEntries, 1);
    listRow->addWidget(cmdOpen);
    auto* input = new QFormLayout(frameInput);
    input->setContentsMargins(0, 0, 0, 0);
    input->addRow(lblList, txtList);
    input->addRow(QString(), listRow);
    input->addRow(lblCount, spnCount);
    auto* drawRow = new QHBoxLayout;
    drawRow->addStretch(1);
    drawRow->addWidget(cmdDraw);
    drawRow->addWidget(cmdStop);
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(cmdCopy);
    resultRow->addWidget(cmdSaveReceipt);
    resultRow->addStretch(1);
    resultRow->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblService);
    layout->addWidget(frameInput);
    layout->addLayout(drawRow);
    layout->addWidget(lblResults);
    layout->addWidget(lstResults, 1);
    layout->addLayout(resultRow);
    layout->addWidget(lblMessage);

    // Set once here; the wait message reads the name afresh through the lambda given to RunState
    // below.
    lblService->setText(QStringLiteral("Draws from the values of \"%1\".").arg(serviceName()));
    // RunControls takes these in the order start, stop, update, settings, messages, so Draw plays
    // Start, Close plays Update and frameInput plays the settings: while a wait is shown, Draw,
    // Close and the list and count are disabled.
    m_run = new RunState(
        {cmdDraw, cmdStop, cmdClose, frameInput, lblMessage}, m_environment.pump,
        [this] { return serviceName(); }, this);
    // With running false, Draw and the input frame are enabled whenever no wait is shown, and Stop
    // only while a shown wait has not yet been given up.
    m_run->setRunning(false);
    // The dialog never runs on: after a Stop the buttons are as before the draw.
    connect(m_run, &RunState::stopAfterWait, this, [this] { m_run->setRunning(false); });

    // The count is taken by parsing the whole text as drawOrRaise parses it, so the label always
    // matches the entries a draw would use; it reruns on every edit.
    connect(txtList, &QPlainTextEdit::textChanged, this, [this] {
        lblEntries->setText(entriesText(EntryList(txtList->toPlainText().toUtf8()).size()));
    });
    connect(cmdOpen, &QPushButton::clicked, this, &PickDialog::openList);
    connect(cmdDraw, &QPushButton::clicked, this, &PickDialog::draw);
    // Stop only asks RunState to give the waits up; the draw that was blocked in them ends on its
    // own, and draw() reports a WaitAbandoned as stopped.
    connect(cmdStop, &QPushButton::clicked, this, [this] { m_run->giveUpWait(); });
    connect(cmdCopy, &QPushButton::clicked, this, &PickDialog::copyResults);
    connect(cmdSaveReceipt, &QPushButton::clicked, this, &PickDialog::saveReceipt);
    // Close goes through reject, as do Escape and the title bar's close, so each of them gives a
    // running wait up instead of closing the dialog under it.
    connect(cmdClose, &QPushButton::clicked, this, &PickDialog::reject);
    // No receipt yet, so Copy and Save receipt start disabled.
    updateButtons();
}

PickDialog::~PickDialog() = default;

// Falls back to a generic name when the random source's current service is not one it knows.
QString PickDialog::serviceName() const
{
    const clsTrueRnd& rnd = *m_environment.rnd;
    return rnd.IsService(rnd.CurrentService) ? rnd.ServiceName(rnd.CurrentService)
                                             : QStringLiteral("the service");
}

// Both buttons act on the last complete draw's receipt; drawOrRaise resets it first, so after a
// failed or stopped draw both are disabled.
void PickDialog::updateButtons()
{
    cmdCopy->setEnabled(m_receipt.has_value());
    cmdSaveReceipt->setEnabled(m_receipt.has_value());
}

void PickDialog::showFault(const QString& message)
{
    lblMessage->setMessage(this, message);
}

// Passed on to RunState, whose wait message then counts the seconds left until turn.
void PickDialog::heldUntil(const QDateTime& turn)
{
    m_run->heldUntil(turn);
}

// giveUpWait returns true only while a wait is under way; then the wait is given up and the dialog
// stays open. With nothing waiting it closes as usual.
void PickDialog::reject()
{
    if (!m_run->giveUpWait())
        QDialog::reject();
}

// The file is read whole and replaces the list only when every line is UTF-8; on any failure the
// box keeps its text and the message line says why.
void PickDialog::openList()
{
    const QString path = m_environment.chooseOpenFile(this);
    // An empty path means the user cancelled: nothing changes and no message is shown.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showFault(QStringLiteral("The list \"%1\" could not be read: %2")
                      .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // The box holds text: bytes that are none would be drawn as something else than was read.
    if (const std::uint64_t line = EntryList(bytes).firstNonUtf8Line()) {
        showFault(QStringLiteral("Line %1 of the list \"%2\" is no UTF-8 text.")
                      .arg(line)
                      .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Converted only after the check, so fromUtf8 meets no invalid bytes here.
    txtList->setPlainText(QString::fromUtf8(bytes));
    // A successful open clears a fault left by an earlier one.
    lblMessage->clearMessage(this);
}

// Clears the message line first, so an old fault never stands beside new results. Every exception
// becomes a message here; a given-up wait is shown as a notice (false), not as a fault.
void PickDialog::draw()
{
    lblMessage->clearMessage(this);
    try {
        drawOrRaise();
    } catch (const WaitAbandoned&) {
        lblMessage->setMessage(this, QStringLiteral("Stopped: nothing was drawn."), false);
    } catch (const Error& e) {
        showFault(e.report());
    } catch (const std::exception& e) {
        showFault(QString::fromUtf8(e.what()));
    }
    // Runs after every outcome, so Copy and Save follow whether drawOrRaise got as far as setting
    // m_receipt.
    updateButtons();
}

void PickDialog::drawOrRaise()
{
    // Old results and receipt go before anything can fail, so a failure never leaves an earlier
    // draw's receipt beside a changed list.
    lstResults->clear();
    m_receipt.reset();
    updateButtons();
    // Parsed from the box's UTF-8 bytes, as the entries label counts them; the same list gives the
    // receipt its sha256.
    const EntryList list(txtList->toPlainText().toUtf8());
    if (list.size() == 0)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("the list holds no entries to draw from: paste or open one"));
    DrawShape shape;
    shape.listEntries = list.size();
    // 0 is the spin box's "All": the whole list in a random order, refused above
    // FairDraw::kMostInOrder entries.
    if (spnCount->value() == 0) {
        shape.mode = DrawShape::Mode::Shuffle;
        if (list.size() > FairDraw::kMostInOrder)
            throw Error(
                ErrorKind::InvalidArgument,
                QStringLiteral("the list holds %1 entries, more than the %2 a shuffle holds")
                    .arg(list.size())
                    .arg(FairDraw::kMostInOrder));
    } else {
        // Each entry is picked at most once: 3 from a list of 10 passes, 10 from 10 passes, 11
        // from 10 is refused.
        shape.mode = DrawShape::Mode::Pick;
        shape.pick = std::uint64_t(spnCount->value());
        if (shape.pick > list.size())
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("%1 entries cannot be picked from a list of %2: each entry "
                                       "is picked at most once")
                            .arg(shape.pick)
                            .arg(list.size()));
    }
    clsTrueRnd& rnd = *m_environment.rnd;
    FairDrawFeed feed(rnd, true);
    FairDraw draw = shape.makeDraw(feed.base());
    // Asked before the wait begins: the key's dialog is the user's, not part of the wait.
    if (m_environment.keysReady && !m_environment.keysReady())
        return;

    std::vector<ReceiptRequest> requests;
    // Every request the random source sends during the draw is recorded with its method, address
    // and body, for the receipt that lets the draw be checked.
    rnd.setSentObserver([&requests](const RequestPlan& plan) {
        requests.push_back({plan.method, plan.address(), plan.body()});
    });
    // Declared after requests and so destroyed before it: whether the run returns or throws, the
    // observer that refers to requests is removed while requests still exists.
    const auto restored = qScopeGuard([&rnd] {
        // The window's own draws read the random source as before.
        rnd.setSentObserver({});
        rnd.setStillToRead(std::nullopt);
    });
    std::vector<QString> results;
    // true shows the wait at once, so Draw, Close and the input frame are disabled from the start
    // of the draw.
    m_run->beginWait(true);
    {
        // The inner scope ends the wait as soon as feed.run returns or throws, before the receipt
        // is built; if Stop was clicked, endWait then emits stopAfterWait, which the constructor
        // answers with setRunning(false).
        const auto waited = qScopeGuard([this] { m_run->endWait(); });
        // Each index the draw yields is looked up in the list and added to the results at once, so
        // entries appear in the order drawn while the wait goes on.
        feed.run(draw, {.result = [&](std::uint64_t index) {
                     const std::string_view entry = list.entry(index);
                     results.push_back(QString::fromUtf8(entry.data(), qsizetype(entry.size())));
                     lstResults->addItem(results.back());
                 }});
    }

    // Reached only when feed.run returned; a throw skips all of this and m_receipt stays empty.
    DrawReceipt receipt;
    receipt.shape = shape;
    receipt.inputSha256 = list.sha256();
    receipt.serviceName = feed.serviceName();
    receipt.valueMin = feed.low();
    receipt.valueMax = feed.high();
    receipt.requests = std::move(requests);
    receipt.values = std::move(feed.values());
    receipt.bits = draw.bitsUsed();
    receipt.entropy = draw.entropy();
    receipt.results = std::move(results);
    const QDateTime now = QDateTime::currentDateTime();
    // Re-expressing the local time at its own UTC offset makes ISODate carry the offset: an offset
    // of 7200 seconds ends the string with "+02:00" rather than giving a bare local time.
    receipt.time = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
    m_receipt = std::move(receipt);
    // The value count is read from m_receipt because receipt.values was moved into it; false marks
    // the line as a notice, not a fault.
    lblMessage->setMessage(this,
                           QStringLiteral("Drew %1 of %2 from %3 values of \"%4\".")
                               .arg(shape.results())
                               .arg(entriesText(list.size()))
                               .arg(m_receipt->values.size())
                               .arg(m_receipt->serviceName),
                           false);
}

void PickDialog::copyResults()
{
    if (!m_receipt)
        return;
    QStringList lines;
    // Joined with newlines and no trailing one: results "a" and "b" give "a\nb".
    for (const QString& result : m_receipt->results)
        lines << result;
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

void PickDialog::saveReceipt()
{
    if (!m_receipt)
        return;
    // Offers the last path saved to, else receipt.json in the home folder.
    const QString suggested = m_receiptPath.isEmpty()
                                  ? QDir::home().filePath(QStringLiteral("receipt.json"))
                                  : m_receiptPath;
    const QString path = m_environment.chooseSaveFile(this, suggested);
    if (path.isEmpty())
        return;
    // Remembered before the write, so a path whose save failed is offered again for another try.
    m_receiptPath = path;
    QSaveFile file(path);
    // Through a QSaveFile, an existing receipt is replaced only by a complete one; on failure
    // file.errorString() holds the reason shown.
    if (!saveWhole(file, m_receipt->toJson()))
        showFault(QStringLiteral("The receipt could not be saved to \"%1\": %2")
                      .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace quenlar

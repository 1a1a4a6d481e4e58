// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/DrawReceipt.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace quenlar {

class EventPump;
class MessageLine;
class RunState;
class clsTrueRnd;

// What the dialog needs from the window: its random source and event pump, how the user picks
// a file to save the receipt to and one to read a list from, and whether the current service's
// keys are there (asked before the wait begins). Left empty, files are picked with the system's
// dialogs and the keys are taken as there.
struct PickEnvironment {
    clsTrueRnd* rnd = nullptr;
    std::shared_ptr<EventPump> pump;
    std::function<QString(QWidget* parent, const QString& suggested)> chooseSaveFile = {};
    std::function<QString(QWidget* parent)> chooseOpenFile = {};
    std::function<bool()> keysReady = {};
};

// Pick from a list: entries pasted or opened, as many as asked for (all is a shuffle), drawn
// fairly from the current service's values and listed in the order drawn; the draw's receipt
// can be saved and checked as the command line's --verify checks one. Its wait shows in the
// dialog, whose Stop gives it up.
class PickDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PickDialog)

public:
    explicit PickDialog(PickEnvironment environment, QWidget* parent = nullptr);
    ~PickDialog() override;

    // Handlers; none raises, what fails goes to the dialog's message line.
    void openList();
    void draw();
    void copyResults();
    void saveReceipt();
    // The random source's pace holds the next request back until turn (UTC).
    void heldUntil(const QDateTime& turn);

    // The receipt of the last complete draw; nothing before one.
    const std::optional<DrawReceipt>& receipt() const { return m_receipt; }

public Q_SLOTS:
    void reject() override; // gives a wait up rather than closing under it

private:
    void drawOrRaise();
    void showFault(const QString& message);
    void updateButtons();
    QString serviceName() const;

    PickEnvironment m_environment;
    QLabel* lblService = nullptr;
    QWidget* frameInput = nullptr;
    QPlainTextEdit* txtList = nullptr;
    QLabel* lblEntries = nullptr;
    QPushButton* cmdOpen = nullptr;
    QSpinBox* spnCount = nullptr;
    QPushButton* cmdDraw = nullptr;
    QPushButton* cmdStop = nullptr;
    QListWidget* lstResults = nullptr;
    QPushButton* cmdCopy = nullptr;
    QPushButton* cmdSaveReceipt = nullptr;
    QPushButton* cmdClose = nullptr;
    MessageLine* lblMessage = nullptr;
    RunState* m_run = nullptr;
    std::optional<DrawReceipt> m_receipt;
    QString m_receiptPath; // the last file saved to, offered again
};

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_window/KeyDialog.h"
#include "test_window/KeyOverview.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace quenlar {

// The keys of the catalogue in a table (the variable, where its key comes from, the services
// that send it), with Change… and Forget… for the selected one. Keys are never shown, and
// nothing is done before OK: the dialog collects what is asked, so that the window asks the
// keyring afterwards, where Stop can give the wait up.
class KeysDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeysDialog)

public:
    // Given the dialog and the key wanted, the key typed; nothing when the user cancels.
    using Ask = std::function<std::optional<KeyAnswer>(QWidget* parent, const KeyQuestion&)>;
    // Given the dialog and a question, whether the user agrees.
    using Confirm = std::function<bool(QWidget* parent, const QString& question)>;

    // Selects the key named selected, else the first. Asks with KeyDialog and confirms with a
    // message box when ask or confirm is empty.
    KeysDialog(KeyOverview overview, const QString& selected, QWidget* parent = nullptr,
               Ask ask = {}, Confirm confirm = {});

    // What was asked for, one edit per key changed or forgotten, in the table's order.
    std::vector<KeyEdit> edits() const;

    // Change… and Forget… on the selected key.
    void changeSelected();
    void forgetSelected();

    // Shows the dialog modally; nothing when the user cancels.
    static std::optional<std::vector<KeyEdit>> edit(QWidget* parent, const KeyOverview& overview,
                                                    const QString& selected);

private:
    void showRow(int row);
    void selectionChanged();
    int selectedRow() const;
    // Where the key of row comes from once the dialog's edits are done.
    KeySource sourceAfterEdits(int row) const;

    KeyOverview m_overview;
    std::vector<std::optional<KeyEdit>> m_edits; // for each row, the last edit asked for
    Ask m_ask;
    Confirm m_confirm;

    QLabel* lblIntro = nullptr;
    QTableWidget* tblKeys = nullptr;
    QLabel* lblDetail = nullptr;
    QPushButton* cmdChange = nullptr;
    QPushButton* cmdForget = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

} // namespace quenlar

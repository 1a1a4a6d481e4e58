// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/KeysDialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quenlar {

namespace {

// Column indices of tblKeys, in the same order as the header labels set in the constructor.
enum Column { NameColumn, SourceColumn, ServicesColumn };

// "Service "A" sends" or "Services "A", "B" send".
QString whoSends(const QStringList& services)
{
    QStringList quoted;
    for (const QString& service : services)
        quoted << u'"' + service + u'"';
    // For {"A"} this gives Service "A" sends; for {"A", "B"} it gives Services "A", "B" send. The
    // singular form is used only when there is exactly one service.
    return services.size() == 1
               ? QStringLiteral("Service %1 sends").arg(quoted.front())
               : QStringLiteral("Services %1 send").arg(quoted.join(QStringLiteral(", ")));
}

// Returns true only if the Forget button was clicked. Cancel, Escape and closing the box all leave
// clickedButton different from forget.
bool confirmWithMessageBox(QWidget* parent, const QString& question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Forget key"), question,
                    QMessageBox::Cancel, parent);
    QPushButton* forget = box.addButton(QStringLiteral("&Forget"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Cancel); // a stray Enter forgets nothing
    box.exec();
    return box.clickedButton() == forget;
}

} // namespace

// m_edits holds one optional slot per overview entry, indexed by table row; an empty slot means
// the key is left as it was. An empty ask or confirm falls back to KeyDialog::ask and the message
// box.
KeysDialog::KeysDialog(KeyOverview overview, const QString& selected, QWidget* parent, Ask ask,
                       Confirm confirm)
    : QDialog(parent)
    , m_overview(std::move(overview))
    , m_edits(m_overview.keys.size())
    , m_ask(ask ? std::move(ask) : Ask(KeyDialog::ask))
    , m_confirm(confirm ? std::move(confirm) : Confirm(confirmWithMessageBox))
{
    setObjectName(QStringLiteral("KeysDialog"));
    setWindowTitle(QStringLiteral("Keys"));

    lblIntro = new QLabel(
        QStringLiteral("The keys that the services of the catalogue send. A variable set in the "
                       "environment comes first; otherwise the key given for this run, else the "
                       "one kept in the keyring."),
        this);
    lblIntro->setObjectName(QStringLiteral("lblIntro"));
    lblIntro->setWordWrap(true);

    // One row per overview entry, in the overview's order, so a row number is also an index into
    // m_overview.keys and m_edits.
    tblKeys = new QTableWidget(int(m_overview.keys.size()), 3, this);
    tblKeys->setObjectName(QStringLiteral("tblKeys"));
    tblKeys->setAccessibleName(QStringLiteral("Keys"));
    tblKeys->setAccessibleDescription(
        QStringLiteral("One row for each key: its variable, where it comes from and the services "
                       "that send it"));
    tblKeys->setHorizontalHeaderLabels(
        {QStringLiteral("Key"), QStringLiteral("Comes from"), QStringLiteral("Used by")});
    tblKeys->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblKeys->setSelectionMode(QAbstractItemView::SingleSelection);
    tblKeys->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblKeys->setTabKeyNavigation(false); // Tab moves on to the buttons
    tblKeys->setAlternatingRowColors(true);
    tblKeys->setWordWrap(false);
    tblKeys->verticalHeader()->hide();
    tblKeys->horizontalHeader()->setHighlightSections(false);
    tblKeys->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < tblKeys->rowCount(); ++row) {
        const KeyEntry& entry = m_overview.keys[std::size_t(row)];
        tblKeys->setItem(row, NameColumn, new QTableWidgetItem(entry.name));
        tblKeys->setItem(row, SourceColumn, new QTableWidgetItem);
        auto* services = new QTableWidgetItem(entry.services.join(QStringLiteral(", ")));
        services->setToolTip(entry.services.join(u'\n')); // the column may cut a long list
        tblKeys->setItem(row, ServicesColumn, services);
        // No edits exist yet, so each row shows the source the overview found, with no suffix.
        showRow(row);
    }
    // Rows as tall as a line needs, and the table as wide as its texts and as tall as a few
    // rows, within reason: a long list of services scrolls rather than stretching the dialog.
    tblKeys->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    tblKeys->resizeColumnsToContents();
    // Width is the sum of the columns plus frames and the scroll bar. For example, 450 pixels of
    // columns plus about 20 of chrome is raised to 520, and anything above 900 is capped at 900.
    int width = 2 * tblKeys->frameWidth() + tblKeys->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < tblKeys->columnCount(); ++column)
        width += tblKeys->columnWidth(column);
    tblKeys->setMinimumWidth(std::clamp(width, 520, 900));
    // With 2 keys the table still has room for 4 rows. With 30 keys it shows 10 rows and the rest
    // scroll.
    const int rows = std::clamp(tblKeys->rowCount(), 4, 10);
    tblKeys->setMinimumHeight(2 * tblKeys->frameWidth() +
                              tblKeys->horizontalHeader()->sizeHint().height() +
                              rows * tblKeys->verticalHeader()->defaultSectionSize());

    lblDetail = new QLabel(this);
    lblDetail->setObjectName(QStringLiteral("lblDetail"));
    lblDetail->setAccessibleName(QStringLiteral("About the selected key"));
    lblDetail->setTextFormat(Qt::PlainText);
    lblDetail->setWordWrap(true);
    lblDetail->setMinimumHeight(2 * fontMetrics().lineSpacing());
    lblDetail->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cmdChange = new QPushButton(QStringLiteral("&Change\u2026"), this);
    cmdChange->setObjectName(QStringLiteral("cmdChange"));
    cmdChange->setAccessibleName(QStringLiteral("Change key"));
    cmdChange->setToolTip(QStringLiteral("Type a new key for the selected variable, to keep in "
                                         "the keyring or for this run only"));
    cmdForget = new QPushButton(QStringLiteral("&Forget\u2026"), this);
    cmdForget->setObjectName(QStringLiteral("cmdForget"));
    cmdForget->setAccessibleName(QStringLiteral("Forget key"));
    cmdForget->setToolTip(QStringLiteral("Remove the selected key from the keyring and from this "
                                         "run: it is asked for again when a service needs it"));
    connect(cmdChange, &QPushButton::clicked, this, &KeysDialog::changeSelected);
    connect(cmdForget, &QPushButton::clicked, this, &KeysDialog::forgetSelected);
    // A double-click changes the key only when the Change button would, so environment rows ignore
    // it.
    connect(tblKeys, &QTableWidget::cellDoubleClicked, this, [this] {
        if (cmdChange->isEnabled())
            changeSelected();
    });

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)
        ->setToolTip(QStringLiteral("Keep the keys as changed here"));
    buttons->button(QDialogButtonBox::Cancel)
        ->setToolTip(QStringLiteral("Leave every key as it was"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* side = new QVBoxLayout;
    side->addWidget(cmdChange);
    side->addWidget(cmdForget);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(tblKeys, 1);
    middle->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblIntro);
    layout->addLayout(middle, 1);
    layout->addWidget(lblDetail);
    layout->addWidget(buttons);

    connect(tblKeys, &QTableWidget::itemSelectionChanged, this, &KeysDialog::selectionChanged);
    // An unknown or empty selected name leaves row 0. If names repeated, the last match would win.
    int first = 0;
    for (int row = 0; row < tblKeys->rowCount(); ++row)
        if (m_overview.keys[std::size_t(row)].name == selected)
            first = row;
    // With no rows there is nothing to select. selectionChanged is called directly so the buttons
    // and detail text are set even then, including the message for an empty table.
    if (tblKeys->rowCount() > 0)
        tblKeys->selectRow(first);
    selectionChanged();
    tblKeys->setFocus();
}

// Returns only the rows that were touched, in row order. A row changed and then forgotten holds
// only its last edit, because each slot is overwritten.
std::vector<KeyEdit> KeysDialog::edits() const
{
    std::vector<KeyEdit> asked;
    for (const std::optional<KeyEdit>& edit : m_edits)
        if (edit)
            asked.push_back(*edit);
    return asked;
}

int KeysDialog::selectedRow() const
{
    const QList<QTableWidgetItem*> items = tblKeys->selectedItems();
    // Selection is single and by whole rows, so every selected item is in the same row; -1 means
    // nothing is selected.
    return items.isEmpty() ? -1 : items.front()->row();
}

// The source the row will have once OK is clicked: a forget gives Missing, and a change gives
// Keyring or ThisRun according to remember. Environment rows never get an edit, because Change and
// Forget are disabled for them.
KeySource KeysDialog::sourceAfterEdits(int row) const
{
    const std::optional<KeyEdit>& edit = m_edits[std::size_t(row)];
    if (!edit)
        return m_overview.keys[std::size_t(row)].source;
    if (!edit->change)
        return KeySource::Missing;
    return edit->change->remember ? KeySource::Keyring : KeySource::ThisRun;
}

void KeysDialog::showRow(int row)
{
    const std::optional<KeyEdit>& edit = m_edits[std::size_t(row)];
    // For example, a change kept in the keyring shows "Keyring (changed)", and a forgotten key
    // shows "Missing (forgotten)".
    QString text = sourceText(sourceAfterEdits(row));
    if (edit)
        text += edit->change ? QStringLiteral(" (changed)") : QStringLiteral(" (forgotten)");
    tblKeys->item(row, SourceColumn)->setText(text);
}

void KeysDialog::selectionChanged()
{
    const int row = selectedRow();
    if (row < 0) {
        cmdChange->setEnabled(false);
        cmdForget->setEnabled(false);
        lblDetail->setText(tblKeys->rowCount() == 0
                               ? QStringLiteral("No service of the catalogue sends a key.")
                               : QString());
        return;
    }
    const KeyEntry& entry = m_overview.keys[std::size_t(row)];
    const std::optional<KeyEdit>& edit = m_edits[std::size_t(row)];
    const KeySource source = sourceAfterEdits(row);
    // The environment comes first: a key kept here would never be sent.
    cmdChange->setEnabled(source != KeySource::Environment);
    // Forget needs a key that this run or the keyring holds, counting pending edits. Missing rows
    // have nothing to forget, and environment rows cannot be changed here.
    cmdForget->setEnabled(source == KeySource::Keyring || source == KeySource::ThisRun);

    QString detail;
    // A pending edit is described before the source the overview found, because it replaces that
    // source once OK is clicked.
    if (edit && edit->change)
        detail = QStringLiteral("Changed: the new key is sent from the next request on, once you "
                                "click OK.");
    else if (edit)
        detail = QStringLiteral("Forgotten once you click OK: a service that sends it asks for "
                                "it again.");
    else
        switch (entry.source) {
        case KeySource::Environment:
            detail = QStringLiteral("%1 is set in Quenlar's environment, which comes first: it "
                                    "can only be changed where Quenlar is started.")
                         .arg(entry.name);
            break;
        case KeySource::Keyring:
            detail = QStringLiteral("Kept in the keyring until it is changed or forgotten.");
            break;
        case KeySource::ThisRun:
            detail = QStringLiteral("Given for this run only: forgotten when Quenlar ends.");
            break;
        case KeySource::Missing:
            detail = QStringLiteral("Neither set in the environment nor kept in the keyring: a "
                                    "service that sends it asks for it before its request.");
            if (!entry.note.isEmpty())
                detail += QStringLiteral(" (%1)").arg(entry.note);
            break;
        }
    lblDetail->setText(detail);
    // The same text goes on the source cell's tool tip, so hovering over the cell explains it too.
    tblKeys->item(row, SourceColumn)->setToolTip(detail);
}

void KeysDialog::changeSelected()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const KeyEntry& entry = m_overview.keys[std::size_t(row)];
    const KeySource source = sourceAfterEdits(row);
    // Checked again here so the environment-first rule holds however this is reached, not only
    // through the button state.
    if (source == KeySource::Environment)
        return;
    // services.front() assumes each entry lists at least one service, as keyOverview guarantees by
    // adding a service whenever it creates an entry.
    KeyQuestion question{entry.name, entry.services.front(), entry.hint,
                         m_overview.keyringAvailable, m_overview.keyringProblem};
    if (source == KeySource::Missing) {
        question.text = QStringLiteral("%1 the key %2, which is neither set in the environment "
                                       "nor kept in the keyring.")
                            .arg(whoSends(entry.services), entry.name);
        question.title = QStringLiteral("Key %1").arg(entry.name);
    } else {
        question.text = QStringLiteral("%1 the key %2. The key typed here takes the place of the "
                                       "one in use.")
                            .arg(whoSends(entry.services), entry.name);
        question.title = QStringLiteral("Change key %1").arg(entry.name);
    }
    // A key given for this run only stays so unless the user asks otherwise.
    question.remember = source != KeySource::ThisRun;
    const std::optional<KeyAnswer> answer = m_ask(this, question);
    if (!answer || answer->key.isEmpty())
        return;
    KeyAnswer kept = *answer;
    // Without a keyring, remember is forced false, so the row shows "This run only" and the edit
    // never asks the keyring to store the key.
    kept.remember = kept.remember && m_overview.keyringAvailable;
    // Only recorded here; nothing reaches SessionKeys. edit() hands the list back after OK.
    m_edits[std::size_t(row)] = KeyEdit{entry.name, kept};
    showRow(row);
    selectionChanged();
}

void KeysDialog::forgetSelected()
{
    const int row = selectedRow();
    // Checking the button state stops a row already forgotten, or one with nothing stored, from
    // being forgotten again.
    if (row < 0 || !cmdForget->isEnabled())
        return;
    const KeyEntry& entry = m_overview.keys[std::size_t(row)];
    const QString question =
        QStringLiteral("Forget the key %1?\n\nIt is removed from the keyring and from this run. "
                       "%2 it, and will ask for it again before the next request.")
            .arg(entry.name, whoSends(entry.services));
    if (!m_confirm(this, question))
        return;
    // An edit with no change means forget; a later Change on the same row overwrites it.
    m_edits[std::size_t(row)] = KeyEdit{entry.name, std::nullopt};
    showRow(row);
    selectionChanged();
}

std::optional<std::vector<KeyEdit>> KeysDialog::edit(QWidget* parent, const KeyOverview& overview,
                                                     const QString& selected)
{
    // Cancel gives nullopt and drops every edit. OK with nothing touched gives an empty vector,
    // which is a different result from cancelling.
    KeysDialog dialog(overview, selected, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.edits();
}

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/KeyDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlar {

// Builds the whole dialog from one KeyQuestion. An empty title or text falls back to a wording
// built from serviceName and name, so a question about a key found nowhere needs only those
// fields, the hint and the keyring state.
KeyDialog::KeyDialog(const KeyQuestion& question, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("KeyDialog"));
    setWindowTitle(question.title.isEmpty() ? QStringLiteral("Key for %1").arg(question.serviceName)
                                            : question.title);

    lblQuestion = new QLabel(question.text.isEmpty()
                                 ? QStringLiteral("Service \"%1\" needs the key %2, which is "
                                                  "neither set in the environment nor kept in "
                                                  "the keyring.")
                                       .arg(question.serviceName, question.name)
                                 : question.text,
                             this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    // Plain text keeps a service or key name that contains markup characters from being rendered
    // as rich text.
    lblQuestion->setTextFormat(Qt::PlainText);
    lblQuestion->setWordWrap(true);

    txtKey = new QLineEdit(this);
    txtKey->setObjectName(QStringLiteral("txtKey"));
    // Never shown: not on screen, not to the clipboard, not to an input method's memory.
    txtKey->setEchoMode(QLineEdit::Password);
    txtKey->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    txtKey->setMinimumWidth(320);

    chkRemember = new QCheckBox(QStringLiteral("&Remember in the keyring"), this);
    chkRemember->setObjectName(QStringLiteral("chkRemember"));
    // Starts ticked only when a keyring exists and the question asks for it. Without a keyring the
    // box is also disabled below, so the user cannot tick it.
    chkRemember->setChecked(question.keyringAvailable && question.remember);
    chkRemember->setEnabled(question.keyringAvailable);
    // This sentence is used twice: as the tool tip, and without a keyring also as the visible note
    // added to the layout below, so the reason is shown without hovering.
    QString rememberTip = question.keyringAvailable
                              ? QStringLiteral("Unticked, the key is kept only until Quenlar ends.")
                              : QStringLiteral("No keyring is available (%1): the key is kept "
                                               "only until Quenlar ends.")
                                    .arg(question.keyringProblem);
    chkRemember->setToolTip(rememberTip);

    lblHint = new QLabel(question.hint, this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setTextFormat(Qt::PlainText);
    lblHint->setWordWrap(true);
    lblHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An empty hint is hidden, so with the fixed-size layout it leaves no blank space.
    if (question.hint.isEmpty())
        lblHint->hide();

    auto* form = new QFormLayout;
    auto* keyLabel = new QLabel(QStringLiteral("%1:").arg(question.name), this);
    keyLabel->setTextFormat(Qt::PlainText);
    keyLabel->setObjectName(QStringLiteral("lblName"));
    keyLabel->setBuddy(txtKey);
    form->addRow(keyLabel, txtKey);
    // The empty label puts the check box in the field column, under the key field.
    form->addRow(QString(), chkRemember);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // OK starts disabled and then follows the field: it is enabled only while the field holds at
    // least one character. An empty key can therefore only be cancelled, and ask() checks for that
    // too.
    ok->setEnabled(false);
    connect(txtKey, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblQuestion);
    layout->addLayout(form);
    if (!question.keyringAvailable) {
        auto* note = new QLabel(rememberTip, this);
        note->setObjectName(QStringLiteral("lblNoKeyring"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    layout->addWidget(lblHint);
    layout->addWidget(buttons);
    // The dialog is sized to its contents, so the hidden hint or the extra keyring note makes the
    // window shorter or taller instead of leaving gaps.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    txtKey->setFocus();
}

KeyAnswer KeyDialog::answer() const
{
    // The key counts as remembered only when the box is enabled and ticked. Without a keyring the
    // box is disabled, so remember is false whatever its checked state.
    return {txtKey->text(), chkRemember->isEnabled() && chkRemember->isChecked()};
}

std::optional<KeyAnswer> KeyDialog::ask(QWidget* parent, const KeyQuestion& question)
{
    KeyDialog dialog(question, parent);
    // Cancel, closing the window and an accepted empty key all give nullopt. answer() is read
    // while the dialog, which owns the widgets, still exists.
    if (dialog.exec() != QDialog::Accepted || dialog.answer().key.isEmpty())
        return std::nullopt;
    return dialog.answer();
}

} // namespace quenlar

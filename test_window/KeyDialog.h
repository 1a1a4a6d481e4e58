// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace quenlar {

// A key that a service needs and that neither the environment nor the keyring holds.
struct KeyQuestion {
    QString name; // the NAME of %env:NAME%
    QString serviceName;
    QString hint; // the service's description, which says where to get a key
    bool keyringAvailable = true;
    QString keyringProblem; // why there is no keyring, when it is not available
    // For a key that is there already and is changed: what the dialog says and its title
    // (empty: that serviceName needs a key found nowhere), and whether "Remember in the
    // keyring" starts ticked.
    QString text = {};
    QString title = {};
    bool remember = true;
};

struct KeyAnswer {
    QString key;
    bool remember = true; // in the keyring; otherwise until the program ends
};

// Asks for a key: the variable's name, a masked field, "Remember in the keyring" (ticked unless
// there is no keyring or the question says otherwise) and the service's hint on where to get one.
class KeyDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyDialog)

public:
    explicit KeyDialog(const KeyQuestion& question, QWidget* parent = nullptr);

    // What was typed, once the dialog was accepted.
    KeyAnswer answer() const;

    // Shows the dialog modally; nothing when the user cancels.
    static std::optional<KeyAnswer> ask(QWidget* parent, const KeyQuestion& question);

private:
    QLabel* lblQuestion = nullptr;
    QLineEdit* txtKey = nullptr;
    QCheckBox* chkRemember = nullptr;
    QLabel* lblHint = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

} // namespace quenlar

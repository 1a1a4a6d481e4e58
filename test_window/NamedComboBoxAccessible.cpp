// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/NamedComboBoxAccessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

namespace quenlar {

namespace {

// Keeps the widget's accessible name as the name and gives the combo box's current text as its
// value.
class NamedComboBox final : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    // The list it opens, as Qt's own interface has it.
    int childCount() const override { return 1; }
    // The only child, at index 0, is the interface of the list the box opens; any other index has
    // none, and indexOfChild gives -1 for anything else.
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        // Opening the list comes first, before the widget's own actions.
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        // A press opens the list as well.
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }
};

QAccessibleInterface* namedComboBox(const QString& className, QObject* object)
{
    // Qt asks the factory by class name; nullptr makes Qt use its own interface, here for other
    // classes and for unnamed boxes.
    if (className != QLatin1String("QComboBox"))
        return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    if (!box || box->accessibleName().isEmpty())
        return nullptr;
    return new NamedComboBox(box);
}

} // namespace

void installNamedComboBoxAccessible()
{
    // A static local is initialised once, even when called from several threads, so the factory is
    // installed only once.
    static const bool installed = [] {
        QAccessible::installFactory(namedComboBox);
        return true;
    }();
    (void)installed;
}

} // namespace quenlar

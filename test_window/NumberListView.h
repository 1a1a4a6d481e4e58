// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>

namespace quenlar {

// A list view that shows its focus also while it is empty: with no current entry the view
// draws no focus of its own.
class NumberListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NumberListView)

public:
    explicit NumberListView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace quenlar

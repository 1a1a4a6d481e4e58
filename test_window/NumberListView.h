// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>

#include <utility>

namespace quenlar {

// A list view for millions of entries. Every row has the height of the first, so a row's
// place is arithmetic: appending an entry costs the same at any length, where QListView
// lays out every row again. Also shows its focus while it is empty: with no current entry
// the view draws no focus of its own.
class NumberListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NumberListView)

public:
    explicit NumberListView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    QSize viewportSizeHint() const override;
    void verticalScrollbarValueChanged(int value) override;

private:
    int rows() const;
    int rowHeight() const;
    int measureRowHeight() const;
    // The rows that the viewport shows, whole or in part: [first, last], empty when last < first.
    std::pair<int, int> visibleRows() const;

    mutable int m_rowHeight = 0; // 0 until measured on an entry
};

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/NumberListView.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace quenlar {

NumberListView::NumberListView(QWidget* parent)
    : QListView(parent)
{
    // Per-item scrolling would need the place of every item; rows of one height need none.
    setVerticalScrollMode(ScrollPerPixel);
    // Uniform sizes make every row as high as row 0, so each position is computed from one height.
    setUniformItemSizes(true);
}

void NumberListView::verticalScrollbarValueChanged(int value)
{
    // Qt asks the window system where the pointer is on every scroll, to find the row under
    // it: under X11 a round trip to the server for every number printed. Only a pointer over
    // the list has a row under it. (The model has nothing to fetch, the other thing Qt does.)
    if (viewport()->underMouse())
        QListView::verticalScrollbarValueChanged(value);
}

int NumberListView::rows() const
{
    // With no model there are no rows.
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int NumberListView::rowHeight() const
{
    // A zero height means not measured; doItemsLayout and font or style changes reset it.
    return m_rowHeight > 0 ? m_rowHeight : measureRowHeight();
}

int NumberListView::measureRowHeight() const
{
    if (rows() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // Row 0 is measured by its delegate, with the spacing added above and below: a hint of 18
        // with spacing 1 gives 20.
        const int height = itemDelegateForIndex(model()->index(0, modelColumn(), rootIndex()))
                               ->sizeHint(option, model()->index(0, modelColumn(), rootIndex()))
                               .height();
        if (height > 0)
            return m_rowHeight = height + 2 * spacing();
    }
    // With no rows the font's height is used but not kept, so a first row is measured once it
    // exists.
    return fontMetrics().height();
}

std::pair<int, int> NumberListView::visibleRows() const
{
    const int height = rowHeight();
    const int top = verticalOffset();
    // With an offset of 45, rows of 20 and a viewport of 100: first is 2, and last is 144 / 20 = 7
    // unless the list ends sooner.
    const int first = top / height;
    // With no rows last is -1, below first, so no row is painted.
    const int last = std::min(rows() - 1, (top + viewport()->height() - 1) / height);
    return {first, last};
}

QRect NumberListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return {};
    const int height = rowHeight();
    // Each row spans the viewport's width at row × height, less the scroll offset.
    return {-horizontalOffset(), index.row() * height - verticalOffset(), viewport()->width(),
            height};
}

void NumberListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.parent() != rootIndex())
        return;
    const int height = rowHeight();
    const int top = index.row() * height;
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    int value = bar->value();
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + height - page;
        break;
    case PositionAtCenter:
        value = top + height / 2 - page / 2;
        break;
    case EnsureVisible:
        // EnsureVisible moves only as far as needed: a row at 200, 20 high, with a value of 50 and
        // a page of 100, sets the value to 120.
        if (top < value)
            value = top;
        else if (top + height > value + page)
            value = top + height - page;
        break;
    }
    // The scroll bar keeps the value inside its range, so the first and last rows cannot be
    // scrolled past.
    bar->setValue(value);
}

QModelIndex NumberListView::indexAt(const QPoint& point) const
{
    // Points above the list or beside it hit no row.
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = (point.y() + verticalOffset()) / rowHeight();
    if (row >= rows())
        return {};
    return model()->index(row, modelColumn(), rootIndex());
}

void NumberListView::doItemsLayout()
{
    // The row height is measured afresh at the next use.
    m_rowHeight = 0;
    // QListView would place every row; there is nothing to place.
    QAbstractItemView::doItemsLayout();
}

void NumberListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // Skips QListView's own handling, which would place the new rows; only the scroll range and
    // the picture change.
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

void NumberListView::updateGeometries()
{
    const int height = rowHeight();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(height);
    bar->setPageStep(std::max(height, viewport()->height()));
    // The range covers all rows less one viewport: 1000 rows of 20 in a viewport of 400 give 0 to
    // 19600.
    bar->setRange(0, std::max(0, rows() * height - viewport()->height()));
    // Rows are as wide as the viewport, so there is nothing to scroll sideways.
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void NumberListView::scrollContentsBy(int dx, int dy)
{
    // Repainted with the next frame, not moved now: printing scrolls the list by a row up to a
    // thousand times a second, and every move copies the whole viewport while the screen shows
    // one frame in 16 ms. (QListView's own would look for the rows it placed.)
    Q_UNUSED(dx);
    Q_UNUSED(dy);
    viewport()->update();
}

QModelIndex NumberListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = rows();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // A page is at least one row, so Page Up and Page Down always move.
    const int page = std::max(1, viewport()->height() / rowHeight());
    int target = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        // With no current row, both Up and Down lead to row 0.
        target = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row + 1;
        break;
    case MovePageUp:
        target = row - page;
        break;
    case MovePageDown:
        target = row + page;
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        // Left and Right keep the row; with no current row they go to row 0.
        target = std::max(row, 0);
        break;
    }
    // Every move is clamped to the list, so Page Down near the end lands on the last row.
    return model()->index(std::clamp(target, 0, count - 1), modelColumn(), rootIndex());
}

int NumberListView::horizontalOffset() const
{
    return 0;
}

int NumberListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void NumberListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || rows() == 0)
        return;
    const QRect r = rect.normalized();
    const int height = rowHeight();
    // The rows under the top and bottom of the rectangle, clamped to the list, bound the
    // selection.
    const int first = std::clamp((r.top() + verticalOffset()) / height, 0, rows() - 1);
    const int last = std::clamp((r.bottom() + verticalOffset()) / height, 0, rows() - 1);
    const QItemSelection selection(model()->index(first, modelColumn(), rootIndex()),
                                   model()->index(last, modelColumn(), rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion NumberListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    // Only the visible part of each range is taken, so a selection far off screen adds nothing to
    // the region.
    const auto [first, last] = visibleRows();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex())
            continue;
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            region += visualRect(model()->index(top, modelColumn(), rootIndex()))
                          .united(visualRect(model()->index(bottom, modelColumn(), rootIndex())));
    }
    return region;
}

QSize NumberListView::viewportSizeHint() const
{
    // QAbstractItemView's hint, not QListView's, which would rest on the rows QListView places.
    return QAbstractItemView::viewportSizeHint();
}

void NumberListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const auto [first, last] = visibleRows();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    const bool focus = hasFocus();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        QStyleOptionViewItem item = option;
        item.rect = visualRect(index);
        // Only rows in the damaged region are painted.
        if (!event->region().intersects(item.rect))
            continue;
        if (selectionModel() && selectionModel()->isSelected(index))
            item.state |= QStyle::State_Selected;
        if (focus && index == current)
            item.state |= QStyle::State_HasFocus;
        // An enabled list is drawn in the Normal colour group, whatever the window's state.
        if (isEnabled())
            item.palette.setCurrentColorGroup(QPalette::Normal);
        itemDelegateForIndex(index)->paint(&painter, item, index);
    }
    // A focused list with no rows draws a focus frame round its viewport instead, so the focus
    // still shows.
    if (!focus || rows() > 0)
        return;
    QStyleOptionFocusRect focusOption;
    focusOption.initFrom(this);
    focusOption.rect = viewport()->rect().adjusted(1, 1, -1, -1);
    focusOption.backgroundColor = palette().color(viewport()->backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focusOption, &painter, this);
}

void NumberListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // The current row shows focus, so the rows are repainted when focus comes or goes.
    viewport()->update();
}

void NumberListView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void NumberListView::changeEvent(QEvent* event)
{
    // A new font or style changes the row height, so the kept one is dropped.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_rowHeight = 0;
    QListView::changeEvent(event);
}

} // namespace quenlar

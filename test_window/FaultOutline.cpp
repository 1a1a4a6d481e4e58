// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/FaultOutline.h"

#include "test_window/FaultColour.h"

#include <QEvent>
#include <QPainter>

namespace quenlar {

FaultOutline::FaultOutline(QWidget* box)
    : QWidget(box)
{
    setObjectName(QStringLiteral("faultOutline"));
    // Transparent to the mouse and never focused, so clicks and typing reach the box underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Starts covering the box's whole rectangle. The event filter keeps it covering when the box
    // is resized.
    setGeometry(box->rect());
    box->installEventFilter(this);
}

void FaultOutline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(faultColour(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel pen on whole pixels, so the outline is crisp and
    // none of it is clipped at the widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

bool FaultOutline::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the parent box matter here. The base filter's result is returned, so the box
    // still gets every event.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/WholeLines.h"

#include <QFont>
#include <QFontMetricsF>
#include <QSize>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quenlar {

QString wholeLines(const QString& text, const QFont& font, QSize box)
{
    // QTextLayout breaks lines only at the Unicode line separator.
    QString flowing = text;
    flowing.replace(u'\n', QChar::LineSeparator);

    const QFontMetricsF metrics(font);
    const int fitting = std::max(1, int(std::floor(box.height() / metrics.lineSpacing())));

    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        if (int(lines.size()) == fitting - 1) {
            // The last line that fits takes the rest of the text and shows where it is cut.
            QString rest = flowing.mid(line.textStart());
            rest.replace(QChar::LineSeparator, u' ');
            lines << metrics.elidedText(rest.trimmed(), Qt::ElideRight, box.width());
            break;
        }
        QString shown = flowing.mid(line.textStart(), line.textLength());
        shown.remove(QChar::LineSeparator);
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        lines << shown;
    }
    layout.endLayout();
    return lines.join(u'\n');
}

} // namespace quenlar

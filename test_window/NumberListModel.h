// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Error.h"

#include <QAbstractListModel>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace quenlar {

// The printed numbers, kept as numbers: an entry's text is made when it is shown. Keeps the
// total of the entries as their texts read back give it, whole after each addition, so
// that a tick needs no pass over the list.
class NumberListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NumberListModel)

public:
    explicit NumberListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(double number);
    void append(std::span<const double> numbers);
    void clear();

    // The text of every entry, in order.
    QStringList texts() const;
    // The total of all entries; raises what the first failing addition raised, for as long
    // as that entry is listed.
    std::int32_t total() const;

private:
    void addToTotal(double number);

    std::deque<double> m_numbers; // grows in blocks: no copy of the whole list, no spike
    std::int32_t m_total = 0;
    std::optional<Error> m_totalError; // the first addition that failed
};

} // namespace quenlar

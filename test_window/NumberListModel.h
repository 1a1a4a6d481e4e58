// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Error.h"

#include <QAbstractListModel>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace quenlar {

// The printed numbers, kept as numbers: an entry's text is made when it is shown. Keeps the
// total of the entries as their texts read back give it, whole after each addition, so
// that a tick needs no pass over the list. Up to narrowTotalRows entries the total is a
// 32-bit integer, overflow included, as it has always been; a longer list totals in 64 bits,
// so that printing can go on for hours.
class NumberListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NumberListModel)

public:
    static constexpr int narrowTotalRows = 32767;

    explicit NumberListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(double number);
    void append(std::span<const double> numbers);
    void clear();

    // The text of every entry, in order.
    QStringList texts() const;
    // The total of all entries; raises what the first failing addition to the total in use
    // (32 or 64 bits, by the length of the list) raised, for as long as that entry is listed.
    std::int64_t total() const;

private:
    // Adds the entry that makes the list rows long.
    void addToTotals(double number, std::size_t rows);

    std::deque<double> m_numbers; // grows in blocks: no copy of the whole list, no spike
    // The total of the first narrowTotalRows entries, and the first addition that failed.
    std::int32_t m_narrowTotal = 0;
    std::optional<Error> m_narrowTotalError;
    // The total of all entries, and the first addition that failed.
    std::int64_t m_wideTotal = 0;
    std::optional<Error> m_wideTotalError;
};

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/NumberListModel.h"

#include "random_source/Conversions.h"

#include <cmath>

namespace quenlar {

namespace {

// What reading an entry's text back gives. Whole numbers below 10^15 are written as plain
// digits and read back exactly; others are rounded to 15 digits in their text, or are no
// number at all, so they take the way through their text.
double readBack(double number)
{
    if (number == std::trunc(number) && std::fabs(number) < 1e15)
        return number;
    return StrictNumberReader()(numberText(number));
}

} // namespace

NumberListModel::NumberListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int NumberListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_numbers.size());
}

QVariant NumberListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return numberText(m_numbers[std::size_t(index.row())]);
}

void NumberListModel::append(double number)
{
    append(std::span<const double>(&number, 1));
}

void NumberListModel::append(std::span<const double> numbers)
{
    if (numbers.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(numbers.size()) - 1);
    m_numbers.insert(m_numbers.end(), numbers.begin(), numbers.end());
    for (double number : numbers)
        addToTotal(number);
    endInsertRows();
}

void NumberListModel::clear()
{
    beginResetModel();
    m_numbers = {};
    m_total = 0;
    m_totalError.reset();
    endResetModel();
}

QStringList NumberListModel::texts() const
{
    QStringList list;
    list.reserve(qsizetype(m_numbers.size()));
    for (double number : m_numbers)
        list << numberText(number);
    return list;
}

std::int32_t NumberListModel::total() const
{
    if (m_totalError)
        throw *m_totalError;
    return m_total;
}

void NumberListModel::addToTotal(double number)
{
    // The list only grows, so an addition that failed fails again on every later total.
    if (m_totalError)
        return;
    try {
        m_total = toWholeInt32(double(m_total) + readBack(number));
    } catch (const Error& e) {
        m_totalError.emplace(
            e.kind(), QStringLiteral("the total of the listed numbers: %1").arg(e.message()));
    }
}

} // namespace quenlar

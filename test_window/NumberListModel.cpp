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

Error totalError(const Error& e)
{
    return Error(e.kind(), QStringLiteral("the total of the listed numbers: %1").arg(e.message()));
}

// Nearest integer with halves to the even neighbour; Overflow beyond 64 bits signed.
std::int64_t toWholeInt64(double value)
{
    const double whole = std::nearbyint(value);
    // 2^63 is a double; every double below it fits.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
        throw Error(ErrorKind::Overflow, QStringLiteral("%1 does not fit a 64-bit signed integer")
                                             .arg(QString::number(value, 'g', 17)));
    return static_cast<std::int64_t>(whole);
}

std::int64_t checkedAdd64(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        throw Error(ErrorKind::Overflow,
                    QStringLiteral("%1 + %2 does not fit a 64-bit signed integer").arg(a).arg(b));
    return sum;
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
    for (std::size_t i = 0; i < numbers.size(); ++i)
        addToTotals(numbers[i], std::size_t(first) + i + 1);
    endInsertRows();
}

void NumberListModel::clear()
{
    beginResetModel();
    m_numbers = {};
    m_narrowTotal = 0;
    m_narrowTotalError.reset();
    m_wideTotal = 0;
    m_wideTotalError.reset();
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

std::int64_t NumberListModel::total() const
{
    if (m_numbers.size() <= std::size_t(narrowTotalRows)) {
        if (m_narrowTotalError)
            throw *m_narrowTotalError;
        return m_narrowTotal;
    }
    if (m_wideTotalError)
        throw *m_wideTotalError;
    return m_wideTotal;
}

void NumberListModel::addToTotals(double number, std::size_t rows)
{
    // The list only grows, so an addition that failed fails again on every later total.
    if (rows <= std::size_t(narrowTotalRows) && !m_narrowTotalError) {
        try {
            m_narrowTotal = toWholeInt32(double(m_narrowTotal) + readBack(number));
        } catch (const Error& e) {
            m_narrowTotalError.emplace(totalError(e));
        }
    }
    if (!m_wideTotalError) {
        // Each entry is made whole on its own, so that the sum stays exact beyond 2^53.
        try {
            m_wideTotal = checkedAdd64(m_wideTotal, toWholeInt64(readBack(number)));
        } catch (const Error& e) {
            m_wideTotalError.emplace(totalError(e));
        }
    }
}

} // namespace quenlar

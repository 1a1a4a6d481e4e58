// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/MixValues.h"

#include "random_source/Error.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace quenlar {

namespace {

// Fills bytes from the kernel's generator; it may hand out fewer bytes than asked for.
void fillRandom(std::uint64_t* words, std::size_t count)
{
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    std::size_t left = count * sizeof(std::uint64_t);
    while (left > 0) {
        // getrandom may return fewer bytes than asked for, so the loop advances past what it got
        // and asks again for the rest.
        const ssize_t got = getrandom(bytes, left, 0);
        if (got < 0) {
            // A call interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            throw Error(ErrorKind::RequestFailed,
                        QStringLiteral("this machine's generator cannot be read: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        bytes += got;
        left -= std::size_t(got);
    }
}

std::uint64_t rangeSize(LimitRange limits)
{
    // Computed in 64 bits so the limits cannot overflow; for example, -5 to 5 gives 11.
    return std::uint64_t(std::int64_t(limits.Max) - std::int64_t(limits.Min) + 1);
}

} // namespace

QString mixSourceName(const MixSource& source)
{
    return source.System ? QStringLiteral("this machine's generator")
                         : QStringLiteral("service \"%1\"").arg(source.Name);
}

std::vector<std::int64_t> wholeValues(const RawBuffer& batch, LimitRange limits,
                                      const QString& source)
{
    std::vector<std::int64_t> values;
    values.reserve(std::size_t(batch.size()));
    for (qsizetype i = 0; i < batch.size(); ++i) {
        double number = 0;
        QString shown;
        // Byte batches give numbers directly; text batches are parsed, and their original text is
        // kept for the message.
        if (batch.holdsBytes()) {
            number = batch.byteAt(i);
            shown = QString::number(batch.byteAt(i));
        } else {
            number = batch.numberAt(i);
            shown = batch.textAt(i).toString();
            if (std::isnan(number))
                throw Error(ErrorKind::TypeMismatch,
                            QStringLiteral("%1, value %2 of its batch: \"%3\" is no number")
                                .arg(source)
                                .arg(i + 1)
                                .arg(shown));
        }
        // Rejects a fraction or anything outside the limits; values are counted from 1 in the
        // message.
        if (number != std::floor(number) || number < limits.Min || number > limits.Max)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("%1, value %2 of its batch: %3 is no whole number from %4 "
                                       "to %5")
                            .arg(source)
                            .arg(i + 1)
                            .arg(shown)
                            .arg(limits.Min)
                            .arg(limits.Max));
        values.push_back(std::int64_t(number));
    }
    return values;
}

std::vector<std::int64_t> sumModulo(const std::vector<std::vector<std::int64_t>>& batches,
                                    LimitRange limits)
{
    if (batches.empty())
        return {};
    // Only as many values as the shortest batch holds are combined; the longer batches' extra
    // values are left unused.
    std::size_t length = batches.front().size();
    for (const auto& batch : batches)
        length = std::min(length, batch.size());
    // R is at most 2^32 and every offset below it: a sum of two stays far below 2^63.
    const auto range = std::int64_t(rangeSize(limits));
    std::vector<std::int64_t> result(length, 0);
    for (const auto& batch : batches)
        for (std::size_t i = 0; i < length; ++i)
            result[i] = (result[i] + (batch[i] - limits.Min)) % range;
    for (std::int64_t& value : result)
        value += limits.Min;
    return result;
}

std::vector<std::int64_t> systemValues(std::size_t count, LimitRange limits)
{
    const std::uint64_t range = rangeSize(limits);
    // The largest multiple of range that 64 bits hold: draws at or above it are thrown away,
    // so that every remainder is equally likely.
    const std::uint64_t cutoff = std::numeric_limits<std::uint64_t>::max() -
                                 std::numeric_limits<std::uint64_t>::max() % range;
    std::vector<std::int64_t> values;
    values.reserve(count);
    // At least one word, so data() points into storage even when count is 0.
    std::vector<std::uint64_t> words(std::max<std::size_t>(count, 1));
    while (values.size() < count) {
        const std::size_t wanted = count - values.size();
        // After rejections, only the values still missing are read again.
        fillRandom(words.data(), wanted);
        for (std::size_t i = 0; i < wanted; ++i)
            if (words[i] < cutoff)
                values.push_back(limits.Min + std::int64_t(words[i] % range));
    }
    return values;
}

TextValues asTextValues(const std::vector<std::int64_t>& values)
{
    TextValues texts;
    texts.pieces.reserve(values.size());
    texts.numbers.reserve(values.size());
    for (const std::int64_t value : values) {
        // Values are separated by a newline, with none before the first.
        if (!texts.text.isEmpty())
            texts.text += u'\n';
        const QString number = QString::number(value);
        // Records where each number starts in text and how long it is, using the text's size just
        // before the number is appended.
        texts.pieces.push_back({texts.text.size(), number.size()});
        texts.text += number;
        texts.numbers.push_back(double(value));
    }
    return texts;
}

} // namespace quenlar

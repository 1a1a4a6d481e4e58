// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/ValueWriter.h"

#include "random_source/Error.h"
#include "tools/quenlar_draw/NumberText.h"

#include <QByteArray>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace quenlar::draw {

namespace {

// Longer texts take the general way, so that a value with its separators always fits into
// the output's buffer.
constexpr qsizetype kShortText = 1024;

bool needsCsvQuotes(std::string_view field)
{
    return field.find_first_of(",\"\n\r") != std::string_view::npos;
}

// The line feeds and carriage returns among the bytes, sixteen at a step.
std::size_t lineBreaks(std::string_view bytes)
{
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i ret = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= bytes.size()) {
        // Each byte of sums counts the breaks in its column, for up to 255 steps.
        __m128i sums = zero;
        for (int step = 0; step < 255 && i + 16 <= bytes.size(); ++step, i += 16) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            const __m128i breaks =
                _mm_or_si128(_mm_cmpeq_epi8(block, feed), _mm_cmpeq_epi8(block, ret));
            sums = _mm_sub_epi8(sums, breaks); // a break compares as -1
        }
        const __m128i halves = _mm_sad_epu8(sums, zero);
        count += std::size_t(_mm_cvtsi128_si32(halves)) +
                 std::size_t(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
    }
#endif
    for (; i < bytes.size(); ++i)
        count += bytes[i] == '\n' || bytes[i] == '\r' ? 1 : 0;
    return count;
}

} // namespace

ValueWriter::ValueWriter(Output& out, OutputFormat format)
    : m_out(out)
    , m_format(format)
{
}

void ValueWriter::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_format == OutputFormat::Json)
        m_out.write('[');
}

template <typename Put> bool ValueWriter::writeValue(std::size_t size, Put put)
{
    char* const start = m_out.reserve(size + 2);
    char* at = start;
    if (m_written > 0 && m_format != OutputFormat::Lines)
        *at++ = ',';
    char* const end = put(at);
    if (!end)
        return false; // nothing committed, not even the separator
    at = end;
    if (m_format == OutputFormat::Lines)
        *at++ = '\n';
    m_out.commit(at);
    ++m_written;
    return true;
}

void ValueWriter::write(std::string_view value)
{
    if (m_written > 0 && m_format != OutputFormat::Lines)
        m_out.write(',');
    m_out.write(value);
    if (m_format == OutputFormat::Lines)
        m_out.write('\n');
    ++m_written;
}

std::string ValueWriter::exactText(QStringView text) const
{
    switch (m_format) {
    case OutputFormat::Lines:
        // A raw copy cannot split it, nor show its break as anything else.
        if (text.contains(u'\n') || text.contains(u'\r'))
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("value %1 holds a line break, and lines show one value a "
                                       "line: -f csv or -f json can write it")
                            .arg(m_written + 1));
        break;
    case OutputFormat::Csv:
        return csvField(text);
    case OutputFormat::Json:
        return isJsonNumber(text) ? text.toUtf8().toStdString() : jsonString(text);
    }
    return text.toUtf8().toStdString();
}

char* ValueWriter::putText(char* at, QStringView text) const
{
    if (text.size() > kShortText || (m_format == OutputFormat::Json && !isJsonNumber(text)))
        return nullptr;
    // Digits and signs are ASCII, where a UTF-16 unit is the byte UTF-8 writes.
    char* const end = putAscii(at, text);
    if (end && !standsAsCopied(std::string_view(at, end)))
        return nullptr;
    return end;
}

bool ValueWriter::standsAsCopied(std::string_view value) const
{
    switch (m_format) {
    case OutputFormat::Lines:
        return lineBreaks(value) == 0;
    case OutputFormat::Csv:
        return !needsCsvQuotes(value);
    case OutputFormat::Json:
        break;
    }
    return true;
}

void ValueWriter::writeText(QStringView text)
{
    const std::size_t size = std::size_t(std::min(text.size(), kShortText));
    if (!writeValue(size, [this, text](char* at) { return putText(at, text); }))
        write(exactText(text));
}

qsizetype ValueWriter::writeAdjacentLines(const RawBuffer& buffer, qsizetype count)
{
    const TextValues& values = buffer.textValues();
    const TextPiece* const pieces = values.pieces.data();
    const char16_t* const text = reinterpret_cast<const char16_t*>(values.text.utf16());
    const auto endOf = [pieces](qsizetype i) { return pieces[i].start + pieces[i].length; };
    qsizetype done = 0;
    while (done < count) {
        // As many values as lie one and the same unit apart and fit into the output's buffer
        // at once: checked a block at a time, without a branch a value.
        const qsizetype from = pieces[done].start;
        const char16_t separator = done + 1 < count ? text[endOf(done)] : u'\n';
        const auto fits = [&](qsizetype last) {
            return std::size_t(endOf(last) - from) < Output::kCapacity;
        };
        qsizetype end = done + 1;
        constexpr qsizetype kBlock = 64;
        while (end + kBlock <= count && fits(end + kBlock - 1)) {
            bool apart = false;
            for (qsizetype i = end; i < end + kBlock; ++i) {
                apart |= pieces[i].start != endOf(i - 1) + 1;
                apart |= text[endOf(i - 1)] != separator;
            }
            if (apart)
                break;
            end += kBlock;
        }
        while (end < count && pieces[end].start == endOf(end - 1) + 1 &&
               text[endOf(end - 1)] == separator && fits(end))
            ++end;
        const std::size_t size = std::size_t(endOf(end - 1) - from) + 1;
        if (end == done + 1 || size > Output::kCapacity)
            return done; // values apart, or a long one: the general way
        char* const at = m_out.reserve(size);
        if (!putAscii(at, QStringView(text + from, qsizetype(size) - 1)))
            return done; // nothing committed
        // Every separator becomes a line break; so would the same unit within a value, which
        // the count below finds.
        if (separator != u'\n')
            std::replace(at, at + size - 1, char(separator), '\n');
        at[size - 1] = '\n';
        // A line break within a value would make more lines than values.
        if (lineBreaks(std::string_view(at, size)) != std::size_t(end - done))
            return done; // nothing committed
        m_out.commit(at + size);
        m_written += end - done;
        done = end;
    }
    return done;
}

void ValueWriter::writeTexts(const RawBuffer& buffer, qsizetype count)
{
    // writeText for each value, with the buffer's room checked once a value and committed once
    // a batch.
    if (count <= 0)
        return;
    const bool lines = m_format == OutputFormat::Lines;
    // Values that lie one after another in their text are that text as lines.
    const qsizetype adjacent = lines ? writeAdjacentLines(buffer, count) : 0;
    // Every piece lies in one text, which goes on at least to the end of the last piece: a
    // piece that starts eight units before that is copied in eight steps.
    const QStringView last = buffer.textAt(buffer.size() - 1);
    const char16_t* const readable = last.utf16() + last.size();
    const bool shortCopies = m_format != OutputFormat::Json;
    char* at = m_out.reserve(0);
    for (qsizetype i = adjacent; i < count; ++i) {
        const QStringView text = buffer.textAt(i);
        const std::size_t most = std::size_t(std::min(text.size(), kShortText)) + 10;
        if (std::size_t(m_out.limit() - at) < most) {
            m_out.commit(at);
            at = m_out.reserve(most);
        }
        char* const start = at;
        if (m_written > 0 && !lines)
            *at++ = ',';
        char* end = nullptr;
        if (shortCopies && text.size() <= 8 && readable - text.utf16() >= 8) {
            end = putShortAscii(at, text);
            if (end && !standsAsCopied(std::string_view(at, end)))
                end = nullptr;
        } else {
            end = putText(at, text);
        }
        if (!end) {
            m_out.commit(start);
            write(exactText(text));
            at = m_out.reserve(0);
            continue;
        }
        at = end;
        if (lines)
            *at++ = '\n';
        ++m_written;
    }
    m_out.commit(at);
}

void ValueWriter::writeEntry(std::string_view utf8)
{
    if (m_format == OutputFormat::Lines && utf8.size() < Output::kCapacity / 2) {
        writeValue(utf8.size(), [utf8](char* at) {
            std::memcpy(at, utf8.data(), utf8.size());
            return at + utf8.size();
        });
        return;
    }
    if (m_format == OutputFormat::Lines) {
        write(utf8);
        return;
    }
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    write(m_format == OutputFormat::Csv ? csvField(text) : jsonString(text));
}

void ValueWriter::writeInteger(std::int64_t value)
{
    writeValue(kNumberTextSize, [value](char* at) { return putInteger(at, value); });
}

void ValueWriter::writeShortest(double value)
{
    if (!m_shortestTexts)
        m_shortestTexts = std::make_unique<std::array<ShortestText, 4096>>();
    // Two places for each hash; a new text takes the first, the one there moves to the second.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    ShortestText* const pair = m_shortestTexts->data() + ((bits * 0x9E3779B97F4A7C15u) >> 53) * 2;
    const auto holds = [bits](const ShortestText& t) { return t.size != 0 && t.bits == bits; };
    const ShortestText* found = holds(pair[0]) ? &pair[0] : holds(pair[1]) ? &pair[1] : nullptr;
    if (!found) {
        pair[1] = pair[0];
        pair[0].bits = bits;
        pair[0].size = std::uint8_t(putShortest(pair[0].text, value) - pair[0].text);
        found = &pair[0];
    }
    const ShortestText& known = *found;
    static_assert(sizeof known.text >= kNumberTextSize);
    // The whole array is copied, which is quicker than its own size.
    writeValue(sizeof known.text, [&known](char* at) {
        std::memcpy(at, known.text, sizeof known.text);
        return at + known.size;
    });
}

void ValueWriter::writeWhole(double value)
{
    writeValue(kNumberTextSize, [value](char* at) { return putWhole(at, value); });
}

void ValueWriter::writeBytes(const char* data, std::size_t size)
{
    m_out.write(std::string_view(data, size));
    m_written += static_cast<long long>(size);
}

void ValueWriter::finish()
{
    if (m_started && !m_finished) {
        m_finished = true;
        if (m_format == OutputFormat::Json)
            m_out.write("]\n");
        else if (m_format == OutputFormat::Csv && m_written > 0)
            m_out.write('\n');
    }
    m_out.flushOrThrow();
}

} // namespace quenlar::draw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/ValueWriter.h"

namespace quenlar::draw {

ValueWriter::ValueWriter(std::FILE* out, OutputFormat format)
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
        std::fputc('[', m_out);
}

void ValueWriter::write(std::string_view value)
{
    if (m_written > 0 && m_format != OutputFormat::Lines)
        std::fputc(',', m_out);
    std::fwrite(value.data(), 1, value.size(), m_out);
    if (m_format == OutputFormat::Lines)
        std::fputc('\n', m_out);
    ++m_written;
}

void ValueWriter::writeBytes(const char* data, std::size_t size)
{
    std::fwrite(data, 1, size, m_out);
    m_written += static_cast<long long>(size);
}

void ValueWriter::flush()
{
    std::fflush(m_out);
}

void ValueWriter::finish()
{
    if (!m_started || m_finished)
        return;
    m_finished = true;
    if (m_format == OutputFormat::Json)
        std::fputs("]\n", m_out);
    else if (m_format == OutputFormat::Csv && m_written > 0)
        std::fputc('\n', m_out);
    flush();
}

} // namespace quenlar::draw

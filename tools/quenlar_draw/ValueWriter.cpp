// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/ValueWriter.h"

namespace quenlar::draw {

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

void ValueWriter::write(std::string_view value)
{
    if (m_written > 0 && m_format != OutputFormat::Lines)
        m_out.write(',');
    m_out.write(value);
    if (m_format == OutputFormat::Lines)
        m_out.write('\n');
    ++m_written;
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

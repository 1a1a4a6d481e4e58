// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdio>
#include <unistd.h>

namespace quenlar::test {

// Sends the process's standard error to a temporary file while it lives.
class CapturedStderr final {
public:
    CapturedStderr()
        : m_file(std::tmpfile())
    {
        // Flushing first sends anything still buffered to the original stderr rather than into the
        // capture file.
        std::fflush(stderr);
        // The saved duplicate lets the destructor put the original stderr back; if tmpfile failed,
        // stderr is never redirected.
        m_saved = ::dup(STDERR_FILENO);
        if (m_file)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~CapturedStderr()
    {
        // Flushing before the restore makes buffered output land in the capture file.
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        if (m_file)
            std::fclose(m_file);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Everything written so far.
    QString text() const
    {
        std::fflush(stderr);
        if (!m_file)
            return {};
        QByteArray bytes;
        char chunk[4096];
        ::off_t at = 0;
        // pread reads from offset 0 without moving the shared file position, so later stderr
        // writes still append at the end.
        for (::ssize_t n; (n = ::pread(::fileno(m_file), chunk, sizeof chunk, at)) > 0; at += n)
            bytes.append(chunk, n);
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

} // namespace quenlar::test

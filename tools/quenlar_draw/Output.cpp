// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quenlar::draw {

Output::Output(std::FILE* file, QString name)
    : m_file(file)
    , m_name(std::move(name))
    , m_data(std::make_unique_for_overwrite<char[]>(kCapacity))
{
}

void Output::writeLong(std::string_view text)
{
    while (!text.empty()) {
        // Each piece fits the room left, and a piece that fills the buffer flushes it, so the next
        // piece has full room. For example, with m_size 65000 and 70000 bytes: 536 bytes fill and
        // flush the buffer, then 65536 bytes, then 3928.
        const std::size_t piece = std::min(text.size(), kCapacity - m_size);
        write(text.substr(0, piece));
        text.remove_prefix(piece);
    }
}

bool Output::flush() noexcept
{
    // After a failure nothing more is written, and the first failure kept stands.
    if (m_failure)
        return false;
    // errno is cleared so that a failure which sets no code reads "the write failed" rather than a
    // stale reason.
    errno = 0;
    const std::size_t size = m_size;
    const bool written = size == 0 || std::fwrite(m_data.get(), 1, size, m_file) == size;
    // fflush also reports what an earlier write left in the file's own buffer.
    const bool ok = written && std::fflush(m_file) == 0 && !std::ferror(m_file);
    const int error = errno;
    // The buffer is emptied even on failure, so later reserve and write calls find room before
    // throwIfFailed throws.
    m_size = 0;
    if (ok)
        return true;
    // Building the message can throw, but flush is noexcept, so a failure without a message is
    // kept instead.
    try {
        const QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                          : QStringLiteral("the write failed");
        m_failure = OutputFailed{QStringLiteral("cannot write to %1: %2").arg(m_name, reason),
                                 error == EPIPE};
    } catch (...) {
        m_failure = OutputFailed{};
    }
    return false;
}

void Output::flushOrThrow()
{
    flush();
    throwIfFailed();
}

void reserveStandardDescriptors()
{
    const int modes[] = {O_RDONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd <= 2; ++fd) {
        // A descriptor is skipped when it is open, or when fcntl failed for a reason other than
        // EBADF.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free number, which is this one.
        const int opened = ::open("/dev/null", modes[fd]);
        // If open did not land on this number, the extra descriptor is closed rather than leaked.
        if (opened != fd && opened >= 0)
            ::close(opened);
    }
}

} // namespace quenlar::draw

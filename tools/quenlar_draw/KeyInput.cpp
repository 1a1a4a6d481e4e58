// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/KeyInput.h"

#include "random_source/Error.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace quenlar::draw {

namespace {

// Set only by the handler. Each SilentTerminal clears it, so a Ctrl+C from an earlier prompt does
// not end this one.
volatile std::sig_atomic_t typingInterrupted = 0;

extern "C" void onInterruptWhileTyping(int)
{
    typingInterrupted = 1;
}

// Echo off for as long as it lives, and Ctrl+C ends the read instead of the process, so that
// the terminal is never left without echo.
class SilentTerminal {
public:
    // The handler is installed even when fd is no terminal, in which case echo is left alone. The
    // destructor restores the previous handler either way.
    explicit SilentTerminal(int fd)
        : m_fd(fd)
    {
        typingInterrupted = 0;
        struct sigaction interrupt {};
        interrupt.sa_handler = onInterruptWhileTyping;
        sigemptyset(&interrupt.sa_mask);
        interrupt.sa_flags = 0; // no SA_RESTART: the read returns on Ctrl+C
        ::sigaction(SIGINT, &interrupt, &m_previousInterrupt);
        if (::tcgetattr(m_fd, &m_previous) != 0)
            return;
        termios silent = m_previous;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // With ECHONL, the Enter that ends the key still moves the cursor to a new line. ICANON
        // keeps the read line by line.
        silent.c_lflag |= ECHONL | ICANON;
        // TCSAFLUSH discards anything typed before the prompt appeared. Echo is restored only when
        // this call succeeded.
        m_silenced = ::tcsetattr(m_fd, TCSAFLUSH, &silent) == 0;
    }
    ~SilentTerminal()
    {
        if (m_silenced)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_previous);
        ::sigaction(SIGINT, &m_previousInterrupt, nullptr);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

private:
    int m_fd;
    termios m_previous{};
    struct sigaction m_previousInterrupt {};
    bool m_silenced = false;
};

[[noreturn]] void readFailed(int error)
{
    throw Error(ErrorKind::InvalidArgument,
                QStringLiteral("the key could not be read from standard input: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(error))));
}

[[noreturn]] void tooLong()
{
    throw Error(
        ErrorKind::InvalidArgument,
        QStringLiteral("the key on standard input is longer than %1 bytes").arg(kLongestKey));
}

// A secret's bytes are overwritten before their memory is given back.
struct WipedBytes {
    std::string bytes;
    ~WipedBytes()
    {
        // The bytes are written through a volatile pointer so the compiler cannot drop the zeroing
        // as a dead store.
        volatile char* p = bytes.data();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            p[i] = 0;
    }
};

} // namespace

std::optional<QString> readKey(std::FILE* in, std::FILE* prompt, const QString& name)
{
    const int fd = ::fileno(in);
    WipedBytes key;
    key.bytes.reserve(256);
    // On a terminal the key is read one byte at a time and ends at newline or end of input. The
    // length is checked before each byte is added, so more than kLongestKey bytes are never kept.
    if (::isatty(fd) == 1) {
        const SilentTerminal silent(fd);
        std::fprintf(prompt, "Key for %s (not shown): ", name.toLocal8Bit().constData());
        std::fflush(prompt);
        for (;;) {
            char c = 0;
            const ssize_t got = ::read(fd, &c, 1);
            // EINTR with the flag set means Ctrl+C, and readKey returns nullopt. Any other
            // interrupted read is simply retried.
            if (got < 0 && errno == EINTR) {
                if (typingInterrupted) {
                    std::fputc('\n', prompt);
                    return std::nullopt;
                }
                continue;
            }
            if (got < 0)
                readFailed(errno);
            if (got == 0 || c == '\n')
                break;
            if (key.bytes.size() >= kLongestKey)
                tooLong();
            key.bytes.push_back(c);
        }
    } else {
        char chunk[4096];
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
            key.bytes.append(chunk, got);
            if (key.bytes.size() > kLongestKey + 2)
                tooLong();
            if (got < sizeof chunk) {
                if (std::ferror(in))
                    readFailed(errno);
                break;
            }
        }
        // The last chunk may still hold key bytes, so it is cleared before leaving scope.
        volatile char* p = chunk;
        for (std::size_t i = 0; i < sizeof chunk; ++i)
            p[i] = 0;
    }
    // One trailing "\n" is removed, then one "\r", so "abc\r\n" becomes "abc". The length is
    // checked again on what is left.
    std::string_view text = key.bytes;
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.size() > kLongestKey)
        tooLong();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace quenlar::draw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

// The child is spawned with this process's environment.
extern char** environ;

namespace quenlar::test {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           StandardOutput output)
{
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the child; only the copies placed on descriptors 1
    // and 2 by the file actions survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (output) {
    case StandardOutput::Pipe:
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        break;
    case StandardOutput::Full:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case StandardOutput::Closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    // The read end is closed before the spawn, so the child's writes to standard output find a
    // pipe with no reader; m_out stays -1.
    case StandardOutput::BrokenPipe:
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        ::close(out[0]);
        out[0] = -1;
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // argv[0] is the program path itself; the char pointers point into these strings, which
    // outlive the posix_spawn call.
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const int failed =
        ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps only the read ends; with its write ends closed, each pipe reaches end of
    // file once the child's copies are closed.
    m_out = out[0];
    m_err = err[0];
    if (failed != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
        ::close(m_err);
}

bool ChildProcess::readSome(std::chrono::milliseconds wait)
{
    // poll ignores entries with a negative descriptor, so a pipe already at its end drops out.
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (m_out < 0 && m_err < 0)
        return false;
    // A timeout or a failed poll reads nothing and still reports that more may come.
    if (::poll(fds, 2, int(wait.count())) <= 0)
        return true;
    for (int i = 0; i < 2; ++i) {
        // Hang-up and error are read too, so the read returns 0 or -1 and the pipe is closed
        // below.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[65536];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        int& fd = i == 0 ? m_out : m_err;
        if (got <= 0) {
            ::close(fd);
            fd = -1;
        } else {
            (i == 0 ? m_result.out : m_result.err).append(buffer, std::size_t(got));
        }
    }
    return m_out >= 0 || m_err >= 0;
}

bool ChildProcess::waitForOutput(const std::function<bool(const std::string&)>& test,
                                 std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The test runs before each read, so output that already satisfies it returns at once; reads
    // go in 20 ms slices.
    while (!test(m_result.out)) {
        if (Clock::now() >= deadline || !readSome(std::chrono::milliseconds(20)))
            return test(m_result.out);
    }
    return true;
}

void ChildProcess::signal(int number)
{
    if (m_pid > 0)
        ::kill(m_pid, number);
}

ProcessResult ChildProcess::finish(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Drains both pipes until they end or the deadline passes, and only then reaps the child.
    while (Clock::now() < deadline && readSome(std::chrono::milliseconds(20))) {
    }
    while (m_pid > 0) {
        int status = 0;
        // WNOHANG lets the loop poll every 10 ms until the deadline.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_result.exited = WIFEXITED(status);
            m_result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        // A child still running at the deadline is killed and reaped; exited stays false,
        // exitStatus -1 and signal 0.
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            break;
        }
        ::usleep(10'000);
    }
    return m_result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout, StandardOutput output)
{
    ChildProcess child(program, arguments, output);
    return child.finish(timeout);
}

} // namespace quenlar::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quenlar::test {

// How a child process ended and what it wrote.
struct ProcessResult {
    bool exited = false; // false: killed by a signal, or still running at the time limit
    int exitStatus = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Where a child's standard output goes.
enum class StandardOutput {
    Pipe,       // read by the test
    Full,       // /dev/full: every write fails with "No space left on device"
    Closed,     // no descriptor at all
    BrokenPipe, // a pipe whose reader has already gone
};

// A program run as a child with its standard output and error on pipes, both read as they
// fill so that a large output never blocks it. Killed when it outlives the object.
class ChildProcess final {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 StandardOutput output = StandardOutput::Pipe);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until the output so far satisfies the test; false at end of output or timeout.
    bool waitForOutput(const std::function<bool(const std::string& out)>& test,
                       std::chrono::milliseconds timeout);
    void signal(int number);
    // Reads to the end and waits for the exit; a child still running after the timeout is
    // killed and reported as not exited.
    ProcessResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    // Reads what is there within the wait; false when both pipes are at their end.
    bool readSome(std::chrono::milliseconds wait);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    ProcessResult m_result;
};

// Runs the program to its end.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         StandardOutput output = StandardOutput::Pipe);

} // namespace quenlar::test

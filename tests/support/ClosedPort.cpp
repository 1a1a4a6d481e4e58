// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ClosedPort.h"

#include "tests/support/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

namespace quenlar::test {

int closedLoopbackPort()
{
    const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!socket.valid() ||
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no loopback port could be reserved");
    }
    // Bound but never listening, and closed on return: connecting to it is refused.
    return ntohs(address.sin_port);
}

} // namespace quenlar::test

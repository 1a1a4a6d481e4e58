// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTemporaryDir>

#include <string>

namespace quenlar::test {

// A throw-away key and self-signed certificate for 127.0.0.1, written as PEM files into a
// temporary folder that goes away with the object. No client trusts it. Made in-process
// with OpenSSL: a child process would confuse ThreadSanitizer.
class SelfSignedCertificate final {
public:
    // Throws std::runtime_error when OpenSSL fails.
    SelfSignedCertificate();

    // PEM files, for httplib::SSLServer.
    std::string certificatePath() const;
    std::string keyPath() const;

private:
    QTemporaryDir m_dir;
};

} // namespace quenlar::test

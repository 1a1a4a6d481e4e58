// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace quenlar {

// libcurl's caches shared by the request objects of one program: kept connections, name
// lookups and TLS sessions, so that the next batch from a service goes over the connection
// the last one used. Transfers on several threads may use it at once; it locks each cache
// while libcurl works on it.
class CurlShare final {
public:
    CurlShare();
    ~CurlShare();
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    // For CURLOPT_SHARE; null when libcurl could not make one (transfers then share nothing).
    CURLSH* handle() const { return m_share; }

private:
    static void lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
    static void unlock(CURL* easy, curl_lock_data data, void* self);

    // One lock for each kind of data, as libcurl asks.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
    CURLSH* m_share = nullptr;
};

} // namespace quenlar

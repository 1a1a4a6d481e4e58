// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <vector>

namespace quenlar {

// A multi handle with one easy handle, for one transfer at a time.
struct CurlHandles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

// libcurl's caches shared by the request objects of one program: kept connections, name
// lookups and TLS sessions, so that the next batch from a service goes over the connection
// the last one used. Transfers on several threads may use it at once; it locks each cache
// while libcurl works on it.
//
// It also keeps the handles of finished transfers for the next ones: a new multi handle
// costs a socket pair and several system calls, a good part of a batch on a fast
// connection.
class CurlShare final {
public:
    CurlShare();
    ~CurlShare();
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    // For CURLOPT_SHARE; null when libcurl could not make one (transfers then share nothing).
    CURLSH* handle() const { return m_share; }

    // Handles kept from an earlier transfer, their options back at libcurl's defaults, else
    // new ones; a member is null when libcurl could not make it.
    CurlHandles takeHandles();
    // Handles of a finished transfer, the easy one detached from the multi one. A few are
    // kept; the rest are cleaned up.
    void giveBack(CurlHandles handles);

    // Cleans up handles that are not kept.
    static void cleanUp(CurlHandles handles);

private:
    static void lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
    static void unlock(CURL* easy, curl_lock_data data, void* self);

    // One lock for each kind of data, as libcurl asks.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
    CURLSH* m_share = nullptr;

    std::mutex m_keptMutex;
    std::vector<CurlHandles> m_kept;
};

} // namespace quenlar

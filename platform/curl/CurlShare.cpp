// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/curl/CurlShare.h"

namespace quenlar {

namespace {

// The random source has one transfer out at a time; an abandoned one may still be finishing
// beside the next.
constexpr std::size_t kKeptHandles = 4;

} // namespace

CurlShare::CurlShare()
    : m_share(curl_share_init())
{
    if (m_share == nullptr) {
        return;
    }
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlShare::~CurlShare()
{
    // Every transfer holds the share while its handles live, so none is using it now. The
    // easy handles go first: libcurl refuses to clean up a share still in use.
    for (const CurlHandles& handles : m_kept) {
        cleanUp(handles);
    }
    if (m_share != nullptr) {
        curl_share_cleanup(m_share); // the kept connections close here
    }
}

CurlHandles CurlShare::takeHandles()
{
    {
        std::lock_guard lock(m_keptMutex);
        if (!m_kept.empty()) {
            const CurlHandles handles = m_kept.back();
            m_kept.pop_back();
            return handles;
        }
    }
    return CurlHandles{curl_multi_init(), curl_easy_init()};
}

void CurlShare::giveBack(CurlHandles handles)
{
    if (handles.multi == nullptr || handles.easy == nullptr) {
        cleanUp(handles);
        return;
    }
    // Nothing of this transfer reaches the next: its headers, body, method and the buffers
    // its options point to are gone. Kept connections and the share stay.
    curl_easy_reset(handles.easy);
    {
        std::lock_guard lock(m_keptMutex);
        if (m_kept.size() < kKeptHandles) {
            m_kept.push_back(handles);
            return;
        }
    }
    cleanUp(handles);
}

void CurlShare::cleanUp(CurlHandles handles)
{
    if (handles.easy != nullptr) {
        curl_easy_cleanup(handles.easy);
    }
    if (handles.multi != nullptr) {
        curl_multi_cleanup(handles.multi);
    }
}

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
{
    static_cast<CurlShare*>(self)->m_locks[static_cast<std::size_t>(data)].lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* self)
{
    static_cast<CurlShare*>(self)->m_locks[static_cast<std::size_t>(data)].unlock();
}

} // namespace quenlar

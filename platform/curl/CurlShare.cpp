// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/curl/CurlShare.h"

namespace quenlar {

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
    // Every transfer holds the share while its handle lives, so none is using it now; the
    // kept connections close here.
    if (m_share != nullptr) {
        curl_share_cleanup(m_share);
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

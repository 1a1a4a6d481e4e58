// SPDX-License-Identifier: GPL-3.0-or-later
// Reading replies into the buffer, through the staged reading of ReplyReading.
#include "random_source/clsTrueRnd.h"

#include "random_source/HexText.h"
#include "random_source/ReplyReading.h"

namespace quenlar {

QString clsTrueRnd::HexDecode(const QString& text)
{
    return hexDecode(text);
}

void clsTrueRnd::ApplyReplacements(QString& text, const QString& rules)
{
    applyReplacements(text, rules);
}

void clsTrueRnd::TakeReply()
{
    const ServiceInfo& record = currentRecord();
    if (record.Method == ReadMethod::Bytes) {
        vBuffer = RawBuffer(oHttp->responseBody());
        nBufferPos = 0;
    } else {
        ReadResponse(oHttp->responseText());
    }
    if (m_batchObserver)
        m_batchObserver(vBuffer);
    oHttp = newRequest();
}

RawBuffer clsTrueRnd::replyValues(const HttpRequest& request, const ServiceInfo& record) const
{
    if (record.Method == ReadMethod::Bytes)
        return RawBuffer(request.responseBody());
    try {
        return RawBuffer(readTextReply(record, request.responseText(), m_readNumber));
    } catch (const Error& e) {
        throw Error(e.kind(), QStringLiteral("service \"%1\": %2").arg(record.Name, e.message()));
    }
}

void clsTrueRnd::ReadResponse(const QString& text)
{
    const ServiceInfo& record = currentRecord();
    try {
        vBuffer = RawBuffer(readTextReply(record, text, m_readNumber));
    } catch (const Error& e) {
        // A reply that cannot be read is the service's doing: say which.
        throw Error(e.kind(), QStringLiteral("service \"%1\": %2").arg(record.Name, e.message()));
    }
    nBufferPos = 0;
}

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/CatalogueReader.h"
#include "random_source/clsTrueRnd.h"

#include <QDomElement>

namespace quenlar {

// The tests' view of the random source's internal members.
struct clsTrueRndProbe {
    // Each accessor passes an internal member of clsTrueRnd through by reference. The non-const
    // ones let a test overwrite the buffer position, the waiting flag and the request object in
    // place.
    static const std::vector<ServiceInfo>& Services(const clsTrueRnd& r) { return r.Services; }
    static std::int32_t nServices(const clsTrueRnd& r) { return r.nServices; }
    static const RawBuffer& vBuffer(const clsTrueRnd& r) { return r.vBuffer; }
    static std::int32_t& nBufferPos(clsTrueRnd& r) { return r.nBufferPos; }
    static bool& bWaiting(clsTrueRnd& r) { return r.bWaiting; }
    static std::shared_ptr<HttpRequest>& oHttp(clsTrueRnd& r) { return r.oHttp; }
    // Replaces the catalogue, as if these services had been loaded.
    static void setServices(clsTrueRnd& r, std::vector<ServiceInfo> services)
    {
        // The count is taken before the move, because a moved-from vector's size cannot be relied
        // on. This keeps nServices and Services in step.
        r.nServices = std::int32_t(services.size());
        r.Services = std::move(services);
    }
    static QString HexDecode(const QString& text) { return clsTrueRnd::HexDecode(text); }
    static void ApplyReplacements(QString& text, const QString& rules)
    {
        clsTrueRnd::ApplyReplacements(text, rules);
    }
    // Runs the source's reply handling directly, on whatever oHttp currently holds.
    static void TakeReply(clsTrueRnd& r) { r.TakeReply(); }
    static QDomElement FirstElement(const QDomNode& parent, const QString& tag)
    {
        return quenlar::FirstElement(parent, tag);
    }
};

} // namespace quenlar

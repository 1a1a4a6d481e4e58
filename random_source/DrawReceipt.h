// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/DrawShape.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quenlar {

class EntryList;

// A request of a draw, as the catalogue writes it: its keys never filled in.
struct ReceiptRequest {
    QString method;  // "get" or "post", as the catalogue writes it
    QString address; // a GET's with its data
    QString body;    // a POST's data

    friend bool operator==(const ReceiptRequest&, const ReceiptRequest&) = default;
};

// The record of a fair draw that anyone can check: the values the service gave, in the order
// used, and what they drew. Written as one JSON object.
struct DrawReceipt {
    QString method = QString::fromLatin1(FairDraw::kMethod);
    int version = FairDraw::kVersion;
    DrawShape shape;
    QString inputSha256; // of a list, as EntryList::sha256 writes it
    QString serviceName;
    std::int64_t valueMin = 0;
    std::int64_t valueMax = 0;
    std::vector<ReceiptRequest> requests;
    std::vector<std::int64_t> values;
    double bits = 0;
    double entropy = 0;
    // As printed: the entries, strings, or numbers in decimal.
    std::vector<QString> results;
    QString time; // ISO 8601 with its offset from UTC

    QByteArray toJson() const;
    // Raises InvalidArgument naming the first field that is missing or of the wrong kind.
    static DrawReceipt fromJson(const QByteArray& json);
};

// The first way in which the receipt does not hold, as a sentence: its method, the list (which
// a receipt of a list needs), a value, the bits or entropy it names, or a result that its values
// do not give. Nothing when its values give its results.
std::optional<QString> receiptDifference(const DrawReceipt& receipt, const EntryList* list);

// The results of the draw from the values, as printed; what the values leave undrawn is missing.
// Raises InvalidArgument for a value outside the limits.
std::vector<QString> drawnResults(const DrawShape& shape, const std::vector<std::int64_t>& values,
                                  std::int64_t valueMin, std::int64_t valueMax,
                                  const EntryList* list, std::uint64_t* valuesUsed = nullptr);

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace quenlar {

// No order between Min and Max is enforced: the catalogue's values are taken as written.
struct LimitRange {
    std::int32_t Min = 0;
    std::int32_t Max = 0;

    friend bool operator==(const LimitRange&, const LimitRange&) = default;
};

// A header a service's requests carry; the value may hold placeholders.
struct RequestHeader {
    QString Name;
    QString Value;

    friend bool operator==(const RequestHeader&, const RequestHeader&) = default;
};

// How a reply is read; the catalogue writes it as an integer. Any other value reads a text
// reply whole, as the reader always has.
enum class ReadMethod : std::int32_t {
    Markers = 0,   // the values lie between a begin and an end marker
    Positions = 1, // between two character positions
    Bytes = 2,     // the reply's bytes are the values
};

// One catalogue entry.
struct ServiceInfo {
    QString Name;
    QString Description;
    QString RequestType;
    QString URL;
    bool Async = false;
    QString Data;
    QString BeginMark;
    QString EndMark;
    QString Delimiter; // hex-coded
    QString Replace;   // hex-coded rules
    ReadMethod Method = ReadMethod::Markers;
    bool Trim = false;
    LimitRange Amount;
    LimitRange Number;
    std::vector<RequestHeader> Headers; // sent in this order
    std::int32_t Interval = 0;          // least milliseconds from one request to the next
    std::int32_t Timeout = 0;           // most seconds a request may take; 0: not given

    friend bool operator==(const ServiceInfo&, const ServiceInfo&) = default;
};

} // namespace quenlar

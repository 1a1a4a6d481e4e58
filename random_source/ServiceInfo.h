// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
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

// How a mix makes one batch of its sources' batches.
enum class MixMode {
    All,   // every source answers, and the values are summed modulo the value range
    First, // the first source in order that answers gives the batch
};

// One source of a mix: a service of the catalogue, or the machine's own generator.
struct MixSource {
    bool System = false;
    QString Name;           // the service's name; empty for the machine's generator
    std::int32_t Index = 0; // the service's entry in the catalogue; 0 for the generator

    friend bool operator==(const MixSource&, const MixSource&) = default;
};

// What makes a catalogue entry a mix: its sources stand where a service's request is.
struct MixInfo {
    MixMode Mode = MixMode::All;
    std::vector<MixSource> Sources;

    friend bool operator==(const MixInfo&, const MixInfo&) = default;
};

// What a service tells in a reply beside its values.
enum class SignalKind {
    Error, // the reply is a refusal, in the service's own words
    Wait,  // how long to wait before the next request
    Left,  // what the service still allows
};

// One signal of a service: read from the reply body after the first Begin (after Marker, for
// an error) up to the next End, or from the response header Header.
struct ReplySignal {
    SignalKind Kind = SignalKind::Error;
    QString Marker; // an error's: present in the reply when the reply is a refusal
    QString Begin;
    QString End;    // empty: a number as far as it reads as one; an error's words to the end
    QString Header; // empty: read from the body
    QString Unit;   // a wait's "ms" or "s"; "bits", "values" or "requests" for what is left

    friend bool operator==(const ReplySignal&, const ReplySignal&) = default;
};

// One catalogue entry: a service, or a mix of services (then Mix is set, and Name,
// Description, Amount and Number are all it has of a service).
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
    std::vector<ReplySignal> Signals;   // in the catalogue's order
    std::optional<MixInfo> Mix;

    friend bool operator==(const ServiceInfo&, const ServiceInfo&) = default;
};

} // namespace quenlar

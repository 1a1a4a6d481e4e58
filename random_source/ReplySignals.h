// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/HttpRequest.h"
#include "random_source/PaceStore.h"
#include "random_source/ServiceInfo.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace quenlar {

// The text a signal reads from a reply: from the header it names, or from the body after the
// first occurrence of its begin marker (after its marker, for an error) up to its end marker,
// or as far as a number reads when it has none. Nothing when the reply does not carry it.
std::optional<QString> signalText(const ReplySignal& signal, const HttpRequest& reply);

// The number a signal read; nothing when the reply does not carry it or it is no number.
std::optional<double> signalNumber(const ReplySignal& signal, const HttpRequest& reply);

// The service's own words when the reply is a refusal, that is when it holds the marker of an
// error signal; unescaped when the reply is JSON. Nothing when the reply is no refusal.
std::optional<QString> refusalWords(const std::vector<ReplySignal>& signalList,
                                    const HttpRequest& reply);

// What the reply's left signals tell the service still allows, each told at the moment `at`
// (UTC milliseconds); empty when none of them is in the reply.
std::vector<Allowance> toldAllowances(const std::vector<ReplySignal>& signalList,
                                      const HttpRequest& reply, qint64 at);

// The longest wait before the next request that the reply's wait signals ask for, at most a
// day; nothing when none of them tells a wait.
std::optional<std::chrono::milliseconds> askedWait(const std::vector<ReplySignal>& signalList,
                                                   const HttpRequest& reply);

} // namespace quenlar

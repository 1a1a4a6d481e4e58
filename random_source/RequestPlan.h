// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/HttpRequest.h"
#include "random_source/EnvironmentSecrets.h"
#include "random_source/ServiceInfo.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace quenlar {

// The request for one batch of a service, built before anything is sent: the batch size and
// the value limits filled in, the environment's values not yet, so that it can be shown.
struct RequestPlan {
    enum class Verb { Get, Post, Unknown };

    Verb verb = Verb::Unknown;
    QString method; // the request type as the catalogue writes it
    std::int32_t batch = 0;
    QString url;
    QString data;
    std::vector<RequestHeader> headers;
    std::int32_t timeout = 0; // seconds; 0: the request object's own limit

    // GET: the address, "?" and the data; POST: the address, with the data as body.
    QString address() const { return verb == Verb::Get ? url + u'?' + data : url; }
    QString body() const { return verb == Verb::Get ? QString() : data; }

    bool operator==(const RequestPlan&) const = default;
};

// The value fitted into the range, Min first: reversed limits give Min.
std::int32_t ClampToRange(std::int32_t value, LimitRange range);

// A name between percent signs in a template and the number it stands for.
struct Placeholder {
    QString key;
    std::int32_t value;
};

// Every %key% of the list replaced by its number, in the list's order, letters in any case.
QString FillPlaceholders(QString text, const std::vector<Placeholder>& list);

// The request for a batch of bufferLength values, fitted into the service's batch limits.
RequestPlan planRequest(const ServiceInfo& service, std::int32_t bufferLength);

// The plan with every %env:NAME% filled in (the data, the address, then the headers) from the
// environment, else from the store, and the values used added to secrets; raises what
// fillEnvironment raises.
RequestPlan withEnvironment(RequestPlan plan, const QString& serviceName,
                            std::vector<Secret>& secrets, SecretStore* store = nullptr);

// What the environment filled into the plan, text by text, for masking it again.
std::vector<FilledText> filledTexts(const RequestPlan& planned, const RequestPlan& filled);

// Raises InvalidArgument, naming the service, for a request type that is neither get nor
// post, and for an address (a GET's with its data) or a header value that holds a line break
// or a NUL character.
void requireSendable(const RequestPlan& plan, const QString& serviceName);

// Opens and sets the headers and the time limit of the plan on the request object; the body
// goes with its send.
void openPlanned(HttpRequest& request, const RequestPlan& plan, bool async);
// Opens, sets the headers and the time limit and sends the plan on the request object.
void sendPlanned(HttpRequest& request, const RequestPlan& plan, bool async);

} // namespace quenlar

// SPDX-License-Identifier: GPL-3.0-or-later
// A module of another build, under the entries of the transport and the keyring: it answers with
// a tag of its own and touches nothing it was given, as every build's modules do when the tags
// differ.
#include <QtGlobal>

namespace {

const char* const kForeignTag = "quenlar 0.0.1, an interface of another build";

} // namespace

extern "C" Q_DECL_EXPORT const char* quenlar_curl_requests(const char*, const void*, void*)
{
    return kForeignTag;
}

extern "C" Q_DECL_EXPORT const char* quenlar_keyring_store(const char*, void*)
{
    return kForeignTag;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/KeyOverview.h"

#include "random_source/clsTrueRnd.h"
#include "random_source/EnvironmentSecrets.h"
#include "test_window/SessionKeys.h"

#include <algorithm>

namespace quenlar {

// Works in two passes. The first collects each distinct key name over services 1 to ServiceCount,
// in the order they first appear. The second asks lookUpKey once for each name. For example, if
// services 1 and 2 both send NAME, the result is one entry whose services list holds both names
// and whose hint comes from the first of them that is not a mix.
KeyOverview keyOverview(const clsTrueRnd& oRnd, SessionKeys& keys)
{
    KeyOverview overview;
    for (std::int32_t i = 1; i <= oRnd.ServiceCount(); ++i) {
        for (const QString& name : oRnd.keyNames(i)) {
            // A linear search by name: a name already seen merges into its existing entry, which
            // keeps the first-seen order.
            auto entry = std::find_if(overview.keys.begin(), overview.keys.end(),
                                      [&](const KeyEntry& e) { return e.name == name; });
            if (entry == overview.keys.end()) {
                // A new entry starts as Missing with no note, services or hint; those are filled
                // below and in the second pass.
                overview.keys.push_back({name, KeySource::Missing, {}, {}, {}});
                // Points at the entry just pushed. The iterator returned by find_if is not used
                // after push_back.
                entry = overview.keys.end() - 1;
            }
            entry->services << oRnd.ServiceName(i);
            // A mix's description is about the mix; its sources' say where their keys come from.
            if (entry->hint.isEmpty() && !oRnd.ServiceRecord(i)->Mix)
                entry->hint = oRnd.ServiceDescription(i);
        }
    }
    for (KeyEntry& entry : overview.keys) {
        // Asked as a request asks: the environment, this run, then the keyring.
        const KeyLookup lookup = lookUpKey(entry.name, &keys);
        switch (lookup.source) {
        case KeyLookup::Source::Environment:
            entry.source = KeySource::Environment;
            break;
        case KeyLookup::Source::Store:
            // The lookup reports both sources as Store, so they are told apart by whether
            // SessionKeys holds the key for this run only.
            entry.source = keys.kept(entry.name) ? KeySource::ThisRun : KeySource::Keyring;
            break;
        case KeyLookup::Source::Missing:
            // The entry keeps its default Missing source and gets no note.
            break;
        case KeyLookup::Source::StoreUnavailable:
            // Marks the whole overview as having no keyring; if several lookups report a problem,
            // the last one is kept. The entry itself stays Missing.
            overview.keyringAvailable = false;
            overview.keyringProblem = lookup.problem;
            entry.note = QStringLiteral("no keyring is available: %1").arg(lookup.problem);
            break;
        case KeyLookup::Source::StoreFailed:
            // A failed lookup is noted on this entry only. keyringAvailable stays true, because
            // the keyring did not say it is absent.
            entry.note = QStringLiteral("the keyring could not say: %1").arg(lookup.problem);
            break;
        }
    }
    return overview;
}

QString sourceText(KeySource source)
{
    switch (source) {
    case KeySource::Environment:
        return QStringLiteral("Environment");
    case KeySource::Keyring:
        return QStringLiteral("Keyring");
    case KeySource::ThisRun:
        return QStringLiteral("This run only");
    case KeySource::Missing:
        // Missing breaks out to the return below, which also covers any value that is not one of
        // the four named ones.
        break;
    }
    return QStringLiteral("Missing");
}

// Applies the edits in list order. An edit with a change goes to give; an edit without one goes to
// remove. An empty result means every edit was carried out as asked.
QStringList applyKeyEdits(SessionKeys& keys, const std::vector<KeyEdit>& edits)
{
    QStringList sentences;
    for (const KeyEdit& edit : edits) {
        if (edit.change) {
            const SecretResult answer =
                keys.give(edit.name, edit.change->key, edit.change->remember);
            // Any state other than Done means the key could not be stored as asked, and
            // keptForTheRunOnly phrases the reason.
            if (answer.state != SecretResult::State::Done)
                sentences << keptForTheRunOnly(edit.name, answer);
            // A change never falls through to the removal below.
            continue;
        }
        // Gone from this run at once; from the keyring when it lets it go.
        const SecretResult answer = keys.remove(edit.name);
        switch (answer.state) {
        // These states need no sentence: the key was removed, or no store held it.
        case SecretResult::State::Done:
        case SecretResult::State::Missing:
        case SecretResult::State::Unavailable: // no keyring holds it either
            break;
        // Only a locked or failing keyring leaves the key behind, and only these states produce a
        // sentence.
        case SecretResult::State::Locked:
            sentences << QStringLiteral(
                             "The keyring was not unlocked, so it still holds the key %1.")
                             .arg(edit.name);
            break;
        case SecretResult::State::Failed:
            sentences << QStringLiteral("The key %1 could not be removed from the keyring: %2.")
                             .arg(edit.name, answer.problem);
            break;
        }
    }
    return sentences;
}

} // namespace quenlar

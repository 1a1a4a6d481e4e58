// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_window/KeyDialog.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quenlar {

class SessionKeys;
class clsTrueRnd;

// Where the key a service sends comes from now: the environment variable comes first, then a
// key given for this run, then the keyring.
enum class KeySource { Environment, Keyring, ThisRun, Missing };

// One key of the catalogue, by the NAME of its %env:NAME%; never its value.
struct KeyEntry {
    QString name;
    KeySource source = KeySource::Missing;
    QString note;         // why the keyring could not say, when it could not
    QStringList services; // that send it, mixes through their sources included
    QString hint;         // the first of them's description, which says where to get a key
};

struct KeyOverview {
    std::vector<KeyEntry> keys; // in the order the catalogue first sends them
    bool keyringAvailable = true;
    QString keyringProblem; // why there is none, when it said so
};

// Every key the catalogue of oRnd sends and where it comes from; the keyring is asked for each
// key the environment and this run lack.
KeyOverview keyOverview(const clsTrueRnd& oRnd, SessionKeys& keys);

// "Environment", "Keyring", "This run only", "Missing".
QString sourceText(KeySource source);

// What the user asked of one key: a new key, or (nothing) to forget it.
struct KeyEdit {
    QString name;
    std::optional<KeyAnswer> change;
};

// Does what the edits ask, in order: a new key to the keyring or for the run, a key forgotten
// in this run and in the keyring. Returns a sentence for each edit the keyring did not follow;
// a wait for the keyring given up raises WaitAbandoned.
QStringList applyKeyEdits(SessionKeys& keys, const std::vector<KeyEdit>& edits);

} // namespace quenlar

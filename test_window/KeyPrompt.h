// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_window/KeyDialog.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quenlar {

class SessionKeys;
class clsTrueRnd;

// Asks the user for the keys a service needs that neither the environment nor the keyring
// holds, before its request is sent: asked inside the wait, the dialog would be dropped with
// the rest of the user's input. A key to remember goes to the keyring; any other, and one the
// keyring refuses, is kept for the run.
class KeyPrompt final {
public:
    // Given the window and the key wanted, the key typed; nothing when the user cancels.
    using Ask = std::function<std::optional<KeyAnswer>(QWidget* parent, const KeyQuestion&)>;
    // A message for the window's message line, under its source.
    using Tell = std::function<void(const void* source, const QString& message)>;

    // Asks with KeyDialog when ask is empty.
    KeyPrompt(std::shared_ptr<SessionKeys> keys, Ask ask, QWidget& parent, Tell tell);

    // Asks for each key the current service of oRnd needs that is found nowhere; false when the
    // user cancels, and then nothing may be sent. Why nothing was sent is told under oRnd,
    // where a new request clears the random source's old news.
    bool keysReady(const clsTrueRnd& oRnd);

private:
    std::shared_ptr<SessionKeys> m_keys;
    Ask m_ask;
    QWidget& m_parent;
    Tell m_tell;
};

} // namespace quenlar

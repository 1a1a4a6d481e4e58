// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace quenlar::draw {

class DrawSession;

// One mode of quenlar-draw: what it does with the run's options, random source and output. A
// new mode is a new class, made by makeCommand.
class Command {
public:
    virtual ~Command() = default;
    // Runs the mode and returns the exit status; errors are thrown, and what was drawn is
    // written out by the session's finishOutput, also after an error.
    virtual int execute() = 0;
};

// The command of the session's mode.
std::unique_ptr<Command> makeCommand(DrawSession& session);

// Each mode's command.
std::unique_ptr<Command> numbersCommand(DrawSession& session);
std::unique_ptr<Command> rawCommand(DrawSession& session);
std::unique_ptr<Command> fairCommand(DrawSession& session); // --range, --shuffle, --pick, --string
std::unique_ptr<Command> verifyCommand(DrawSession& session);
std::unique_ptr<Command> statsCommand(DrawSession& session);
std::unique_ptr<Command> inspectCommand(DrawSession& session);
std::unique_ptr<Command> checkCommand(DrawSession& session);
std::unique_ptr<Command> listCommand(DrawSession& session);
std::unique_ptr<Command> storeKeyCommand(DrawSession& session);
std::unique_ptr<Command> forgetKeyCommand(DrawSession& session);

} // namespace quenlar::draw

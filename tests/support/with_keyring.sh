#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a session bus of its own, with a real Secret Service (gnome-keyring) whose
# "login" collection is created and unlocked for it, in a home folder of its own: nothing
# reaches the user's keyring or files. The folder goes when the command ends.
# usage: with_keyring.sh command [argument...]
set -eu
. "$(dirname "$0")/own_home.sh"
own_home keyring
# No window system: the keyring must never try to show an unlock prompt.
unset DISPLAY WAYLAND_DISPLAY
status=0
dbus-run-session -- sh -c '
    # With a password on standard input, --unlock creates the "login" collection, the default
    # one, unlocked.
    printf %s quenlar-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    # The default collection takes an item without asking anybody, or the tests cannot run.
    if ! printf probe | secret-tool store --label="Quenlar test probe" quenlar-probe 1 ||
        ! secret-tool clear quenlar-probe 1; then
        echo "with_keyring.sh: the keyring has no unlocked default collection" >&2
        exit 1
    fi
    export QUENLAR_TEST_KEYRING=1
    exec "$@"' sh "$@" || status=$?
exit "$status"

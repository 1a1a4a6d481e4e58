#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command as a screen reader meets a program: on an X server, a session bus and an
# accessibility bus of its own, in a home folder of its own, so that nothing reaches the
# user's desktop or files. The folder goes when the command ends.
# usage: with_accessibility.sh command [argument...]
set -eu
. "$(dirname "$0")/own_home.sh"
own_home a11y
unset WAYLAND_DISPLAY
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session -- sh -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    # The accessibility bus is there once the launcher answers for it.
    for _ in $(seq 1 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
        sleep 0.05
    done
    export QUENLAR_TEST_ATSPI=1
    status=0
    "$@" || status=$?
    kill "$launcher" 2>/dev/null || true
    exit "$status"' sh "$@" || status=$?
exit "$status"

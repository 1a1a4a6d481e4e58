# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the wrappers that run a test with a desktop of its own: a home folder and runtime
# folder of the test's own, so that nothing reaches the user's files; the folder goes at exit.
# usage: own_home NAME   (the folder is named quenlar-NAME-XXXXXX)
own_home() {
    folder=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-$1-XXXXXX")
    trap 'rm -rf "$folder"' EXIT
    mkdir -p "$folder/home" "$folder/run"
    chmod 700 "$folder/run"
    export HOME="$folder/home"
    export XDG_DATA_HOME="$folder/home/.local/share"
    export XDG_CONFIG_HOME="$folder/home/.config"
    export XDG_CACHE_HOME="$folder/home/.cache"
    export XDG_STATE_HOME="$folder/home/.local/state"
    export XDG_RUNTIME_DIR="$folder/run"
}

# SPDX-License-Identifier: GPL-3.0-or-later
# Timing in alternating pairs, for the benchmarks of the real programs (sourced). Each pair runs
# in turn, A B A B ..., after one warm-up of each, with its output to /dev/null; the ratio is
# B's time over A's, pair by pair, and its median is printed. Set runs before comparing.

# Nanoseconds of one run of the command.
elapsed() {
    local start
    start=$(date +%s%N)
    "$@" >/dev/null
    echo $(($(date +%s%N) - start))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare NAME GOAL A B [BASELINE]: A and B name arrays holding the commands; the goal is met
# when the ratio is at least GOAL.
compare() {
    local name=$1 goal=$2
    local -n a=$3 b=$4
    local baseline=${5:-"beside its curl"}
    local ratios=() a_times=() b_times=() ta tb
    elapsed "${a[@]}" >/dev/null
    elapsed "${b[@]}" >/dev/null
    for _ in $(seq 1 "$runs"); do
        ta=$(elapsed "${a[@]}")
        tb=$(elapsed "${b[@]}")
        a_times+=("$ta")
        b_times+=("$tb")
        ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", b / a }')")
    done
    local ratio a_ms b_ms
    ratio=$(printf '%s\n' "${ratios[@]}" | median)
    a_ms=$(($(printf '%s\n' "${a_times[@]}" | median) / 1000000))
    b_ms=$(($(printf '%s\n' "${b_times[@]}" | median) / 1000000))
    awk -v n="$name" -v r="$ratio" -v g="$goal" -v a="$a_ms" -v b="$b_ms" -v base="$baseline" 'BEGIN {
        printf "%-26s %5d ms  %-22s %5d ms  %.2fx (goal %.1fx: %s)\n",
               n, a, base, b, r, g, (r >= g ? "met" : "missed") }'
}

# start_local_service BUILD: a folder of the benchmark's own (work; gone at exit) for the pace
# and the settings, so that every run starts alike, and quenlar-local of BUILD on a port of its
# own (base, its address), with the catalogue pointed at it in $work/Services.xml.
start_local_service() {
    local build=$1
    work=$(mktemp -d)
    export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
        XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
    mkdir -p "$HOME"
    "$build/quenlar-local" --port 0 >"$work/local.log" &
    local_pid=$!
    trap 'kill $local_pid 2>/dev/null; rm -rf "$work"' EXIT
    until grep -q listening "$work/local.log"; do sleep 0.05; done
    base=$(sed -n 's/.*listening on //p' "$work/local.log")
    sed "s|http://127.0.0.1:8642|$base|" Services.xml >"$work/Services.xml"
}

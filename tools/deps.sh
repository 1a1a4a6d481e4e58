# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by run.sh and test.sh: installs the Debian packages that are missing.
# usage: ensure_packages pkg...
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# Qt Charts' CMake files need Qt OpenGL's, which only its recommends would bring.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev
                libcurl4-openssl-dev fonts-liberation2 libcpp-httplib-dev libboost-math-dev
                qtkeychain-qt6-dev)
# xvfb, xdotool and Xlib run the program as a person does, with a real window system; python3
# plays a service that stalls and counts what it is asked; clang's runtime brings libFuzzer's
# header, which the fuzz targets' replays in the test build take their input apart with. The
# keyring's tests run a real Secret Service
# (gnome-keyring) on a session bus of their own; the accessibility test reads the window's tree
# over AT-SPI (at-spi2-core's buses, libatspi) as a screen reader does.
# clang and its runtime (libFuzzer, the sanitizers) build the fuzz targets (tools/fuzz.sh).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev openssl clang-format xvfb xauth x11-utils xdotool libx11-dev
               desktop-file-utils appstream lintian dpkg-dev file libclang-rt-14-dev python3
               gnome-keyring dbus-daemon dbus-bin libsecret-tools at-spi2-core libatspi2.0-dev)

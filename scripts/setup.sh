# Shared by ./run and ./test: installs missing Debian packages and builds.

# What the program needs to build and to show its windows and Korean messages.
BUILD_PACKAGES="cmake g++ make qt6-base-dev libgl-dev libgif-dev libcups2-dev fonts-dejavu-extra fonts-nanum"
# A private print queue for ./run on a machine with no printer.
PRINTER_PACKAGES="cups cups-client cups-filters"
# What the tests need on top: GoogleTest and Google Benchmark, clang's libFuzzer,
# valgrind, a private print
# service with a PDF queue, PDF tools, a headless X server and X helpers.
TEST_PACKAGES="libgtest-dev libbenchmark-dev clang libclang-rt-14-dev valgrind cups cups-client cups-filters poppler-utils xvfb xauth x11-utils libx11-dev xdotool xclip imagemagick"

# ensure_packages PACKAGE... : installs the missing ones (as root), or says how.
ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build DIR [CMAKE OPTION...] : configures (once) and builds into DIR.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

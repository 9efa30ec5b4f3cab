# Shared by ./run and ./test: finds what the build, the try-out printer and the
# tests need, installs what is missing (as root, with apt-get) and builds.
# REPORTPRINT_NO_INSTALL=1 installs nothing and goes straight to the build.

say() { echo "reportprint: $*"; }

# Each need is "KIND:WHAT:PACKAGE": the package is wanted when WHAT is missing.
#   command  a program on PATH (or in /usr/sbin, where Debian keeps cupsd and lpadmin)
#   cmake    a CMake package (its config folder)
#   header   a C header the build includes
#   file     a file of a plug-in, a driver, a font or a translation
#   python   a module of /usr/bin/python3
BUILD_NEEDS="
command:cmake:cmake
command:c++:g++
command:make:make
cmake:Qt6Widgets:qt6-base-dev
cmake:Qt6PrintSupport:qt6-base-dev
header:GL/gl.h:libgl-dev
header:gif_lib.h:libgif-dev
header:cups/cups.h:libcups2-dev
header:fontconfig/fontconfig.h:libfontconfig-dev
header:wayland-client.h:libwayland-dev
file:/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf:fonts-dejavu-extra
file:/usr/share/fonts/truetype/nanum/NanumGothic.ttf:fonts-nanum
file:/usr/share/qt6/translations/qtbase_ko.qm:qt6-translations-l10n
"
# The private print service: ./run's try-out printer, and the tests'.
PRINTER_NEEDS="
command:cupsd:cups
command:lpadmin:cups-client
command:lpstat:cups-client
file:/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd:cups-filters
command:ippeveprinter:cups-ipp-utils
command:dbus-daemon:dbus-daemon
python:dbus:python3-dbus
python:gi:python3-gi
"
# The tests on top: GoogleTest and Google Benchmark, clang's libFuzzer, valgrind,
# PDF tools, a headless X server with X helpers, a headless Wayland compositor
# and the accessibility bus that drives the program there, and the locale
# sources the tests make German and Japanese sessions from.
TEST_NEEDS="
cmake:GTest:libgtest-dev
cmake:benchmark:libbenchmark-dev
command:clang++:clang
fuzzer:libclang_rt.fuzzer:libclang-rt-dev
command:valgrind:valgrind
command:pdfimages:poppler-utils
command:pdftoppm:poppler-utils
command:xvfb-run:xvfb
command:xauth:xauth
command:xwininfo:x11-utils
header:X11/Xlib.h:libx11-dev
header:X11/extensions/Xdamage.h:libxdamage-dev
command:xdotool:xdotool
command:qtpaths6:qt6-base-dev-tools
command:pgrep:procps
command:ss:iproute2
command:xclip:xclip
command:import:imagemagick
command:weston:weston
command:mutter:mutter
command:sway:sway
command:wtype:wtype
command:wl-paste:wl-clipboard
file:/usr/lib/$(uname -m)-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so:qt6-wayland
file:/usr/libexec/at-spi-bus-launcher:at-spi2-core
python:pyatspi:python3-pyatspi
file:/usr/share/i18n/charmaps/UTF-8.gz:locales
"

# Building the Debian package (./package) and checking it.
PACKAGE_NEEDS="
command:dpkg-buildpackage:dpkg-dev
command:dh:debhelper
command:lintian:lintian
command:desktop-file-validate:desktop-file-utils
command:appstreamcli:appstream
command:man:man-db
"

has() { # KIND WHAT
    case $1 in
    command) command -v "$2" >/dev/null || [ -x "/usr/sbin/$2" ] ;;
    cmake)
        local root
        for root in ${CMAKE_PREFIX_PATH:+${CMAKE_PREFIX_PATH//:/ }} /usr /usr/local; do
            compgen -G "$root/lib/cmake/$2/*onfig.cmake" >/dev/null && return 0
            compgen -G "$root/lib/*/cmake/$2/*onfig.cmake" >/dev/null && return 0
            compgen -G "$root/share/cmake/$2/*onfig.cmake" >/dev/null && return 0
        done
        return 1
        ;;
    header) echo "#include <$2>" | c++ -E -x c++ - >/dev/null 2>&1 ;;
    file) [ -e "$2" ] ;;
    python) /usr/bin/python3 -c "import $2" 2>/dev/null ;;
    fuzzer) command -v clang++ >/dev/null && [ -e "$(clang++ -print-file-name="$2-$(uname -m).a")" ] ;;
    esac
}

# ensure NEEDS... : installs the packages of whatever is missing, or says how.
ensure() {
    local need kind what package missing=()
    for need in "$@"; do
        kind=${need%%:*} package=${need##*:} what=${need#*:} what=${what%:*}
        has "$kind" "$what" && continue
        [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "${REPORTPRINT_NO_INSTALL:-}" = 1 ]; then
        say "not installing (REPORTPRINT_NO_INSTALL=1), though these seem missing: ${missing[*]}"
        return 0
    fi
    if ! command -v apt-get >/dev/null; then
        say "missing (Debian package names): ${missing[*]}; install them, or set REPORTPRINT_NO_INSTALL=1 to build with what is here" >&2
        exit 1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        say "missing packages: run as root: apt-get install ${missing[*]} (or set REPORTPRINT_NO_INSTALL=1 to build with what is here)" >&2
        exit 1
    fi
    # apt-get's own lines (fetched, unpacked, set up) show what takes the time.
    say "installing ${missing[*]}"
    say "reading the package lists (apt-get update)"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    say "installed ${missing[*]}"
}

# build DIR [CMAKE OPTION...] : configures and builds into DIR; the configure
# step's output goes to DIR/configure.log and is shown when it fails.
build() {
    local dir=$1
    shift
    mkdir -p "$dir"
    say "configuring $dir"
    if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log" >&2
        say "configuring $dir failed" >&2
        exit 1
    fi
    say "building $dir"
    cmake --build "$dir" -j"$(nproc)"
}

# stages NAME... : the stages of the script in the order they run. Once set,
# a script that ends in failure says in one line which stage failed and which
# did not run; `stage NAME` marks the start of each, and `at_exit COMMAND`
# adds a command to run at the end, after that line.
stages() {
    STAGES=("$@")
    current_stage=""
    exit_commands=()
    trap stages_end EXIT
}
stage() { current_stage=$1; }
at_exit() { exit_commands+=("$1"); }
stages_end() {
    local status=$? command
    stage_report "$status"
    for command in "${exit_commands[@]}"; do eval "$command" || true; done
}
stage_report() { # STATUS
    local status=$1 name after=0 rest=""
    [ "$status" -ne 0 ] && [ -n "$current_stage" ] || return 0
    for name in "${STAGES[@]}"; do
        [ "$after" = 1 ] && rest="${rest:+$rest, }$name"
        [ "$name" = "$current_stage" ] && after=1
    done
    say "stage \"$current_stage\" failed (status $status)${rest:+; not run: $rest}" >&2
}

# project_version: the version the top CMakeLists.txt's project() sets, the
# one place it is set.
project_version() {
    sed -n 's/^project(reportprint VERSION \([0-9.]*\) .*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt"
}

# copy_checkout SOURCE DEST: the checkout's own files (tracked, or new and not
# ignored), without what builds and runs left in it.
copy_checkout() {
    mkdir -p "$2"
    if git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$1" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$2")
    else
        tar -C "$1" --exclude='./build*' --exclude=./printed --exclude=./dist -cf - . | tar -C "$2" -xf -
    fi
}

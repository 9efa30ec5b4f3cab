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
header:libdeflate.h:libdeflate-dev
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
# a compiler cache (for the ./run test's second compile of the program),
# PDF tools, a headless X server with X helpers, a headless Wayland compositor
# and the accessibility bus that drives the program there, and the locale
# sources the tests make German and Japanese sessions from.
TEST_NEEDS="
cmake:GTest:libgtest-dev
cmake:benchmark:libbenchmark-dev
command:clang++:clang
fuzzer:libclang_rt.fuzzer:libclang-rt-dev
command:valgrind:valgrind
command:ccache:ccache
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
command:apt-ftparchive:apt-utils
"

# CI's second release (.ci/run): a bare root of it, and a second apt's lock
# held on it for a while.
CI_NEEDS="
command:debootstrap:debootstrap
command:python3:python3-minimal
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
    apt_get install -y -q --no-install-recommends "${missing[@]}"
    say "installed ${missing[*]}"
}

# How long the set-up waits for another apt or dpkg (unattended upgrades, a
# software centre, a second set-up) to let go of the package lock.
APT_LOCK_WAIT=900

# apt_lock_held: true while a process holds one of the locks of apt and dpkg
# (they take fcntl locks, which /proc/locks lists by device and inode).
apt_lock_held() {
    local lock device
    for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock; do
        [ -e "$lock" ] || continue
        # shellcheck disable=SC2046
        printf -v device '%02x:%02x:%s' $(stat -c '%Hd %Ld %i' "$lock")
        grep -q " $device " /proc/locks 2>/dev/null && return 0
    done
    return 1
}

# apt_get COMMAND ARG...: apt-get update, then apt-get COMMAND ARG..., each
# waiting up to APT_LOCK_WAIT seconds for a held package lock. apt-get's own
# -o DPkg::Lock::Timeout waits for dpkg's lock; the package lists' lock, which
# apt-get update takes, it does not wait for, so the set-up waits for that.
apt_get() {
    local waited=0
    if apt_lock_held; then
        say "another apt or dpkg holds the package lock; waiting for it (up to $APT_LOCK_WAIT s, apt-get -o DPkg::Lock::Timeout=$APT_LOCK_WAIT)"
        while apt_lock_held && [ "$waited" -lt "$APT_LOCK_WAIT" ]; do
            sleep 1
            waited=$((waited + 1))
        done
    fi
    say "reading the package lists (apt-get update)"
    apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" update -q
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" "$@"
}

# plain_path: the path of the checkout (the current folder) that its builds
# are made through. CMake takes no "#" in a build's path, and its Makefiles
# none in the source's; Qt's resource files take "&" for markup. A checkout
# at a path with any character beyond letters, digits and / . _ + - is
# therefore built through a symbolic link to it at a plain path, the same
# for the same checkout, in this user's cache folder (or /tmp); its build
# folders lie beside that link and the checkout's build folders link to them
# (plain_folder), so that the builds and the tests write under plain paths.
PLAIN='^[A-Za-z0-9/._+-]+$'
plain_path() {
    local here base link
    here=$(pwd -P)
    if [[ $here =~ $PLAIN ]]; then
        echo "$here"
        return
    fi
    base=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/reportprint
    [[ $base =~ $PLAIN ]] && mkdir -p "$base" 2>/dev/null || base=/tmp/reportprint-$(id -u)
    mkdir -p -m 0700 "$base"
    [ -O "$base" ] && [ ! -L "$base" ] || { say "$base is not this user's own folder" >&2; exit 1; }
    link=$base/checkout-$(printf '%s' "$here" | sha1sum | cut -c1-16)
    # The builds of checkouts that are gone go with them.
    local old
    for old in "$base"/checkout-*; do
        [[ $old =~ /checkout-[0-9a-f]+$ ]] && [ -L "$old" ] && [ ! -e "$old" ] || continue
        rm -rf "$old" "$old".*
    done
    ln -sfn "$here" "$link"
    echo "$link"
}

# plain_folder TOP DIR: the checkout's build folder DIR, where TOP (its
# plain_path) is a link, a link to TOP.DIR; says the folder's own path, which
# the build is given (relative paths from it to the sources must hold).
plain_folder() {
    if [ "$1" = "$(pwd -P)" ]; then
        mkdir -p "$2"
        echo "$1/$2"
        return
    fi
    [ -L "$2" ] || rm -rf "$2"
    mkdir -p "$1.$2"
    ln -sfn "$1.$2" "$2"
    echo "$1.$2"
}

# build DIR [CMAKE OPTION...] : configures and builds into DIR; the configure
# step's output goes to DIR/configure.log and is shown when it fails.
build() {
    local dir=$1 top binary
    shift
    top=$(plain_path)
    binary=$(plain_folder "$top" "$dir")
    say "configuring $dir"
    if ! cmake -S "$top" -B "$binary" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log" >&2
        say "configuring $dir failed" >&2
        exit 1
    fi
    say "building $dir"
    cmake --build "$binary" -j"$(nproc)"
}

# behind DIR COMMAND...: runs COMMAND (a build of DIR) in the background at
# the processors' idle priority (SCHED_IDLE), its output in DIR.log;
# behind_wait DIR then waits for it, shows that output and fails as COMMAND
# failed. ./test starts its later builds so while the first build's tests
# run: those mostly wait on timers, X servers and schedulers, and a compile
# that gets a processor only when no test wants one leaves their timing as
# it was. A build not started behind is run in the foreground.
declare -gA behind_pids=()
behind() {
    local dir=$1
    shift
    say "building $dir beside the tests, at idle priority (its output in $dir.log, shown when it is needed)"
    (
        # No test then waits for a compile (chrt is util-linux's, Essential).
        chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
        "$@"
    ) >"$dir.log" 2>&1 &
    behind_pids[$dir]=$!
}
behind_wait() { # DIR COMMAND...
    local dir=$1 status=0
    shift
    if [ -z "${behind_pids[$dir]:-}" ]; then
        "$@"
        return
    fi
    wait "${behind_pids[$dir]}" || status=$?
    unset "behind_pids[$dir]"
    cat "$dir.log"
    [ "$status" -eq 0 ] || exit "$status"
}

# release_name: this system's release as a user names it ("Debian 13"; the
# testing release, which has no number yet, by its name: "Debian forky").
release_name() {
    local ID="" VERSION_ID="" VERSION_CODENAME="" PRETTY_NAME=""
    # shellcheck disable=SC1091
    [ -r /etc/os-release ] && . /etc/os-release
    if [ "$ID" = debian ] && [ -n "$VERSION_ID" ]; then
        echo "Debian $VERSION_ID"
    elif [ "$ID" = debian ] && [ -n "$VERSION_CODENAME" ]; then
        echo "Debian $VERSION_CODENAME"
    else
        echo "${PRETTY_NAME:-an unknown system}"
    fi
}

# stages NAME... : the stages of the script in the order they run. Once set,
# a script that ends in failure says in one line, naming the release, which
# stage failed and which did not run; `if stage NAME; then ...; fi` runs each.
# REPORTPRINT_STAGES="NAME,NAME..." runs only the stages it names (the first
# and the last, the set-up and a closing check, always run). `at_exit
# COMMAND` adds a command to run at the end, after that line. Whatever the
# run started and left running (a scheduler, an X server, a bus, the
# program: anything that carries the run's mark in its environment, however
# it was started) is ended at the end too.
stages() {
    STAGES=("$@")
    current_stage=""
    exit_commands=()
    local name known stage_name
    selected_stages=()
    if [ -n "${REPORTPRINT_STAGES:-}" ]; then
        IFS=, read -r -a selected_stages <<<"$REPORTPRINT_STAGES"
        for name in "${selected_stages[@]}"; do
            known=0
            for stage_name in "${STAGES[@]}"; do [ "$name" = "$stage_name" ] && known=1; done
            [ "$known" = 1 ] || { say "REPORTPRINT_STAGES names no stage \"$name\"; the stages: $(IFS=,; echo "${STAGES[*]}")" >&2; exit 2; }
        done
    fi
    run_mark=run-$$-${EPOCHREALTIME/[.,]/}
    REPORTPRINT_RUNS=${REPORTPRINT_RUNS:+$REPORTPRINT_RUNS }$run_mark
    export REPORTPRINT_RUNS
    trap stages_end EXIT
    # Ctrl-C reaches the whole foreground group: the stage's command ends,
    # then the run, with its line. SIGTERM and SIGHUP are left to end the run
    # at once (a trap would wait for the stage's command); the EXIT trap
    # still ends all it started.
    trap 'exit 130' INT
}
# stage_selected NAME: whether this run runs stage NAME.
stage_selected() {
    local name
    [ ${#selected_stages[@]} -eq 0 ] || [ "$1" = "${STAGES[0]}" ] || [ "$1" = "${STAGES[-1]}" ] && return 0
    for name in "${selected_stages[@]}"; do [ "$name" = "$1" ] && return 0; done
    return 1
}
stage() {
    stage_selected "$1" || return 1
    current_stage=$1
}
at_exit() { exit_commands+=("$1"); }
stages_end() {
    local status=$? command
    stage_report "$status"
    end_started "$run_mark"
    for command in "${exit_commands[@]}"; do eval "$command" || true; done
}
stage_report() { # STATUS
    local status=$1 name after=0 rest=""
    [ "$status" -ne 0 ] && [ -n "$current_stage" ] || return 0
    for name in "${STAGES[@]}"; do
        [ "$after" = 1 ] && stage_selected "$name" && rest="${rest:+$rest, }$name"
        [ "$name" = "$current_stage" ] && after=1
    done
    say "$(release_name): stage \"$current_stage\" failed (status $status)${rest:+; not run: $rest}" >&2
}

# started_by MARK: the processes that carry MARK in REPORTPRINT_RUNS, as a
# run's commands and all they start do (a daemon that leaves its parent and
# its process group keeps its environment). Only those whose environment
# this user may read.
started_by() {
    local file
    # grep itself runs without the mark, so as not to find itself.
    for file in $(env -u REPORTPRINT_RUNS grep -lzE "^REPORTPRINT_RUNS=(.* )?$1( |\$)" /proc/[0-9]*/environ 2>/dev/null); do
        file=${file#/proc/}
        echo "${file%/environ}"
    done
}

# end_started MARK: ends what carries MARK (SIGTERM, then SIGKILL after 5 s)
# and says on stderr what that was. (A zombie has no environment to read: it
# has ended.)
end_started() {
    local pids pid names="" tries
    pids=$(started_by "$1")
    [ -n "$pids" ] || return 0
    for pid in $pids; do names="${names:+$names, }$(cat "/proc/$pid/comm" 2>/dev/null || true)[$pid]"; done
    say "ending what the run left running: $names" >&2
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    for tries in $(seq 50); do
        [ -n "$(started_by "$1")" ] || return 0
        sleep 0.1
    done
    # shellcheck disable=SC2046
    kill -KILL $(started_by "$1") 2>/dev/null || true
    for tries in $(seq 50); do
        [ -n "$(started_by "$1")" ] || return 0
        sleep 0.1
    done
}

# project_version: the version of this checkout (scripts/version.sh, the one
# place it is derived: 1.1, or 1.1+git12.20270104.cb7e8f1 after the tag v1.1).
project_version() { sh "$(dirname "${BASH_SOURCE[0]}")/version.sh" "${1:-version}"; }

# Debian's releases by code name, for a release whose os-release has no
# number yet (testing: VERSION_CODENAME alone).
DEBIAN_RELEASES="bookworm:12 trixie:13 forky:14 duke:15"

# release_suffix: what the package's version carries for the release it is
# built on: +deb13; on testing, the number it is to have with its name,
# +deb14~forky, above the release before it and below the release's own
# +deb14 once it is out. An unknown name comes after every known release.
release_suffix() { # [OS_RELEASE_FILE]
    local ID="" VERSION_ID="" VERSION_CODENAME="" entry number=0 file=${1:-/etc/os-release}
    # shellcheck disable=SC1090
    [ -r "$file" ] && . "$file"
    [ "$ID" = debian ] || return 0
    if [ -n "$VERSION_ID" ]; then
        echo "+deb$VERSION_ID"
        return
    fi
    for entry in $DEBIAN_RELEASES; do
        number=${entry#*:}
        if [ "${entry%:*}" = "$VERSION_CODENAME" ]; then
            echo "+deb$number~$VERSION_CODENAME"
            return
        fi
    done
    echo "+deb$((number + 1))~${VERSION_CODENAME:-unknown}"
}

# package_version: the version of the package built on this release: the
# checkout's with the release's suffix (1.1+deb13), so that the packages of
# two releases never share a name and the newer release's is the newer.
package_version() { echo "$(project_version)$(release_suffix)"; }

# package_file NAME: the file name of package NAME as ./package builds it here.
package_file() {
    echo "${1}_$(package_version)_$(dpkg --print-architecture).deb"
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

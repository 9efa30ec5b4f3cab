#!/usr/bin/env bash
# The real program printing to a print service that wants a login: a private
# scheduler reached over a loopback TCP port (over its socket libcups logs in
# as the peer and nothing is asked), where jobs need a login checked against
# the system's accounts, and a throwaway account made for the run. The login
# window is driven through the accessibility bus. The right login prints, also
# when the person takes longer than the program's bound on the service,
# the control window painting meanwhile; a wrong one is asked again with the
# notice that it was wrong, then the right one, typed on the keyboard, prints;
# cancelling says why and leaves no job; SIGTERM while the login is asked ends
# the program cleanly. The password is masked in the window and appears in
# nothing the program writes. Needs root (the account); skipped otherwise
# (status 77). The account is always removed.
#   login_test.sh PROGRAM CUPS_HARNESS ATSPI_DRIVER COVER_WINDOW OUTPUT_DIR
set -euo pipefail
program=$1 harness=$2 atspi=$3 cover=$4 out=$(realpath -m "$5")
# The program's bound on each answer of the print service, as its code holds it.
answer_seconds=${ANSWER_SECONDS:?"the program's bound on the print service, in seconds (CupsLimits.h)"}
app=$(basename "$program")
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: making a throwaway account needs root"
    exit 77
fi
export PATH=$PATH:/usr/sbin:/sbin
rm -rf "$out"
mkdir -p "$out"

title="인쇄 서비스 로그인"
user_field="사용자 이름:"
password_field="암호:"
refused="사용자 이름이나 암호가 틀렸습니다. 다시 입력하세요."
cancelled="인쇄 서비스가 요구한 로그인을 받지 못해 인쇄를 취소했습니다."

accounts=$(dirname "$harness")/login-account.sh
pid="" launcher_pid="" bus_pid=""
cleanup() {
    local p
    for p in "$pid" "$launcher_pid" "$bus_pid"; do
        [ -z "$p" ] || kill "$p" 2>/dev/null || true
    done
    for p in "$pid" "$launcher_pid" "$bus_pid"; do
        [ -z "$p" ] || wait "$p" 2>/dev/null || true
    done
    "$harness" stop "$out/cups"
    "$accounts" remove "$out/account"
}
trap cleanup EXIT
trap 'exit 143' TERM # ended from outside (a timeout): still remove everything
trap 'exit 130' INT
source "$(dirname "$0")/windows.sh"
source "$(dirname "$atspi")/bus.sh"
fail() {
    echo "FAIL: $*"
    shot failed
    echo "--- jobs"
    lpstat -W all -o 2>&1 || true
    echo "--- program"
    cat "$out/program.log" 2>/dev/null || true
    exit 1
}
drive() { /usr/bin/python3 "$atspi" "$1" "$app" "${@:2}"; }
jobs_of() { lpstat -W "$1" -o 2>/dev/null | wc -l; }

"$accounts" make "$out/account"
account=$(cat "$out/account/account")
password=$(cat "$out/account/password")

"$harness" start "$out/cups" --login report-pdf >/dev/null
CUPS_SERVER=$(cat "$out/cups/login-server")
export CUPS_SERVER
# Only this run's buses: no other session's accessibility bus is reached.
unset DBUS_SESSION_BUS_ADDRESS
start_bus "$out"

# The login name libcups offers; the throwaway account is typed over it.
login_name=$(id -un)
wait_for "xdpyinfo >/dev/null 2>&1" 10 || fail "the X server $DISPLAY takes no connection: $(xdpyinfo 2>&1 | head -n 1)"
QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" </dev/null >"$out/program.log" 2>&1 &
pid=$!
drive wait-app 30 || fail "the program did not show a window on the accessibility bus"

# login PASSWORD: fills the open login window with the account and PASSWORD, and confirms.
login() {
    drive fill "$title" "$user_field" <<<"$account" || fail "could not type the user name"
    drive fill "$title" "$password_field" <<<"$1" || fail "could not type the password"
    local shown
    shown=$(drive field "$title" "$password_field") || fail "could not read the password field"
    # Qt offers a masked field's text to assistive tools masked, or not at all.
    case $shown in *"$1"*) fail "the password field shows the password" ;; esac
    drive press 확인 || fail "could not press 확인"
}
# print_message: the message box after a print, its text in $message, closed.
print_message() {
    drive message 60 >"$out/message.txt" || fail "no message after Psinter"
    message=$(cat "$out/message.txt")
    drive answer OK || fail "could not close the message"
}

# repaints: the control window paints again a part of it that was covered.
repaints() {
    local origin left top area
    origin=$(origin_of Form2) || fail "no control window"
    read -r left top <<<"$origin"
    # Around Button2, away from the login window over the middle.
    area=95x45+$((left + 180))+$((top + 85))
    wait_for "settled '$out/area-before.png' $area" 5 || fail "the control window did not settle"
    "$cover" $((left + 180)) $((top + 85)) 95 45 </dev/null >"$out/cover.log" || fail "cover_window failed"
    grep -q uncovered "$out/cover.log" || fail "could not cover the control window"
    painted_again() {
        import -window root -crop "$area" +repage "$out/area-after.png" 2>/dev/null &&
            same_pixels "$out/area-before.png" "$out/area-after.png"
    }
    wait_for painted_again 5 || fail "the control window did not paint again while the login was asked"
}

# The right login prints, given after longer than the service's bound.
drive press Psinter || fail "could not press Psinter"
text=$(drive window "$title" 30) || fail "no login window after Psinter"
case $text in *"$refused"*) fail "the first login window says the login was wrong" ;; esac
[ "$(drive field "$title" "$user_field")" = "$login_name" ] || fail "the user name offered is not the login name"
shot login
repaints
sleep $((answer_seconds + 1))
login "$password"
print_message
[ "$message" = "인쇄성공" ] || fail "with the right login Psinter said '$message'"
wait_for "[ \$(jobs_of completed) -eq 1 ]" 30 || fail "the job of the right login did not complete"
lpstat -W completed -o | grep -q " $account " || fail "the job is not the account's: $(lpstat -W completed -o)"

# A wrong one is asked again, saying so; then the right one prints.
drive press Psinter || fail "could not press Psinter"
drive window "$title" 30 >/dev/null || fail "no login window for the second print"
login "wrong-$password"
wait_for "drive window '$title' 1 2>/dev/null | grep -qF '$refused'" 30 || fail "no login window saying the login was wrong"
shot login-refused
# This time typed on the keyboard, as a person does: the login window takes
# input while the print waits, focus on the password under the name kept.
[ "$(drive field "$title" "$user_field")" = "$account" ] || fail "the user name given was not kept for the second try"
printf '%s' "$password" | xdotool type --delay 5 --file - || fail "could not type the password"
xdotool key Return
print_message
[ "$message" = "인쇄성공" ] || fail "after a wrong and the right login Psinter said '$message'"
wait_for "[ \$(jobs_of completed) -eq 2 ]" 30 || fail "the job after the wrong login did not complete"

# Cancelling: the reason, and no job.
drive press Psinter || fail "could not press Psinter"
drive window "$title" 30 >/dev/null || fail "no login window for the third print"
drive press 취소 || fail "could not press 취소"
drive gone "$title" || fail "the login window stayed after 취소"
print_message
[ "$message" = "$cancelled" ] || fail "after cancelling the login Psinter said '$message'"
[ "$(jobs_of all)" -eq 2 ] || fail "cancelling the login left a job"

if grep -qF "$password" "$out/program.log"; then fail "the program wrote the password"; fi
# Ended while the login is asked: at once, cleanly, and nothing printed.
drive press Psinter || fail "could not press Psinter"
drive window "$title" 30 >/dev/null || fail "no login window for the fourth print"
kill -TERM "$pid"
timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end on SIGTERM with the login window open"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "ended with the login window open, exit status $status"
[ "$(jobs_of all)" -eq 2 ] || fail "ending with the login window open left a job"
echo "login: the right login printed after the bound, the window painting; a wrong one was asked again" \
    "with the notice, then typed right printed; cancelling said so and left no job; SIGTERM with the login open ended with 0"

#!/usr/bin/env bash
# A throwaway system account for the tests of print services that want a
# login (PAM checks the scheduler's Basic logins against the system's accounts).
#   login-account.sh make DIR     as root: makes the account with a random
#                                 password, its name in DIR/account and the
#                                 password in DIR/password (mode 0600); not
#                                 as root: makes nothing (the tests skip)
#   login-account.sh remove DIR   removes the account DIR/account names, and DIR
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin
action=$1 dir=$2
case "$action" in
make)
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] || exit 0
    name=rplogin$$
    # Named before it exists, so that remove finds whatever was made.
    echo "$name" >"$dir/account"
    useradd -M -s /usr/sbin/nologin "$name"
    (umask 077 && head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' >"$dir/password")
    echo "$name:$(cat "$dir/password")" | chpasswd
    ;;
remove)
    if [ -s "$dir/account" ]; then
        userdel "$(cat "$dir/account")" 2>/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 make|remove DIR" >&2
    exit 2
    ;;
esac

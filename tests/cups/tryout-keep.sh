#!/usr/bin/env bash
# The try-out printer's print command: ippeveprinter runs it with each job's
# document, and it keeps the document in TRYOUT_PRINTED_DIR under the UTC time
# it arrived. ippeveprinter names its own files by job number, which starts at
# 1 again each time it starts, so they would overwrite earlier pages.
#   tryout-keep.sh FILE
set -euo pipefail
dir=$TRYOUT_PRINTED_DIR
ext=${1##*.}
# Copied beside its final name first, so the folder never shows half a file.
part=$(mktemp "$dir/.arriving-XXXXXX")
trap 'rm -f "$part"' EXIT
cp "$1" "$part"
chmod 644 "$part"
# The name is claimed with O_EXCL: two printers keeping pages in one folder in
# the same millisecond each get their own.
for _ in $(seq 100); do
    name=$dir/$(date -u +%Y-%m-%d_%H-%M-%S.%3NZ).$ext
    if (set -C && : >"$name") 2>/dev/null; then
        mv -f "$part" "$name"
        rm -f "$1"
        exit 0
    fi
    sleep 0.001
done
echo "ERROR: no free name in $dir" >&2
exit 1

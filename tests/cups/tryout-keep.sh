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
# The name is claimed by a hard link to the whole copy, which fails where the
# name is taken: two printers keeping pages in one folder in the same
# millisecond each get their own, and the name never shows an empty file.
for _ in $(seq 100); do
    name=$dir/$(date -u +%Y-%m-%d_%H-%M-%S.%3NZ).$ext
    if ln "$part" "$name" 2>/dev/null; then
        rm -f "$part" "$1"
        exit 0
    fi
    sleep 0.001
done
echo "ERROR: no free name in $dir" >&2
exit 1

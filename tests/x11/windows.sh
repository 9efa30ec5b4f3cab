# Sourced by the X11 tests: windows found by their names, controls clicked at
# their place inside their window (as the form definition lays them out), and
# waits that poll for what can be seen, each with a bound.

# queue_and_watcher: a private scheduler in $out/cups (started by $harness) with
# the default queue report-pdf, CUPS_SERVER pointing at it, and map_watcher
# ($watcher, as $watcher_pid) logging every window mapped to $out/maps.log.
queue_and_watcher() {
    "$harness" start "$out/cups" report-pdf >/dev/null
    CUPS_SERVER=$(cat "$out/cups/server")
    export CUPS_SERVER
    "$watcher" watch >"$out/maps.log" &
    watcher_pid=$!
}
# end_queue_and_watcher: stops both.
end_queue_and_watcher() {
    kill "$watcher_pid" 2>/dev/null || true
    "$harness" stop "$out/cups"
}

# shot NAME: a screenshot of the whole screen as $out/NAME.png, for a look
# after a run.
shot() { import -window root "$out/$1.png" 2>/dev/null || true; }

# wait_for TEST [SECONDS]: polls until the command succeeds (20 s unless told).
# The bound is of time, not of tries: under load one try (a screenshot) can
# take a second or more.
wait_for() {
    local deadline=$((SECONDS + ${2:-20} + 1)) # SECONDS counts whole seconds: at least the bound
    until eval "$1"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# window_of NAME: the id of the newest visible top-level window named NAME.
window_of() {
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1) || true
    [ -n "$id" ] && echo "$id"
}

# origin_of NAME: "X Y", where window NAME's client area starts on the screen.
origin_of() {
    local id X Y WIDTH HEIGHT SCREEN WINDOW
    id=$(window_of "$1") || return 1
    eval "$(xdotool getwindowgeometry --shell "$id")"
    echo "$X $Y"
}

# click_in NAME X Y: a left click at X,Y of window NAME's client area.
click_in() {
    local origin
    origin=$(origin_of "$1") || return 1
    set -- $origin "$2" "$3"
    xdotool mousemove $(($1 + $3)) $(($2 + $4)) click 1
}

# pixel_in NAME X Y: the colour window NAME shows at X,Y, as srgb(R,G,B).
pixel_in() {
    local id
    id=$(window_of "$1") || return 1
    import -window "$id" -crop "1x1+$2+$3" +repage -format '%[pixel:p{0,0}]' info: 2>/dev/null
}

# pixel_of FILE X Y: the colour of a picture at X,Y, as srgb(R,G,B).
pixel_of() { convert "$1" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null; }

# painted NAME: window NAME is visible and shows more than one colour, its
# content drawn and not only its background. (Bounded: taking the picture of a
# window whose program is stuck in the middle of talking to the X server can
# wait for good.)
painted() {
    local id
    id=$(window_of "$1") || return 1
    [ "$(timeout 10 import -window "$id" -format '%k' info: 2>/dev/null)" -gt 1 ] 2>/dev/null
}

# same_pixels A B: the two pictures have the same size and the same pixels.
# Compared as raw 8-bit RGBA, which every ImageMagick writes alike (compare's
# report of a difference is worded differently from one release to the next).
same_pixels() {
    local size_a size_b
    size_a=$(identify -format '%wx%h' "$1" 2>/dev/null) && size_b=$(identify -format '%wx%h' "$2" 2>/dev/null) &&
        [ "$size_a" = "$size_b" ] &&
        convert "$1" -depth 8 "rgba:$1.rgba" 2>/dev/null && convert "$2" -depth 8 "rgba:$2.rgba" 2>/dev/null &&
        cmp -s "$1.rgba" "$2.rgba"
}

# settled FILE GEOMETRY: two screenshots of the screen's GEOMETRY (WxH+X+Y) in
# a row are the same; FILE is left holding the last one.
settled() {
    import -window root -crop "$2" +repage "$1.previous.png" 2>/dev/null || return 1
    sleep 0.1
    import -window root -crop "$2" +repage "$1" 2>/dev/null || return 1
    same_pixels "$1.previous.png" "$1"
}

# repaints_uncovered COVER_WINDOW X Y WIDTH HEIGHT: covers that part of the
# screen with cover_window's window, uncovers it, and fails (with the
# script's fail) unless what was under it is painted again as it was before:
# a window whose event loop is blocked leaves the hole. Needs $out, and
# map_watcher logging to $out/maps.log.
repaints_uncovered() {
    local cover=$1 area=$4x$5+$2+$3 cover_pid
    wait_for "settled '$out/area-before.png' $area" 5 || fail "the window did not settle before it was covered"
    rm -f "$out/cover.fifo"
    mkfifo "$out/cover.fifo"
    "$cover" "$2" "$3" "$4" "$5" <"$out/cover.fifo" >"$out/cover.log" &
    cover_pid=$!
    exec 3>"$out/cover.fifo"
    wait_for "grep -q uncovered '$out/cover.log' || ! kill -0 $cover_pid 2>/dev/null" 5
    grep -q uncovered "$out/cover.log" || fail "could not cover the window"
    wait_for "import -window root -crop '$area' +repage '$out/area-after.png' 2>/dev/null &&
        same_pixels '$out/area-before.png' '$out/area-after.png'" 2 ||
        fail "the window did not paint the uncovered part again: frozen while the command waits"
    # The cover goes once the watcher has seen it, or the watcher would look at a window gone.
    wait_for "grep -q '^mapped cover ' '$out/maps.log'" 5 || fail "map_watcher did not see the cover"
    exec 3>&-
    wait "$cover_pid" || fail "cover_window failed"
}

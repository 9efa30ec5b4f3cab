#!/usr/bin/env bash
# Qt's print dialog and the message boxes as a user meets them, read and driven
# through the accessibility bus on an X server, against a private print queue;
# each case with a program of its own:
#   korean        in a Korean session the print dialog, its Properties and the
#                 message box's button speak Korean; the program's own texts stay
#   english       in LANG=C.UTF-8 the same in English
#   untranslated  in a Korean session with Qt's translations folder empty (a
#                 qt.conf beside a copy of the program points Qt at it): English,
#                 and "Psinter" prints
#   toggle        Landscape and long-side binding set with the bus's Toggle action
#   keyboard      the same with an arrow key (orientation) and Space (duplex)
#   mouse         the same with mouse clicks
# each of the last three printing a landscape, two-sided job.
#   dialog_access_test.sh PROGRAM CUPS_HARNESS ATSPI_DRIVER OUTPUT_DIR   (under an X server)
set -euo pipefail
program=$1 harness=$2 atspi=$3 out=$(realpath -m "$4")
app=$(basename "$program")
rm -rf "$out"
mkdir -p "$out"

source "$(dirname "$0")/bus_cases.sh"
lines() { printf '%s\n' "$@" | sort; }
queue_and_bus

# texts LANGUAGE PROGRAM PRINT PROPERTIES OPTIONS CANCEL TITLE PROPERTIES_TITLE OK:
# the print dialog titled TITLE has exactly the buttons PROPERTIES, PRINT,
# CANCEL and OPTIONS, its Properties dialog OK and CANCEL; the program's own
# buttons and message are as they always are.
texts() {
    local print=$3 properties=$4 options=$5 cancel=$6 title=$7 properties_title=$8 ok=$9
    start "$1" "$2"
    [ "$(drive buttons Form2)" = "$(printf 'Psinter\nButton2\nButton3')" ] ||
        fail "the control window's buttons are $(drive buttons Form2 | tr '\n' ' ')"
    drive press Button3 || fail "could not press Button3"
    drive wait-window "$title" || fail "no print dialog titled '$title'; showing: $(drive showing | tr '\n' ' ')"
    [ "$(drive buttons "$title" | sort)" = "$(lines "$properties" "$print" "$cancel" "$options")" ] ||
        fail "the print dialog's buttons are $(drive buttons "$title" | tr '\n' '|')"
    drive act "$title" "$properties" Press || fail "could not press '$properties'"
    drive wait-window "$properties_title" || fail "no Properties dialog titled '$properties_title'"
    [ "$(drive buttons "$properties_title" | sort)" = "$(lines "$ok" "$cancel")" ] ||
        fail "the Properties dialog's buttons are $(drive buttons "$properties_title" | tr '\n' '|')"
    drive act "$properties_title" "$cancel" Press || fail "could not cancel Properties"
    drive act "$title" "$cancel" Press || fail "could not cancel the print dialog"
    wait_for "! drive showing | grep -qxF '$title'" 10 || fail "the print dialog stayed"
    psinter "$ok"
    stop
    echo "$case_name: print dialog '$title' with $(quoted "$properties" "$print" "$cancel" "$options")and message box button '$ok'"
}
quoted() { printf "'%s' " "$@"; }

# set_on WAY WINDOW BUTTON FROM: turns the radio button BUTTON of window WINDOW
# on in one way; FROM is the one of its group that is on, the one above it.
set_on() {
    local way=$1 window=$2 button=$3 from=$4 x y width height
    case $way in
    toggle) drive act "$window" "$button" Toggle ;;
    keyboard)
        xdotool windowfocus --sync "$(window_of "$window")"
        if [ "$button" = Landscape ]; then
            drive act "$window" "$from" SetFocus
            xdotool key Down
        else
            drive act "$window" "$button" SetFocus
            xdotool key space
        fi
        ;;
    mouse)
        read -r x y width height < <(drive extents "$window" "$button")
        # On the round indicator, at the left end: only it and the text take clicks.
        xdotool mousemove $((x + height / 2)) $((y + height / 2)) click 1
        ;;
    esac
    wait_for "drive checked '$window' '$button'" 5 || fail "$button is not shown on after the $way"
}

# ways WAY: Landscape and long-side binding set in that way print a landscape,
# two-sided job.
ways() {
    local before job image
    start C.UTF-8
    before=$(completed_jobs)
    drive press Button3 || fail "could not press Button3"
    drive wait-window Print || fail "no print dialog"
    drive act Print Properties Press || fail "could not press Properties"
    drive wait-window "Printer Properties" || fail "no Properties dialog"
    set_on "$1" "Printer Properties" Landscape Portrait
    drive act "Printer Properties" OK Press || fail "could not confirm Properties"
    drive act Print "Options >>" Press || fail "could not unfold the options"
    drive act Print Options Press || fail "could not open the Options tab"
    set_on "$1" Print "Long side binding" Off
    drive act Print Print Press || fail "could not press Print"
    wait_for "[ \$(completed_jobs) -gt $before ]" 30 || fail "the job did not complete"
    stop
    job=$(lpstat -W completed -o | awk '{print $1}' | sed 's/.*-//' | sort -n | tail -n 1)
    # The job's attributes as the scheduler keeps them (an IPP message).
    wait_for "grep -qa two-sided-long-edge '$out/cups/spool/c$(printf %05d "$job")'" 10 ||
        fail "job $job is not two-sided (long edge)"
    image=$(pdfimages -list "$out/cups/out/report-pdf.pdf" | tail -n +3)
    read -r _ _ _ _ _ _ _ _ _ _ _ _ xppi yppi _ <<<"$image"
    [ "$xppi" -lt "$yppi" ] || fail "the page is not landscape: the image is drawn at $xppi x $yppi ppi"
    echo "$case_name: landscape ($xppi x $yppi ppi) and two-sided long edge, set with the $1"
}

for case_name in korean english untranslated toggle keyboard mouse; do
    case $case_name in
    korean) texts ko_KR.UTF-8 "$program" "인쇄(P)" "속성(R)" "설정(O) >>" "취소" "인쇄" "프린터 속성" "확인" ;;
    english) texts C.UTF-8 "$program" Print Properties "Options >>" Cancel Print "Printer Properties" OK ;;
    untranslated)
        # A copy of the program, its print module and their shared library beside a qt.conf whose
        # translations folder is empty; the plug-ins stay where Qt has them.
        mkdir -p "$out/copy" "$out/no-translations"
        cp "$program" "$(dirname "$program")/reportprint-print.so" "$(dirname "$program")/libreportprint-shared.so" "$out/copy/"
        printf '[Paths]\nPlugins=%s\nTranslations=%s\n' "$(qtpaths6 --query QT_INSTALL_PLUGINS)" \
            "$out/no-translations" >"$out/copy/qt.conf"
        texts ko_KR.UTF-8 "$out/copy/$app" Print Properties "Options >>" Cancel Print "Printer Properties" OK
        ;;
    *) ways "$case_name" ;;
    esac
done

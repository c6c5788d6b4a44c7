#!/usr/bin/env bash
# The real program's windows as a window manager frames them.
#   outer:      under openbox the main window is 331 x 414 with its frame, and a size the user
#               gives it afterwards stays.
#   outer-bare: without a window manager the window itself is 331 x 414, with no frame.
#   captions:   under openbox every message box of a conversion shows its caption whole: the
#               title bar draws as much of it as for a window wide enough for any caption.
# usage: wm_test.sh OMBRIXW X11_WINDOW outer|outer-bare|captions
set -euo pipefail
program=$1 x11_window=$2 mode=$3
title="Ombrix Beta Build 3"
box="Ombrix Message"
menu=19  # the controls sit below the menu bar

source "$(dirname "$0")/x_session.sh"

start() {
  "$program" &
  pid=$!
  window=$("$x11_window" wait "$title" 20000) || fail "no window captioned \"$title\""
}
# Gives the window the keyboard: through the window manager when one runs, as it would not
# let the focus be taken behind its back. Bounded, so that a window that never takes it fails
# the test instead of stalling it.
focus() {
  local how=windowfocus
  [ -n "$wm" ] && how=windowactivate
  timeout 20 xdotool "$how" --sync "$1" || fail "window $1 does not take the keyboard"
}
# Clicks the middle of a control given by its place on the form (left, top, width, height).
click() {
  focus "$window"
  xdotool mousemove --sync --window "$window" $(($1 + $3 / 2)) $(($2 + $4 / 2 + menu)) click 1
}
# Waits for the box, then dismisses it with Return.
dismiss() {
  local id
  id=$("$x11_window" wait "$box" "${1:-10000}") || fail "no \"$box\" box"
  focus "$id"
  xdotool key Return
  for _ in $(seq 100); do "$x11_window" wait "$box" 0 >/dev/null || return 0; sleep 0.1; done
  fail "the box stays open"
}
# Waits until the window's size and frame ("width height left right top bottom") match the
# pattern, at most 10 s.
frame_becomes() {
  local now
  for _ in $(seq 100); do
    now=$("$x11_window" frame "$title" 0) || now="no window"
    [[ $now =~ $1 ]] && return 0
    sleep 0.1
  done
  fail "window and frame are \"$now\", expected $2"
}
# Convert with no source answers at once with a box; once it is there, the program has handled
# every event that came before the click.
round_trip() {
  click 264 278 51 19
  dismiss
}

case $mode in
outer)
  start_openbox
  start
  frame_becomes '^([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) ([1-9][0-9]*) ([0-9]+)$' "a frame"
  read -r width height left right top bottom <<<"$("$x11_window" frame "$title" 0)"
  echo "frame $left $right $top $bottom"
  frame_becomes "^$((331 - left - right)) $((414 - top - bottom)) $left $right $top $bottom\$" \
    "331 x 414 with the frame"
  # The user makes it larger; the program keeps that size.
  xdotool windowsize "$window" 400 450
  frame_becomes "^400 450 " "400 x 450 as the user made it"
  round_trip
  frame_becomes "^400 450 " "400 x 450 after the program has seen the change"
  stop
  ;;
outer-bare)
  start
  round_trip
  frame_becomes '^331 414 0 0 0 0$' "331 x 414 with no frame"
  stop
  ;;
captions)
  start_openbox
  whole=$("$x11_window" whole-caption "$box") || fail "no caption drawn for a wide window"
  echo "a whole caption \"$box\" is $whole pixels"
  tone=$work/tone.wav
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i sine=frequency=440:duration=1 -ac 2 -c:a pcm_s16le "$tone"
  # Waits for the box and expects its caption drawn whole, then dismisses the box.
  whole_caption() {
    local shown
    shown=$("$x11_window" caption "$box" "$2") || fail "$1: no \"$box\" box"
    [ "$shown" -eq "$whole" ] || fail "$1: the title bar draws $shown of the caption's $whole pixels"
    dismiss
  }
  # Types a path into the dialog captioned $1, whose name box has the focus, and accepts it.
  choose() {
    local dialog
    dialog=$("$x11_window" wait "$1" 10000) || fail "no \"$1\" dialog"
    focus "$dialog"
    xdotool type --delay 2 "$2"
    xdotool key Return
    for _ in $(seq 100); do "$x11_window" wait "$1" 0 >/dev/null || return 0; sleep 0.1; done
    fail "the dialog \"$1\" stays open"
  }
  start
  click 264 278 51 19
  whole_caption "Please select an audio source" 10000
  click 264 7 51 19
  choose Open "$tone"
  click 264 224 51 19
  choose "Save As" "$work/out.ac3"
  click 264 278 51 19
  whole_caption "Finished" 60000
  stop
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "passed: $mode"

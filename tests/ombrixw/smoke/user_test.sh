#!/usr/bin/env bash
# The real program in a real X server, met as a user meets it, with real keys and clicks.
#   keys:      Return, the keypad's Enter, Tab and Shift+Tab on the buttons; clicks on the
#              background and a label leave the focus on Convert.
#   arguments: started with Qt's own options, the caption and the layout stay as designed.
#   settings:  a run that uses both dialogs reads no QtProject.conf and leaves the user's
#              configuration folder as it was.
#   names:     a source whose name holds "*" or "?", typed whole, is that file; an output name
#              typed with double quotes is that name.
# usage: user_test.sh OMBRIXW X11_WINDOW keys|arguments|settings|names
set -euo pipefail
program=$1 x11_window=$2 mode=$3
title="Ombrix Beta Build 3"
menu=19  # the controls sit below the menu bar

source "$(dirname "$0")/x_session.sh"

start() {
  "$program" "$@" &
  pid=$!
  window=$("$x11_window" wait "$title" 20000) || fail "no window captioned \"$title\""
  xdotool windowfocus --sync "$window"
}
# Clicks the middle of a control given by its place on the form (left, top, width, height).
click() { xdotool mousemove --sync --window "$window" $(($1 + $3 / 2)) $(($2 + $4 / 2 + menu)) click 1; }
# Expects a window with this caption within 5 s, gives it the focus and answers it with a key.
answer() {
  local box
  box=$("$x11_window" wait "$1" 5000) || fail "$3: no \"$1\" window"
  xdotool windowfocus --sync "$box" key "$2"
  for _ in $(seq 50); do "$x11_window" wait "$1" 0 >/dev/null || break; sleep 0.1; done
  ! "$x11_window" wait "$1" 0 >/dev/null || fail "$3: \"$1\" stays open"
  xdotool windowfocus --sync "$window"
}
# Types into the name box of the dialog captioned $1, once the dialog has the keyboard: keys
# sent before that would reach the main window.
type_into() {
  local dialog
  dialog=$("$x11_window" wait "$1" 5000) || fail "no \"$1\" dialog"
  xdotool windowfocus --sync "$dialog" type --delay 2 "$2"
}
# Presses keys in the main window, then Return, and expects the window captioned $1.
press_then_return() {
  local expect=$1 answer_key=$2 what=$3; shift 3
  [ $# -gt 0 ] && xdotool key --delay 20 "$@"
  xdotool key Return
  answer "$expect" "$answer_key" "$what"
}
# A stereo tone of $2 seconds, written to $1.
tone() {
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "sine=frequency=440:duration=$2" \
    -ac 2 -c:a pcm_s16le "$1"
}
# Converts with Convert and expects "Finished".
convert() {
  click 264 278 51 19
  "$x11_window" wait "Ombrix Message" 30000 >/dev/null || fail "no \"Finished\""
  answer "Ombrix Message" Return "Finished"
}
# Fails unless the file $1 lasts at least $2 ms.
lasts() {
  local duration
  duration=$(mediainfo --Inform="Audio;%Duration%" "$1")
  [ "${duration%.*}" -ge "$2" ] || fail "$1 lasts $duration ms, converted from another source"
}

case $mode in
keys)
  start
  # Convert has the focus at start.
  press_then_return "Ombrix Message" Return "Return on Convert"
  xdotool key KP_Enter
  answer "Ombrix Message" Return "keypad Enter on Convert"
  # Clicks on the window's background, a label and the group box take no focus.
  click 150 262 10 10
  click 8 226 60 13
  click 8 146 20 20
  press_then_return "Ombrix Message" Return "Return after clicks beside the controls"
  # Tab walks the ten stops and comes back to Convert; Shift+Tab walks back.
  press_then_return "Open" Escape "Tab to Browse (source)" Tab
  press_then_return "Ombrix Message" Return "Shift+Tab back to Convert" shift+Tab
  press_then_return "Save As" Escape "Tab to Browse (output)" Tab Tab Tab Tab Tab Tab Tab Tab
  press_then_return "Ombrix Message" Return "Tab on to Convert" Tab Tab
  press_then_return "Ombrix Message" Return "Shift+Tab round to Convert" \
    shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
  stop
  ;;
arguments)
  start -qwindowtitle X -reverse -style Windows
  # Not mirrored: Browse (source) stands where the design puts it.
  click 264 7 51 19
  answer Open Escape "a click on Browse (source)"
  stop
  ;;
settings)
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
  mkdir -p "$XDG_CONFIG_HOME" "$work/elsewhere" "$work/here"
  # A folder history from an earlier Qt program, pointing elsewhere.
  printf '[FileDialog]\nlastVisited=file://%s\nhistory=file://%s\nviewMode=Detail\n' \
    "$work/elsewhere" "$work/elsewhere" >"$XDG_CONFIG_HOME/QtProject.conf"
  tone "$work/elsewhere/tone.wav" 1
  tone "$work/here/tone.wav" 3
  before=$(cd "$HOME" && find . -printf '%p %s %T@\n' | sort; md5sum "$XDG_CONFIG_HOME/QtProject.conf")

  cd "$work/here"
  start
  # Names typed without a folder are taken in the folder each dialog opens in: the current
  # one, since nothing of an earlier run is read.
  click 264 7 51 19
  type_into Open tone.wav
  answer Open Return "the source typed in the Open dialog"
  click 264 224 51 19
  type_into "Save As" out.ac3
  answer "Save As" Return "the output typed in the Save As dialog"
  convert
  stop

  [ -f "$work/here/out.ac3" ] || fail "no output in the current folder"
  [ ! -e "$work/elsewhere/out.ac3" ] || fail "the output went to the folder of the earlier run"
  lasts "$work/here/out.ac3" 2900
  after=$(cd "$HOME" && find . -printf '%p %s %T@\n' | sort; md5sum "$XDG_CONFIG_HOME/QtProject.conf")
  if [ "$before" != "$after" ]; then
    diff <(echo "$before") <(echo "$after") || true
    fail "the home folder changed"
  fi
  ;;
names)
  mkdir -p "$work/media" "$work/dq"
  tone "$work/media/a*b.wav" 1
  tone "$work/media/why?.wav" 3
  cd "$work"  # where the dialogs open, so that a misplaced output is found below
  start
  # Each name typed whole closes the dialog: taken as a pattern, it would leave it open. (The
  # buttons are clicked in turn: a pointer that is already in place would not move.)
  click 264 7 51 19
  type_into Open "$work/media/a*b.wav"
  answer Open Return "the source a*b.wav typed whole"
  click 264 224 51 19
  type_into "Save As" "$work/dq/say \"hi\" out"
  answer "Save As" Return "the output typed with double quotes"
  click 264 7 51 19
  type_into Open "$work/media/why?.wav"
  answer Open Return "the source why?.wav typed whole"
  convert
  stop

  [ -f "$work/dq/say \"hi\" out.ac3" ] || fail "no output named as typed: $(cd "$work" && find . -name '*.ac3')"
  lasts "$work/dq/say \"hi\" out.ac3" 2900
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "passed: $mode"

#!/usr/bin/env bash
# Starts the real program in a real X server, converts a 10-minute WAV chosen through its
# dialogs, closes the window and expects exit code 0 while the encoder still runs; the encoder
# child goes on and finishes a valid AC-3 file. The encoder is the real ffmpeg behind a script of
# the same name, first on PATH, that stays until the program has ended, so a program that waited
# for its encoder could never pass, however slow the machine. When is the close:
#   growing   once the output file grows (the encoder runs);
#   at-once   right after the click on Convert, before the encoder job has started its child;
#   late      right after the click, with an encoder that starts a second late, so the program
#             has long ended when the encoder first writes.
# Or, instead of the close, the terminal's signals once the output grows: the program runs in a
# process group of its own, as a shell with job control starts it, and the whole group gets
#   interrupt SIGINT, as Ctrl+C in that terminal sends it;
#   hangup    SIGHUP, as the terminal's closing sends it.
# The program ends by the signal; the encoder is not reached and finishes.
# usage: convert_close_test.sh OMBRIXW X11_WINDOW growing|at-once|late|interrupt|hangup
set -euo pipefail
program=$1 x11_window=$2 when=$3
title="Ombrix Beta Build 3"
# The form's controls sit below the menu bar, measured as 19 pixels.
menu=19

source "$(dirname "$0")/x_session.sh"

source=$work/long.wav output=$work/out.ac3
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i sine=frequency=440:sample_rate=48000:duration=600 \
  -ac 2 -c:a pcm_s16le "$source"

mkdir "$work/bin"
delay=
[ "$when" = late ] && delay="sleep 1"
# Ends once the program has ended (or the test has gone and taken its folder with it).
cat >"$work/bin/ffmpeg" <<EOF
#!/bin/sh
$delay
$(command -v ffmpeg) "\$@"
status=\$?
while [ ! -e "$work/released" ] && [ -d "$work" ]; do sleep 0.1; done
exit \$status
EOF
chmod +x "$work/bin/ffmpeg"
export PATH=$work/bin:$PATH
if [ "$when" = interrupt ] || [ "$when" = hangup ]; then
  set -m
  "$program" &
  set +m
else
  "$program" &
fi
pid=$!
window=$("$x11_window" wait "$title" 20000)

# Clicks the middle of a control given by its place on the form (left, top, width, height).
click() { xdotool mousemove --sync --window "$window" $(($1 + $3 / 2)) $(($2 + $4 / 2 + menu)) click 1; }

# Waits for a dialog, types a path into its name box (which has the focus) and accepts it.
choose() {
  local dialog
  dialog=$("$x11_window" wait "$1" 10000)
  # Keys sent before the dialog has the keyboard would reach the main window instead.
  xdotool windowfocus --sync "$dialog" type --delay 2 "$2"
  xdotool key Return
  for _ in $(seq 100); do
    "$x11_window" wait "$1" 0 >/dev/null || return 0
    sleep 0.1
  done
  echo "the dialog \"$1\" stays open"; return 1
}

xdotool windowfocus --sync "$window"
click 264 7 51 19      # Browse (source)
choose Open "$source"
click 264 224 51 19    # Browse (output)
choose "Save As" "$output"
click 264 278 51 19    # Convert

if [ "$when" != at-once ] && [ "$when" != late ]; then
  # The encoder is under way: its output exists and grows.
  size=0
  for _ in $(seq 100); do
    now=$(stat -c %s "$output" 2>/dev/null || echo 0)
    [ "$now" -gt 0 ] && [ "$size" -gt 0 ] && [ "$now" -gt "$size" ] && break
    size=$now
    sleep 0.1
  done
  [ "$now" -gt "$size" ] || { echo "the output does not grow"; exit 1; }
fi

case $when in
  interrupt) signal=INT expected=130 ;;
  hangup) signal=HUP expected=129 ;;
  *) signal= expected=0 ;;
esac
if [ -n "$signal" ]; then
  test "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$pid"
  kill -s "$signal" -- "-$pid"
else
  "$x11_window" close "$title" >/dev/null
fi
# Only a guard against a hang: the encoder cannot end before the program has.
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "ombrixw waits for its encoder after the ${signal:-close}"; exit 1
fi
wait "$pid" && status=0 || status=$?
pid=
echo "exit code $status"
test "$status" -eq "$expected"
touch "$work/released"

# The encoder outlives the window and finishes its file.
for _ in $(seq 10); do
  pgrep -f -- "$output" >/dev/null && break
  sleep 0.1
done
pgrep -f -- "$output" >/dev/null || [ -s "$output" ] || { echo "no encoder runs after the close"; exit 1; }
for _ in $(seq 1200); do
  pgrep -f -- "$output" >/dev/null || break
  sleep 0.1
done
if pgrep -f -- "$output" >/dev/null; then
  echo "the encoder has not ended"; kill $(pgrep -f -- "$output") 2>/dev/null || true; exit 1
fi
info=$(mediainfo --Inform="Audio;%Format% %Duration%" "$output")
echo "output: $info"
read -r format duration <<<"$info"
test "$format" = AC-3
test "${duration%.*}" -ge 599000

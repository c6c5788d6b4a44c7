#!/usr/bin/env bash
# Starts the real program in a real X server, waits for its window, ends it the way a user
# would (close box, or File > Exit) and expects exit code 0.
# usage: smoke_test.sh OMBRIXW X11_WINDOW close|exit
set -euo pipefail
program=$1 x11_window=$2 how=$3
title="Ombrix Beta Build 3"

source "$(dirname "$0")/x_session.sh"

"$program" ignored-argument /some/media.wav &
pid=$!
"$x11_window" wait "$title" 20000 >/dev/null

case $how in
close) "$x11_window" close "$title" >/dev/null ;;
exit)
  # The menu bar's "File", then its one item "Exit" just below it.
  window=$(xdotool search --name "^$title\$" | head -1)
  xdotool mousemove --window "$window" 12 10 click 1
  sleep 0.5
  xdotool mousemove --window "$window" 24 34 click 1
  ;;
esac

for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "ombrixw still runs"; kill "$pid"; exit 1
fi
wait "$pid" && status=0 || status=$?
pid=
echo "exit code $status"
test "$status" -eq 0

# Sourced by the tests that run the real program in an X server: a private Xvfb on a free
# display, a work folder, and a clean-up that ends the program under test ($pid), the window
# manager if one was started, the X server and the folder on every way out. The functions below
# need $x11_window, and stop needs $title.
work=$(mktemp -d)
pid=
wm=
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
read -r -t 10 number <&"$displayfd"
export DISPLAY=:$number
unset QT_QPA_PLATFORM

fail() { echo "FAIL: $*"; exit 1; }

# Closes the program's window by its close box and expects it to end with exit code 0.
stop() {
  "$x11_window" close "$title" >/dev/null
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" && status=0 || status=$?
  pid=
  test "$status" -eq 0 || fail "exit code $status"
}

# Starts openbox on the display with its system-wide settings (none of the user's), and waits
# until it manages windows.
start_openbox() {
  mkdir -p "$work/openbox"
  HOME=$work/openbox XDG_CONFIG_HOME=$work/openbox/config XDG_CACHE_HOME=$work/openbox/cache \
    openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  "$x11_window" wm 20000 || fail "openbox does not manage the display"
}

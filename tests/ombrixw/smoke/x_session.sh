# Sourced by the tests that run the real program in an X server: a private Xvfb on a free
# display, a work folder, and a clean-up that ends the program under test ($pid), the X server
# and the folder on every way out.
work=$(mktemp -d)
pid=
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
read -r -t 10 number <&"$displayfd"
export DISPLAY=:$number
unset QT_QPA_PLATFORM

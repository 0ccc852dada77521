# A private X server for the smoke tests: Xvfb on a display number it finds free itself, local
# connections only. start_test_xvfb exports KESTRIN_TEST_DISPLAY (":N"), or fails saying why;
# DISPLAY itself is left alone, so every other test stays on Qt's offscreen platform and only
# the smoke tests (common/testsupport/XvfbDisplay.h) join the display. stop_test_xvfb undoes it.

test_xvfb_dir=""
test_xvfb_pid=""

start_test_xvfb() {
  if ! command -v Xvfb >/dev/null; then
    echo "Xvfb not found (package xvfb)"
    return 1
  fi
  test_xvfb_dir=$(mktemp -d)
  # Xvfb writes the display number it took to the given descriptor once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$test_xvfb_dir/display" >"$test_xvfb_dir/server.log" 2>&1 &
  test_xvfb_pid=$!
  local waited=0
  while [ ! -s "$test_xvfb_dir/display" ]; do
    if ! kill -0 "$test_xvfb_pid" 2>/dev/null || [ "$waited" -ge 200 ]; then
      echo "Xvfb did not start:"
      cat "$test_xvfb_dir/server.log"
      stop_test_xvfb
      return 1
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
  export KESTRIN_TEST_DISPLAY=":$(tr -d '[:space:]' <"$test_xvfb_dir/display")"
}

stop_test_xvfb() {
  if [ -n "$test_xvfb_pid" ]; then
    kill "$test_xvfb_pid" 2>/dev/null || true
    wait "$test_xvfb_pid" 2>/dev/null || true
  fi
  [ -n "$test_xvfb_dir" ] && rm -rf "$test_xvfb_dir"
  test_xvfb_pid=""
  test_xvfb_dir=""
  unset KESTRIN_TEST_DISPLAY
}

#!/usr/bin/env bash
# Runs a test program on a real X server under a window manager (Xvfb and openbox): where a
# window opens, how big it is and whether it takes the keyboard are what a desktop makes of
# them, which the offscreen platform does not show.
# Usage: under-wm.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
for tool in Xvfb openbox xprop xdotool dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "under-wm: $tool is not installed (scripts/setup installs it)" >&2; exit 1; }
done
dir=$(mktemp -d)
x=""; wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$x" ] && kill "$x" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
# The server picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
x=$!
for _ in $(seq 300); do
    [ -s "$dir/display" ] && break
    kill -0 "$x" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$dir/display" ] || { echo "under-wm: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
HOME="$dir" openbox --sm-disable >"$dir/openbox.log" 2>&1 &
wm=$!
# The window manager is there once it names itself on the root window.
for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm" 2>/dev/null || { cat "$dir/openbox.log" >&2; exit 1; }
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || { echo "under-wm: openbox did not start" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb KORV_WINDOW_MANAGER=openbox
# On X the toolkit asks the session bus for the accessibility bus: a private session bus answers
# at once, where none at all leaves the first window waiting for one to be started.
dbus-run-session -- "$@"

#!/usr/bin/env bash
# Takes docs/screenshots/diagnostics.png: the client signed in as zhangwei as
# scripts/run starts it (here on free ports, with a state folder of its own),
# the XMPP server restarted once, then the tray menu's 连接诊断 picked with
# xdotool and the window cut out of the display. Expects a build in build/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
. scripts/env.sh
st=$(mktemp -d /tmp/quavel-diagnostics-shot.XXXXXX)
echo "state $st"
xport=$(free_port); pport=$(free_port)
scripts/prosody start --state "$st/prosody" --port "$xport" >/dev/null
. "$st/prosody/env"
build/tools/demo-portal/demo-portal --port "$pport" --db "$st/demo.db" --counts-tick 120 \
  --xmpp-host "$XMPP_HOST" --xmpp-port "$XMPP_PORT" >"$st/portal.out" 2>"$st/portal.log" &
PORTAL=$!
for _ in $(seq 1 50); do curl -fsS -m 2 "http://127.0.0.1:$pport/getCompanyAll" >/dev/null 2>&1 && break; sleep 0.2; done
export HOME="$st/home"
mkdir -p "$HOME/Documents/quavel_zuv"
cat >"$HOME/Documents/quavel_zuv/setting.ini" <<INI
[login]
oatestnet=http://127.0.0.1:$pport
useroutnetlogin=2
dnsip=http://127.0.0.1:$pport
username=zhangwei
passwd=123456
remembPasswd=2
autologin=2
[IMLogin]
caFile=$st/prosody/ca.pem
INI
start_xvfb
openbox >/dev/null 2>&1 & OB=$!
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 & TR=$!
cleanup() {
  kill ${CLIENT:-} $TR $OB $PORTAL 2>/dev/null || true
  sleep 1
  kill "$XVFB_PID" 2>/dev/null || true
  [ -f "$st/dbus.pid" ] && kill "$(cat "$st/dbus.pid")" 2>/dev/null || true
  scripts/prosody stop --state "$st/prosody" >/dev/null 2>&1 || true
}
trap cleanup EXIT
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
echo "$bus" | sed -n 2p >"$st/dbus.pid"
echo -n demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
build/quavel_zuv >"$st/client.log" 2>&1 & CLIENT=$!
# signed in, and a few pings
for _ in $(seq 1 120); do grep -q "openfire登录成功" "$st/client.log" && break; sleep 0.5; done
sleep 5
# the server restarts: the history shows it
scripts/prosody stop --state "$st/prosody" >/dev/null
sleep 2
scripts/prosody start --state "$st/prosody" --port "$xport" >/dev/null
for _ in $(seq 1 90); do [ "$(grep -c "openfire登录成功" "$st/client.log")" -ge 2 ] && break; sleep 0.5; done
sleep 12
# the tray icon: a small window of the client
icon=""
for w in $(xdotool search --pid $CLIENT 2>/dev/null); do
  geo=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)
  W=$(echo "$geo" | sed -n 's/^WIDTH=//p'); H=$(echo "$geo" | sed -n 's/^HEIGHT=//p')
  [ -n "$W" ] && [ "$W" -le 64 ] && [ "$H" -le 64 ] && [ "$W" -gt 1 ] && icon=$w
done
echo "icon $icon"
xdotool mousemove --window "$icon" 11 11 click 3
sleep 1.5
menu=""
for w in $(xdotool search --pid $CLIENT 2>/dev/null); do
  xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU && xdotool getwindowgeometry "$w" >/dev/null 2>&1 && menu=$w
done
echo "menu $menu"
geo=$(xdotool getwindowgeometry --shell "$menu")
W=$(echo "$geo" | sed -n 's/^WIDTH=//p'); H=$(echo "$geo" | sed -n 's/^HEIGHT=//p')
xdotool mousemove --window "$menu" $((W/2)) $((H*9/12)) click 1
sleep 2
win=""
for w in $(xdotool search --pid $CLIENT 2>/dev/null); do
  [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "连接诊断" ] && win=$w
done
echo "window $win"
geo=$(xdotool getwindowgeometry --shell "$win")
X=$(echo "$geo" | sed -n 's/^X=//p'); Y=$(echo "$geo" | sed -n 's/^Y=//p')
W=$(echo "$geo" | sed -n 's/^WIDTH=//p'); H=$(echo "$geo" | sed -n 's/^HEIGHT=//p')
import -window root "$st/root.png"
convert "$st/root.png" -crop "${W}x${H}+${X}+${Y}" +repage "$root/docs/screenshots/diagnostics.png"
echo "docs/screenshots/diagnostics.png"

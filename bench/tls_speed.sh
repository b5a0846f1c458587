#!/usr/bin/env bash
# The cost of TLS for the whole call: a mail with a 64 MiB attachment through
# xprun to a local sink, in plain text and with STARTTLS + AUTH, on Linux and
# (with --windows) under Wine; and the time of a @ping that runs the handshake
# with the certificate check and AUTH, against a plain @ping.
#   bench/tls_speed.sh [--windows] [SIZE_MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
windows=
if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi
size=${1:-64}
work=$(mktemp -d /tmp/quillpost-tls-speed.XXXXXX)
sink_pid=
cleanup() { [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

if [ -n "$windows" ]; then
  . scripts/wine-env.sh
  xprun=(wine build/windows/bin/xprun.exe)
  host_path() { printf 'Z:%s' "$1" | tr / '\\'; }
  wineserver -p 600 >/dev/null 2>&1 || true
else
  xprun=(build/linux/bin/xprun)
  host_path() { printf '%s' "$1"; }
fi

/usr/bin/python3 -c "
import sys; sys.path.insert(0, 'tests/platform'); import tls_peers
ca = tls_peers.TestCa('$work'); ca.make(); ca.concat('server.pem', 'leaf.pem', 'intermediate.pem')"
head -c $((size * 1024 * 1024)) /dev/urandom >"$work/attachment.bin"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
timeout 600 /usr/bin/python3 bench/tls_sink.py "$port" "$work/server.pem" "$work/leaf.key" 590 &
sink_pid=$!
sleep 1

common=("@server=localhost" "@port:int=$port" "@from=a@example.test" "@to=b@example.test" "@subject=speed")
secure=("@username=u" "@password=p" "@tls_cafile=$(host_path "$work/root.pem")")
run() { # label, params...
  local label=$1; shift
  local start end
  start=$(date +%s.%N)
  "${xprun[@]}" quillpost_sendmail "$@" >/dev/null
  end=$(date +%s.%N)
  /usr/bin/python3 -c "print('%-34s %7.3f s' % ('$label', $end - $start))"
}
"${xprun[@]}" --xp-version >/dev/null # the first start of Wine is not measured
for round in 1 2 3; do
  run "ping, plain" @ping:int=1 "${common[@]}"
  run "ping, STARTTLS + verify + AUTH" @ping:int=1 "${common[@]}" "${secure[@]}"
  run "${size} MiB attachment, plain" "${common[@]}" "@attachment=$(host_path "$work/attachment.bin")"
  run "${size} MiB attachment, STARTTLS" "${common[@]}" "${secure[@]}" "@attachment=$(host_path "$work/attachment.bin")"
done

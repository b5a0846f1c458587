#!/usr/bin/env bash
# The main job: builds the library, starts a real SMTP server on 127.0.0.1
# (aiosmtpd, storing what it receives), sends one mail through xprun, the
# stand-in database server — a subject and a sender name beyond ASCII in code
# page 65001, a text body and an attachment — and shows what arrived.
#   --windows   the same with quillpost.dll under Wine
#   --tls       through a local relay that takes mail only over STARTTLS and
#               after AUTH (aiosmtpd with a test CA made here with openssl),
#               logging in with @username and @password, the CA in @tls_cafile
set -euo pipefail
cd "$(dirname "$0")/.."
preset=linux
tls=
for arg in "$@"; do
  case "$arg" in
    --windows) preset=windows ;;
    --tls) tls=1 ;;
    *) echo "usage: $0 [--windows] [--tls]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh >/dev/null
echo "Building the $preset library..."
mkdir -p build
log="build/main-job-$preset.log"
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  exit 1
fi

work=$(mktemp -d /tmp/quillpost-main-job.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$preset" = windows ]; then
  . scripts/wine-env.sh
  xprun=(wine build/windows/bin/xprun.exe)
  host_path() { printf 'Z:%s' "$1" | tr / '\\'; }
else
  xprun=(build/linux/bin/xprun)
  host_path() { printf '%s' "$1"; }
fi

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/maildir"
# The server stops by itself after two minutes at the latest.
if [ -n "$tls" ]; then
  # A root, an intermediate and a certificate for localhost and 127.0.0.1.
  /usr/bin/python3 -c "
import sys; sys.path.insert(0, 'tests/platform'); import tls_peers
ca = tls_peers.TestCa('$work'); ca.make(); ca.concat('server.pem', 'leaf.pem', 'intermediate.pem')"
  timeout 120 /usr/bin/python3 tests/e2e/tls_relay.py starttls "$port" "$work/maildir" "$work/server.pem" \
    "$work/leaf.key" relay-user 'main-job password' unused-token >"$work/server.log" 2>&1 &
else
  timeout 120 /usr/bin/python3 tests/e2e/aiosmtpd_store.py "$port" "$work/maildir" >"$work/server.log" 2>&1 &
fi
server_pid=$!
for _ in $(seq 100); do
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done

attachment="$work/backup-report.csv"
{
  echo "database,size_mb,duration_s,status"
  echo "sales,10240,312,ok"
  echo "hr,512,17,ok"
  head -c 3000 /dev/urandom | base64 -w 0 | sed 's/^/blob,0,0,/'
} >"$attachment"

params=(
  "@from=dba@example.com"
  "@from_name=Serveur de données — Zürich"
  "@to=Équipe exploitation <ops@example.com>"
  "@bcc=audit@example.com"
  "@subject=Sauvegarde terminée ✓ (Ünïcode)"
  "@message=Toutes les bases ont été sauvegardées.
Rapport en pièce jointe."
  "@codepage:int=65001"
  "@attachment=$(host_path "$attachment")"
  "@server=127.0.0.1"
  "@port:int=$port"
)
if [ -n "$tls" ]; then
  # The name the certificate holds; @tls defaults to starttls once credentials are given.
  params+=("@server=localhost" "@username=relay-user" "@password=main-job password"
           "@tls_cafile=$(host_path "$work/root.pem")")
fi
echo "\$ xprun --xp-version"
"${xprun[@]}" --xp-version
echo "\$ xprun --verbose quillpost_sendmail ${params[*]:0:3} ..."
set +e
"${xprun[@]}" --verbose quillpost_sendmail "${params[@]}"
code=$?
set -e
echo "(return code $code)"
echo
/usr/bin/python3 scripts/show_mail.py "$work/maildir" "$attachment"
exit $code

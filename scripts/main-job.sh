#!/usr/bin/env bash
# The main job: builds the library, starts a real SMTP server on 127.0.0.1
# (aiosmtpd, storing what it receives), sends one mail through xprun, the
# stand-in database server — a subject and a sender name beyond ASCII in code
# page 65001, a text body and an attachment — and shows what arrived.
#   --windows   the same with quillpost.dll under Wine
#   --tls       through a local relay that takes mail only over STARTTLS and
#               after AUTH (aiosmtpd with a test CA made here with openssl),
#               logging in with @username and @password, the CA in @tls_cafile
#   --oauth     through a local relay that takes only tokens of a local token
#               endpoint (HTTPS with the same test CA), the token obtained
#               inside the call with a signed client assertion; shows the
#               grant that the endpoint saw
set -euo pipefail
cd "$(dirname "$0")/.."
preset=linux
tls=
oauth=
for arg in "$@"; do
  case "$arg" in
    --windows) preset=windows ;;
    --tls) tls=1 ;;
    --oauth) tls=1; oauth=1 ;;
    *) echo "usage: $0 [--windows] [--tls] [--oauth]" >&2; exit 2 ;;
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
endpoint_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$endpoint_pid" ] && kill "$endpoint_pid" 2>/dev/null || true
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
  if [ -n "$oauth" ]; then
    # The endpoint and its client: an RSA key with its certificate, the key file of the call.
    /usr/bin/python3 -c "
import json, sys; sys.path.insert(0, 'tests/oauth'); import endpoint_driver as d
d.make_keys('$work')
json.dump({'listeners': {'good': ['$work/server.pem', '$work/leaf.key']}, 'client_id': d.CLIENT_ID,
           'client_secret': d.CLIENT_SECRET, 'refresh_token': d.REFRESH_TOKEN, 'scope': d.SCOPE,
           'assertion_cert': '$work/assertion.crt', 'service_key': '$work/service.pem',
           'service_client': d.SERVICE_CLIENT, 'subject': 'relay-user', 'log': '$work/endpoint.log',
           'tokens': '$work/tokens.txt', 'ports': '$work/endpoint.ports', 'lifetime': 120}, open('$work/endpoint.json', 'w'))"
    : >"$work/tokens.txt"
    timeout 120 /usr/bin/python3 tests/e2e/token_endpoint.py "$work/endpoint.json" >"$work/endpoint.out" 2>&1 &
    endpoint_pid=$!
    for _ in $(seq 100); do [ -f "$work/endpoint.ports" ] && break; sleep 0.1; done
    endpoint_port=$(awk '{print $2}' "$work/endpoint.ports")
    timeout 120 /usr/bin/python3 tests/e2e/oauth_relay.py "$port" "$work/maildir" "$work/server.pem" \
      "$work/leaf.key" relay-user "$work/tokens.txt" XOAUTH2,OAUTHBEARER 0 "$work/auth.log" >"$work/server.log" 2>&1 &
  else
    timeout 120 /usr/bin/python3 tests/e2e/tls_relay.py starttls "$port" "$work/maildir" "$work/server.pem" \
      "$work/leaf.key" relay-user 'main-job password' unused-token >"$work/server.log" 2>&1 &
  fi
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
if [ -n "$oauth" ]; then
  params+=("@server=localhost" "@username=relay-user" "@tls_cafile=$(host_path "$work/root.pem")"
           "@oauth_token_url=https://localhost:$endpoint_port/good/token" "@oauth_client_id=app-0f3c2d"
           "@oauth_scope=https://outlook.office365.com/.default"
           "@oauth_key_file=$(host_path "$work/assertion.pem")")
elif [ -n "$tls" ]; then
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
if [ -n "$oauth" ]; then
  echo "The token endpoint saw (field names only, never their values):"
  /usr/bin/python3 -c "
import json
for line in open('$work/endpoint.log'):
    e = json.loads(line)
    if e.get('method') == 'POST':
        print('  POST %s over %s: grant %s, fields %s, %s' % (e['path'], e.get('tls'), e['grant'], ', '.join(e['fields']), e['verdict']))
for line in open('$work/auth.log'):
    e = json.loads(line)
    print('The relay: AUTH %s with the token the endpoint issued: %s' % (e['mechanism'], 'taken' if e['taken'] else e['reason']))"
  echo
fi
/usr/bin/python3 scripts/show_mail.py "$work/maildir" "$attachment"
exit $code

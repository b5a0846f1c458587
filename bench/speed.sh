#!/usr/bin/env bash
# Speed side by side, in one run, against Postfix's smtp-sink on 127.0.0.1:
#
#  big mails (1, 64 and 512 MiB attachments, one mail each): xprun on Linux,
#    xprun.exe under Wine (Wine's start-up measured apart and taken off), curl
#    --upload-file of the same mail pre-encoded (the limit: the bytes are
#    ready, only the transfer is left), curl -F (curl encodes the file), and
#    Python's smtplib; seconds, the ratio to the pre-encoded upload, peak memory;
#  small mails: calls per second of the procedure in one process (xpbench) at
#    1, 4, 16 and 64 threads, against a raw client that plays the same dialogue
#    from prepared bytes, on Linux and, both built for Windows, under Wine.
#
# usage: bench/speed.sh            (builds are not made here: build both presets first)
# environment: SIZES ("1 64 512"), THREADS ("1 4 16 64"), RUN_SECONDS (2, per small-mail run),
#   REPEAT (3: best of, for sizes up to 64 MiB), LINUX_LIBRARY / WINDOWS_LIBRARY (another
#   build of the library to measure, e.g. an older one), NO_WINE=1, NO_SMTPLIB=1
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
linux_bin=$root/build/linux/bin
windows_bin=$root/build/windows/bin
linux_library=$(realpath "${LINUX_LIBRARY:-$linux_bin/libquillpost.so}")
windows_library=$(realpath "${WINDOWS_LIBRARY:-$windows_bin/quillpost.dll}")
sizes=${SIZES:-1 64 512}
threads=${THREADS:-1 4 16 64}
run_seconds=${RUN_SECONDS:-2}
repeat=${REPEAT:-3}
use_wine=$([ "${NO_WINE:-}" = 1 ] && echo no || echo yes)

for tool in /usr/bin/time smtp-sink curl; do
    command -v "$tool" >/dev/null || { echo "speed.sh: needs $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
for program in "$linux_bin/xprun" "$linux_bin/xpbench" "$linux_bin/raw_smtp_client"; do
    [ -x "$program" ] || { echo "speed.sh: no $program (cmake --build --preset linux)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/qp-speed.XXXXXX)
sink_pid=
cleanup() {
    [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# ---- the server: smtp-sink takes every mail and throws it away ----
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sink_user=$([ "$(id -u)" = 0 ] && echo "-u nobody" || true)
# Bounded in time like every server we start; stopped at the end in any case.
timeout 3600 smtp-sink $sink_user "127.0.0.1:$port" 1000 &
sink_pid=$!
sleep 0.3

# ---- Wine: the Windows programs and the library under test in one folder ----
if [ "$use_wine" = yes ]; then
    for program in xprun.exe xpbench.exe raw_smtp_client.exe opends60.dll; do
        [ -f "$windows_bin/$program" ] || { echo "speed.sh: no $windows_bin/$program (cmake --build --preset windows, or NO_WINE=1)" >&2; exit 2; }
    done
    mkdir "$work/win"
    cp "$windows_bin"/{xprun.exe,xpbench.exe,raw_smtp_client.exe,opends60.dll} "$work/win/"
    cp "$windows_library" "$work/win/quillpost.dll"
    (cd "$root" && . scripts/wine-env.sh)
    export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all
fi
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# ---- measuring: seconds and peak resident set (KiB) of one command, best of n ----
measure() { # n command... ; prints "seconds kib"
    local n=$1 best= peak= i start end seconds kib
    shift
    for ((i = 0; i < n; i++)); do
        start=$(date +%s.%N)
        if ! /usr/bin/time -f '%M' -o "$work/time" "$@" >"$work/out" 2>&1; then
            echo "speed.sh: failed: $* ($(head -c 300 "$work/out"))" >&2
            echo "nan nan"
            return
        fi
        end=$(date +%s.%N)
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
        kib=$(tail -n 1 "$work/time")
        if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best=$seconds; peak=$kib; fi
    done
    echo "$best $peak"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan" || b <= 0) print "-"; else printf "%.2f", a / b }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; printf "%.2f", d < 0.005 ? 0.005 : d }'; }
mib() { awk -v k="$1" 'BEGIN { if (k == "nan") print "-"; else printf "%.1f", k / 1024 }'; }

mail_arguments=(@from=bench@example.com @to=sink@example.com "@subject=Big attachment"
                "@message=The attachment follows." @server=127.0.0.1 "@port:int=$port" @timeout:int=600000)
xprun_linux=("$linux_bin/xprun" --library "$linux_library")
xprun_wine=(env -C "$work/win" wine xprun.exe)

# ---- start-up and the floor of memory ----
linux_floor=$(measure 3 "$linux_bin/xprun" --library "$linux_library" --xp-version)
if [ "$use_wine" = yes ]; then
    wine_start=$(measure 3 "${xprun_wine[@]}" --xp-version)
fi

# ---- big mails ----
big_rows=()
for size in $sizes; do
    n=$([ "$size" -le 64 ] && echo "$repeat" || echo 1)
    file=$work/big-$size.bin
    head -c "$((size * 1024 * 1024))" /dev/urandom >"$file"
    # The pre-encoded mail: the library's own copy of the data section.
    "${xprun_linux[@]}" --sysadmin quillpost_sendmail "${mail_arguments[@]}" "@attachment=$file" "@dumpmsg=$work/dump.eml" >/dev/null
    tail -c +7 "$work/dump.eml" >"$work/mail.eml" # without the "DATA" line
    rm -f "$work/dump.eml"
    curl_arguments=(-sS --url "smtp://127.0.0.1:$port" --mail-from bench@example.com --mail-rcpt sink@example.com)

    upload=$(measure "$n" curl "${curl_arguments[@]}" --upload-file "$work/mail.eml")
    linux=$(measure "$n" "${xprun_linux[@]}" quillpost_sendmail "${mail_arguments[@]}" "@attachment=$file")
    curl_f=$(measure "$n" curl "${curl_arguments[@]}" -H "Subject: Big attachment" \
        -F "=The attachment follows.;type=text/plain" -F "=@$file;encoder=base64")
    smtplib="nan nan"
    [ "${NO_SMTPLIB:-}" = 1 ] || smtplib=$(measure "$n" /usr/bin/python3 "$root/bench/smtplib_send.py" 127.0.0.1 "$port" "$file")
    wine="nan nan"
    [ "$use_wine" = yes ] && wine=$(measure "$n" "${xprun_wine[@]}" quillpost_sendmail "${mail_arguments[@]}" "@attachment=$(windows_path "$file")")
    rm -f "$file" "$work/mail.eml"

    read -r t_up m_up <<<"$upload"; read -r t_lx m_lx <<<"$linux"; read -r t_cf m_cf <<<"$curl_f"
    read -r t_py m_py <<<"$smtplib"; read -r t_wn m_wn <<<"$wine"
    t_wn_net=nan
    [ "$t_wn" != nan ] && t_wn_net=$(minus "$t_wn" "${wine_start% *}")
    big_rows+=("$(printf '%5s MiB | %7s | %7s %5s %7s | %7s %5s %7s | %7s %5s | %7s %5s %7s' \
        "$size" "$t_up" "$t_lx" "$(ratio "$t_lx" "$t_up")" "$(mib "$m_lx")" \
        "$t_wn_net" "$(ratio "$t_wn_net" "$t_up")" "$(mib "$m_wn")" \
        "$t_cf" "$(ratio "$t_cf" "$t_up")" "$t_py" "$(ratio "$t_py" "$t_up")" "$(mib "$m_py")")")
done

# ---- small mails ----
small_data=$work/small-data.eml
"${xprun_linux[@]}" --sysadmin quillpost_sendmail @from=bench@example.com @to=sink@example.com "@subject=Nightly report" \
    "@message=The nightly job finished without errors." @server=127.0.0.1 "@port:int=$port" "@dumpmsg=$work/small.eml" >/dev/null
tail -c +7 "$work/small.eml" >"$small_data"
rate() { sed -n 's/.*calls_per_second=\([0-9.]*\).*/\1/p' "$work/out"; }
run_rate() { "$@" >"$work/out" 2>&1 || true; rate; }
small_rows=()
for t in $threads; do
    raw=$(run_rate "$linux_bin/raw_smtp_client" 127.0.0.1 "$port" "$t" "$run_seconds" "$small_data")
    lib=$(run_rate "$linux_bin/xpbench" "$linux_library" 127.0.0.1 "$port" "$t" "$run_seconds")
    row=$(printf '%3s threads | %9s %9s %5s' "$t" "$raw" "$lib" "$(ratio "${lib:-nan}" "${raw:-nan}")")
    if [ "$use_wine" = yes ]; then
        wraw=$(cd "$work/win" && run_rate wine raw_smtp_client.exe 127.0.0.1 "$port" "$t" "$run_seconds" "$(windows_path "$small_data")")
        wlib=$(cd "$work/win" && run_rate wine xpbench.exe quillpost.dll 127.0.0.1 "$port" "$t" "$run_seconds")
        wcom=$(cd "$work/win" && run_rate wine xpbench.exe quillpost.dll 127.0.0.1 "$port" "$t" "$run_seconds" com)
        row+=$(printf ' | %9s %9s %5s %9s %5s' "$wraw" "$wlib" "$(ratio "${wlib:-nan}" "${wraw:-nan}")" \
            "$wcom" "$(ratio "${wcom:-nan}" "${wraw:-nan}")")
    fi
    small_rows+=("$row")
done

# ---- the table ----
echo "library (Linux): $linux_library"
[ "$use_wine" = yes ] && echo "library (Wine):  $windows_library"
echo "process floor: xprun $(mib "${linux_floor#* }") MiB on Linux"
[ "$use_wine" = yes ] && echo "Wine: xprun.exe --xp-version takes ${wine_start% *} s (taken off xprun.exe's times) and $(mib "${wine_start#* }") MiB"
echo
echo "big mails: seconds, ratio to curl --upload-file of the pre-encoded mail, peak RSS in MiB"
echo "   size   | upload  |  xprun  ratio    MiB | xprun.exe (Wine)    | curl -F  ratio | smtplib ratio    MiB"
for row in "${big_rows[@]}"; do echo "$row"; done
echo
echo "small mails: calls per second (raw: the dialogue from prepared bytes; com: COM kept by the host's threads)"
header="            |  raw/Lin   xpbench ratio"
[ "$use_wine" = yes ] && header+=" |  raw/Wine   xpbench ratio       com ratio"
echo "$header"
for row in "${small_rows[@]}"; do echo "$row"; done

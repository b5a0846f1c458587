#!/bin/sh
# Runs a Windows program of the build under Wine for CTest. Under heavy
# parallel load Wine now and then ends a process while it starts, before the
# program's main: exit code 1 and not a byte of output, which no test program
# of ours gives. Such a run says nothing about the program, so it is made again
# (at most twice more); any other run is passed on as it ended.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne 1 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge 3 ]; then
    break
  fi
  echo "wine_run: the run ended before the program's main; it is made again" >&2
  attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
exit "$status"

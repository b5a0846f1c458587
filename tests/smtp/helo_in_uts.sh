#!/bin/sh
# Runs the HELO-name tests with a host name set in a UTS namespace of their own:
# a dotted name goes out as it is, a single label that the resolver maps to no
# dotted name ("localhost", from /etc/hosts) gives the loopback literal.
# Skipped (77) where a namespace cannot be had (not root).
tests="$1"
unshare --uts true 2>/dev/null || exit 77
status=0
for row in "mail.example.test mail.example.test" "localhost [127.0.0.1]"; do
  set -- $row
  unshare --uts sh -c "hostname '$1' && QP_EXPECT_HELO='$2' exec '$tests' --gtest_filter='HeloName.*'" || status=1
done
exit $status

"""Runs the host address list's unit test (HostAddressList.*) in a network
namespace of its own (netns.py) where the resolver stand-in and the hosts file
know a few names, telling it every address the system's resolver gives for
each, in its order: the same C library (or, under Wine, the same C library
behind GetAddrInfoW) must give the library the same list.

usage: host_addresses_in_netns.py TEST_EXECUTABLE [windows]
"""
import os
import socket
import subprocess
import sys

import netns

RECORDS = {
    "relay.example.test": {"A": ["127.0.0.2", "127.0.0.3"], "AAAA": ["::2", "2001:db8::25"]},
    "v6.example.test": {"AAAA": ["2001:db8::1:0:0:1"]},
    "v4.example.test": {"A": ["192.0.2.25"]},
}
# A hosts file may name one address twice; the list holds it once.
HOSTS = "127.0.0.5 twice.example.test\n127.0.0.5 twice.example.test\n"
# Every address of each name, whatever order the resolver sorts them in.
EXPECTED = {
    "relay.example.test": {"127.0.0.2", "127.0.0.3", "::2", "2001:db8::25"},
    "v6.example.test": {"2001:db8::1:0:0:1"},
    "v4.example.test": {"192.0.2.25"},
    "twice.example.test": {"127.0.0.5"},
}


def resolver_order(name):
    texts = []
    for family, _, _, _, address in socket.getaddrinfo(name, None, socket.AF_UNSPEC, socket.SOCK_STREAM,
                                                       socket.IPPROTO_TCP):
        if address[0] not in texts:
            texts.append(address[0])
    return texts


def inside(command):
    rows = []
    for name, addresses in EXPECTED.items():
        order = resolver_order(name)
        if set(order) != addresses:
            print("the resolver gives %r for %s" % (order, name))
            return 1
        rows.append("%s=%s" % (name, ",".join(order)))
    env = dict(os.environ, QP_HOST_ADDRESSES=";".join(rows))
    return subprocess.run(command + ["--gtest_filter=HostAddressList.*"], env=env).returncode


def main():
    if sys.argv[1] == "--inside":
        sys.exit(inside(sys.argv[2:]))
    if not netns.available():
        sys.exit(77)
    windows = len(sys.argv) > 2 and sys.argv[2] == "windows"
    executable = ["wine", sys.argv[1]] if windows else [sys.argv[1]]
    result = netns.run(["/usr/bin/python3", os.path.abspath(__file__), "--inside"] + executable, records=RECORDS,
                       hosts=HOSTS, addresses=["127.0.0.2", "127.0.0.3", "::2"], wine=windows)
    sys.stdout.write(result["stdout"])
    sys.stderr.write(result["stderr"])
    for name in EXPECTED:
        if name in RECORDS and [name, "AAAA"] not in result["queries"]:
            print("no AAAA query for %s reached the resolver stand-in" % name)
            sys.exit(1)
    sys.exit(result["code"])


if __name__ == "__main__":
    main()

"""Runs a command where the name service never answers, and reports how it went.

Meant to run as the first program of a new network and mount namespace
(`unshare -rn --mount`): it brings up the namespace's own loopback, binds a UDP
socket on 127.0.0.1:53 that reads every query and answers none, bind-mounts a
resolv.conf naming only that address over /etc/resolv.conf (in this namespace
alone), runs the command after "--", and prints one JSON line: the command's
exit code, its output, the seconds it took, and how many queries arrived.
Nothing can leave the namespace: it has no interface but its loopback.
"""
import json
import socket
import subprocess
import sys
import tempfile
import threading
import time


def main():
    command = sys.argv[sys.argv.index("--") + 1:]
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    resolver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    resolver.bind(("127.0.0.1", 53))
    resolver.settimeout(0.2)
    queries = [0]
    done = threading.Event()

    def swallow():
        while not done.is_set():
            try:
                resolver.recv(4096)
                queries[0] += 1
            except socket.timeout:
                continue

    threading.Thread(target=swallow, daemon=True).start()
    with tempfile.NamedTemporaryFile("w", suffix=".resolv.conf") as conf:
        # The resolver's own waits are longer than the call's time-out, so the call must bound them.
        conf.write("nameserver 127.0.0.1\noptions timeout:5 attempts:2\n")
        conf.flush()
        subprocess.run(["mount", "--bind", conf.name, "/etc/resolv.conf"], check=True)
        started = time.monotonic()
        run = subprocess.run(command, capture_output=True, timeout=240)
        seconds = time.monotonic() - started
    done.set()
    print(json.dumps({"code": run.returncode, "stdout": run.stdout.decode("utf-8", "replace"),
                      "stderr": run.stderr.decode("utf-8", "replace")[-2000:], "seconds": seconds,
                      "queries": queries[0]}))


if __name__ == "__main__":
    main()

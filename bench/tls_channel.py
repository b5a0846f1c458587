"""Runs qp_tls_bench against a local `openssl s_server` and a plain sink.

    bench/tls_channel.py [--windows]

The server and the sink stop by themselves; the certificates are the test CA
of tests/platform/tls_peers.py.
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "platform"))
import tls_peers  # noqa: E402


def plain_sink():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(120)

    def drain():
        try:
            connection, _ = listener.accept()
            connection.settimeout(60)
            while connection.recv(1 << 20):
                pass
        except OSError:
            pass

    threading.Thread(target=drain, daemon=True).start()
    return listener.getsockname()[1]


def main():
    windows = sys.argv[1:2] == ["--windows"]
    with tempfile.TemporaryDirectory(prefix="qp-tls-bench-") as directory:
        ca = tls_peers.TestCa(directory)
        ca.make()
        port = tls_peers.free_port()
        command = ["timeout", "120", "openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-quiet",
                   "-cert", ca.path("leaf.pem"), "-key", ca.path("leaf.key"), "-cert_chain", ca.path("chain.pem"),
                   "-no-CAfile", "-no-CApath", "-no-CAstore"]
        server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            tls_peers.wait_listening(port)
            root = ca.path("root.pem")
            if windows:
                bench = ["wine", os.path.join(ROOT, "build/windows/bin/qp_tls_bench.exe"), str(port),
                         str(plain_sink()), tls_peers.windows_path(root)]
            else:
                bench = [os.path.join(ROOT, "build/linux/bin/qp_tls_bench"), str(port), str(plain_sink()), root]
            return subprocess.run(bench, timeout=300).returncode
        finally:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())

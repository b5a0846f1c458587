"""Runs a command in a network namespace of the test's own, with the resolver
stand-in, and reports how it went. Nothing the command does can leave this
machine: the namespace has no interface but its loopback.

    result = netns.run(["xprun", ...], records={"relay.example.test": {"AAAA": ["::1"]}},
                       addresses=["127.0.0.2", "::2"],
                       servers=[netns.aiosmtpd("::1", 2525, maildir)])

The namespace (`unshare` of network, mount, PID and UTS, as the user namespace's
root) gets its loopback up with 127.0.0.1 and ::1 and the addresses the test
adds; the resolver stand-in (resolver_standin.py) on 127.0.0.1:53; a
resolv.conf naming only it and a hosts file knowing only localhost (plus the
test's lines), both bind-mounted over the machine's in this namespace alone;
optionally a host name of its own. Then the servers start (each waited for on
its address and port), then the command. The namespace's first process is this
file's main(): when it ends, every process of the namespace ends with it, so
the servers and a wineserver stop by themselves.

Under Wine (harness.PLATFORM "windows") sockets are made by the wineserver, so
a fresh wineserver must run inside the namespace: a tmpfs over Wine's socket
folder hides the machine's wineserver, and an overlay over the prefix keeps
whatever this one writes out of the build's prefix.

run() returns a dict: code, stdout, stderr, seconds (the command alone),
queries ([name, type] as they came), links (the namespace's interfaces, which
run() checks are only "lo"), servers (each one's output).
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_SECONDS = 300
HOSTS = "127.0.0.1 localhost\n::1 localhost\n"
# The resolver's own waits are short: the stand-in answers at once or not at all.
RESOLV_CONF = "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n"


def aiosmtpd(host, port, maildir, lifetime_seconds=RUN_SECONDS):
    """A server entry: Debian's aiosmtpd storing what it accepts in maildir (aiosmtpd_store.py)."""
    return {"command": ["timeout", str(lifetime_seconds), "/usr/bin/python3", os.path.join(HERE, "aiosmtpd_store.py"),
                        str(port), maildir, host], "host": host, "port": port}


def server(command, host, port, lifetime_seconds=RUN_SECONDS):
    """A server entry of any command that listens on host and port, ended after lifetime_seconds."""
    return {"command": ["timeout", str(lifetime_seconds)] + list(command), "host": host, "port": port}


def available():
    """True where a namespace of the test's own can be had."""
    try:
        return subprocess.run(["unshare", "-rn", "--mount", "--pid", "--fork", "true"], capture_output=True,
                              timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def run(command, records=None, addresses=(), hosts="", hostname=None, servers=(), wine=False, timeout=240):
    setup = {"command": list(command), "records": records or {}, "addresses": list(addresses), "hosts": hosts,
            "hostname": hostname, "servers": list(servers), "wine": wine, "timeout": timeout}
    with tempfile.NamedTemporaryFile("w", suffix=".json", prefix="qp-netns-") as setup_file:
        json.dump(setup, setup_file)
        setup_file.flush()
        outer = ["unshare", "-rn", "--mount", "--pid", "--fork", "--mount-proc", "--uts",
                 "/usr/bin/python3", os.path.abspath(__file__), setup_file.name]
        done = subprocess.run(outer, capture_output=True, timeout=timeout + 120, stdin=subprocess.DEVNULL)
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    if done.returncode != 0 or not lines:
        raise RuntimeError("the namespace run failed (%d): %s" % (done.returncode,
                                                                  done.stderr.decode("utf-8", "replace")[-3000:]))
    result = json.loads(lines[-1])
    if result["links"] != ["lo"]:
        raise AssertionError("the namespace has interfaces other than its loopback: %r" % result["links"])
    return result


# What follows runs inside the namespace.

def bind_file(text, target, holder):
    path = os.path.join(holder, os.path.basename(target))
    with open(path, "w") as out:
        out.write(text)
    subprocess.run(["mount", "--bind", path, target], check=True)


def bring_up_loopback(addresses):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for address in addresses:
        if ":" in address:
            subprocess.run(["ip", "-6", "addr", "add", address + "/128", "dev", "lo", "nodad"], check=True)
        else:
            subprocess.run(["ip", "addr", "add", address + "/32", "dev", "lo"], check=True)


def links():
    out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, check=True).stdout.decode()
    return [line.split(":")[1].strip().split("@")[0] for line in out.splitlines()]


def wait_for(host, port, deadline_seconds=20.0):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    end = time.monotonic() + deadline_seconds
    while time.monotonic() < end:
        with socket.socket(family, socket.SOCK_STREAM) as probe:
            probe.settimeout(0.5)
            if probe.connect_ex((host, port)) == 0:
                return True
        time.sleep(0.05)
    return False


def private_wine(holder):
    """A fresh wineserver for this namespace over an overlay of the prefix."""
    prefix = os.environ["WINEPREFIX"]
    sockets = "/tmp/.wine-%d" % os.getuid()
    os.makedirs(sockets, mode=0o700, exist_ok=True)
    # Wine refuses a socket folder that others may enter.
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0700", "tmpfs", sockets], check=True)
    upper, work = os.path.join(holder, "upper"), os.path.join(holder, "work")
    os.makedirs(upper)
    os.makedirs(work)
    subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                    "lowerdir=%s,upperdir=%s,workdir=%s" % (prefix, upper, work), prefix], check=True)
    # Wine's own services start with the first program and keep the pipes they inherit.
    subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, env=dict(os.environ, WINEDEBUG="-all"))


def start_servers(entries):
    started = []
    for entry in entries:
        log = tempfile.TemporaryFile()
        process = subprocess.Popen(entry["command"], stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        started.append((process, log))
        if not wait_for(entry["host"], entry["port"]):
            raise RuntimeError("server did not start: %r" % entry["command"])
    return started


def server_outputs(started):
    outputs = []
    for process, log in started:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        log.seek(0)
        outputs.append(log.read().decode("utf-8", "replace")[-3000:])
    return outputs


def main(spec_path):
    with open(spec_path) as setup_file:
        setup = json.load(setup_file)
    sys.path.insert(0, HERE)
    from resolver_standin import ResolverStandIn
    with tempfile.TemporaryDirectory(prefix="qp-netns-") as holder:
        bring_up_loopback(setup["addresses"])
        if setup["hostname"]:
            subprocess.run(["hostname", setup["hostname"]], check=True)
        bind_file(RESOLV_CONF, "/etc/resolv.conf", holder)
        bind_file(HOSTS + setup["hosts"], "/etc/hosts", holder)
        if setup["wine"]:
            private_wine(holder)
        with ResolverStandIn(setup["records"]) as resolver:
            started = start_servers(setup["servers"])
            began = time.monotonic()
            done = subprocess.run(setup["command"], capture_output=True, timeout=setup["timeout"],
                                  stdin=subprocess.DEVNULL, env=dict(os.environ, WINEDEBUG="-all"))
            seconds = time.monotonic() - began
            outputs = server_outputs(started)
        print(json.dumps({"code": done.returncode, "stdout": done.stdout.decode("utf-8", "replace"),
                          "stderr": done.stderr.decode("utf-8", "replace")[-3000:], "seconds": seconds,
                          "queries": resolver.queries, "links": links(), "servers": outputs}))


if __name__ == "__main__":
    main(sys.argv[1])

# SPDX-License-Identifier: GPL-2.0-or-later
"""Shared pieces of the benchmarks: a korvane server in a scratch program
directory on a free loopback port, a station socket, CPU figures."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROMPT = b"Files>"
CLK_TCK = os.sysconf("SC_CLK_TCK")


def build_dir(argv, index=1):
    return argv[index] if len(argv) > index else os.path.join(ROOT, "build", "plain")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """The real server with an area A (files) and an upload area U."""

    def __init__(self, build, extra_node_cfg=""):
        korvane = os.path.join(build, "bin", "korvane")
        if not os.access(korvane, os.X_OK):
            raise SystemExit(f"{korvane} is missing; build first")
        self.work = tempfile.mkdtemp(prefix="korvane-bench-")
        self.files = os.path.join(self.work, "files") + "/"
        self.upload = os.path.join(self.work, "upload") + "/"
        prog = os.path.join(self.work, "prog")
        for d in (prog, self.files, self.upload):
            os.makedirs(d, exist_ok=True)
        shutil.copy(korvane, os.path.join(prog, "korvane"))
        lines = ["1", "10", "Korvane Bench", f"A,{self.files},Files,Y,N", f"U,{self.upload},Uploads,Y,Y", "*",
                 PROMPT.decode()]
        with open(os.path.join(prog, "korvane.cfg"), "w") as f:
            f.write("".join(line + "\r\n" for line in lines))
        for name in ("korvane.hlp", "korvane.inf"):
            with open(os.path.join(prog, name), "w") as f:
                f.write("Bench\r\n")
        self.port = free_port()
        with open(os.path.join(prog, "node.cfg"), "w") as f:
            f.write(f"link = tcp\nlisten = 127.0.0.1:{self.port}\n{extra_node_cfg}")
        self.out = open(os.path.join(self.work, "stdout.txt"), "wb")
        self.proc = subprocess.Popen([os.path.join(prog, "korvane")], cwd=self.work, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        else:
            self.stop()
            raise SystemExit("the server did not start")
        time.sleep(0.3)  # the probe connection above is sent away and closed

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK

    def wakeups(self):
        """Voluntary and involuntary context switches: each one a wake-up."""
        counts = {}
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if "ctxt_switches" in line:
                    key, value = line.split(":")
                    counts[key] = int(value)
        return counts.get("voluntary_ctxt_switches", 0) + counts.get("nonvoluntary_ctxt_switches", 0)

    def peak_rss_kib(self):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.out.close()
        shutil.rmtree(self.work, ignore_errors=True)


class Station:
    def __init__(self, port, call="G4ABC"):
        # The last session may still be ending: a busy server is called again.
        for _ in range(100):
            self.sock = socket.create_connection(("127.0.0.1", port))
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.buffer = b""
            first = self.sock.recv(4096)
            if first.startswith(b"Callsign:"):
                self.buffer = first
                break
            self.sock.close()
            time.sleep(0.2)
        self.read_until(b"Callsign:")
        self.sock.sendall(call.encode() + b"\r")
        self.read_until(PROMPT)

    def read_until(self, wanted, timeout=30):
        deadline = time.monotonic() + timeout
        while wanted not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit(f"no {wanted!r} within {timeout} s; got {self.buffer[-200:]!r}")
            self.sock.settimeout(left)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise SystemExit(f"the server closed before {wanted!r}")
            self.buffer += chunk
        at = self.buffer.index(wanted) + len(wanted)
        taken, self.buffer = self.buffer[:at], self.buffer[at:]
        return taken

    def read_exactly(self, count, timeout=30):
        self.sock.settimeout(timeout)
        while len(self.buffer) < count:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise SystemExit("the server closed")
            self.buffer += chunk
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def close(self):
        """Says bye and waits for the server to end the session."""
        try:
            self.sock.sendall(b"B\r")
            self.sock.settimeout(10)
            while self.sock.recv(65536):
                pass
        except OSError:
            pass
        self.sock.close()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]

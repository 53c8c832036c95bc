#!/usr/bin/python3
"""How long the program takes to end on a signal while a server never answers.

Starts the program (path given) in a temporary application folder, watching one product at a
web service on loopback that accepts every connection and never answers; "Config"/"CheckTimeup"
is 0. Once the pass's query (or, with --update-check, the start-up update check) is waiting,
sends the signal and times the way to the exit. Prints one line per run and the median.

    scripts/measure-ending.py build/test/tolvaren [--signal TERM] [--runs 5] [--update-check]
"""

import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

GIVE_UP_S = 60


class SilentServer:
    """Accepts connections on 127.0.0.1 and never sends a byte."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.accepted = threading.Event()
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)
            self.accepted.set()

    def close(self):
        for conn in self.held:
            conn.close()
        self.sock.close()


def one_run(exe, signal_number, update_check):
    server = SilentServer()
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "app")
        os.makedirs(folder)
        host = "127.0.0.1:%d" % server.port
        ini = "[RUN]\r\nONCE=OK\r\n[HOSTS]\r\nLITE=%s\r\n" % host
        if update_check:
            ini += "MAKER=http://%s\r\n" % host
        ini += "[Config]\r\nInterval=1\r\nCheckTimeup=0\r\nSTARTUP=1\r\n"
        with open(os.path.join(folder, "tolvaren.ini"), "wb") as f:
            f.write(ini.encode("ascii"))
        with open(os.path.join(folder, "list.txt"), "wb") as f:
            f.write(b"Item\r\nhttps://shop/exec/obidos/ASIN/B000000001/\r\n1\r\nB000000001\r\nCheck\r\n0\r\n\r\n")
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "TOLVAREN_APP_DIR": folder,
            "TOLVAREN_NON_INTERACTIVE": "1",
            "XDG_CONFIG_HOME": os.path.join(tmp, "xdg"),
        })
        process = subprocess.Popen([exe, "/minimized"], env=env)
        try:
            if not server.accepted.wait(60):
                raise RuntimeError("the program never asked the server")
            time.sleep(0.3)  # well inside the wait
            sent = time.monotonic()
            process.send_signal(signal_number)
            try:
                process.wait(GIVE_UP_S)
                return time.monotonic() - sent
            except subprocess.TimeoutExpired:
                return None
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("executable")
    parser.add_argument("--signal", default="TERM", choices=["TERM", "INT", "HUP"])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--update-check", action="store_true", help="end during the start-up update check")
    args = parser.parse_args()
    signal_number = getattr(signal, "SIG" + args.signal)
    figures = []
    for run in range(args.runs):
        seconds = one_run(os.path.abspath(args.executable), signal_number, args.update_check)
        if seconds is None:
            print("run %d: still running %d s after SIG%s (killed)" % (run + 1, GIVE_UP_S, args.signal))
            figures.append(float(GIVE_UP_S))
        else:
            print("run %d: exited %.3f s after SIG%s" % (run + 1, seconds, args.signal))
            figures.append(seconds)
        sys.stdout.flush()
    print("median: %.3f s" % statistics.median(figures))


if __name__ == "__main__":
    main()

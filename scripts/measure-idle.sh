#!/usr/bin/env bash
# What the program costs when it only waits: memory once its window is up and idle, the peak
# memory of --version and --help, and how long start-up takes with a long list. Prints one table.
#
#     scripts/measure-idle.sh build/rel/tolvaren [--runs 3] [--platform xvfb|offscreen]
#
# Measure a Release build on a quiet machine. The program watches a generated list pointed at a
# loopback port nobody listens on, with a long interval, so no network is involved:
#   idle RSS / private dirty   500 products, window shown, /proc/PID/smaps_rollup after the log
#                              says "ready" and 5 s of quiet
#   --version / --help         peak RSS from /usr/bin/time -v
#   start to ready (log)       10,000 products: from the log's "start" line to its "ready" line
#   start to ready (process)   10,000 products: from spawning the process to the "ready" line
#   whole run                  10,000 products: from spawning to the exit, SIGTERM sent at "ready"
# Each figure is the median of the runs.
set -euo pipefail
exec python3 - "$@" <<'PYTHON'
import argparse
import datetime
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser(prog="measure-idle.sh")
parser.add_argument("executable")
parser.add_argument("--runs", type=int, default=3)
parser.add_argument("--platform", choices=["xvfb", "offscreen"],
                    default="xvfb" if shutil.which("Xvfb") else "offscreen")
parser.add_argument("--idle-seconds", type=float, default=5.0)
args = parser.parse_args()
exe = os.path.abspath(args.executable)


def dead_port():
    """A loopback port nobody listens on: connections are refused at once."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_folder(tmp, products):
    folder = os.path.join(tmp, "app")
    os.makedirs(folder)
    ini = ("[RUN]\r\nONCE=OK\r\n[HOSTS]\r\nLITE=127.0.0.1:%d\r\n"
           "[Config]\r\nInterval=30000\r\nSTARTUP=1\r\n" % dead_port())
    with open(os.path.join(folder, "tolvaren.ini"), "wb") as f:
        f.write(ini.encode("ascii"))
    rows = []
    for n in range(products):
        asin = "B%09d" % (n + 1)
        rows.append("商品 %d\r\nhttps://shop/exec/obidos/ASIN/%s/\r\n1\r\n%s\r\nCheck\r\n0\r\n\r\n" % (n + 1, asin, asin))
    with open(os.path.join(folder, "list.txt"), "wb") as f:
        f.write("".join(rows).encode("cp932"))
    return folder


class Display:
    def __init__(self, platform):
        self.env = dict(os.environ)
        self.xvfb = None
        if platform == "offscreen":
            self.env["QT_QPA_PLATFORM"] = "offscreen"
            return
        for number in range(90, 120):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
                break
        self.xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists("/tmp/.X11-unix/X%d" % number):
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                raise SystemExit("Xvfb did not start")
            time.sleep(0.05)
        self.env["DISPLAY"] = ":%d" % number
        self.env["QT_QPA_PLATFORM"] = "xcb"

    def close(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()


def log_time(line):
    return datetime.datetime.fromisoformat(line.split(" ", 1)[0])


def start(display, tmp, products):
    folder = make_folder(tmp, products)
    env = dict(display.env)
    env.update({"TOLVAREN_APP_DIR": folder, "TOLVAREN_NON_INTERACTIVE": "1",
                "XDG_CONFIG_HOME": os.path.join(tmp, "xdg")})
    log = os.path.join(folder, "tolvaren.log")
    spawned = time.monotonic()
    process = subprocess.Popen([exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    deadline = spawned + 120
    while True:
        if os.path.exists(log):
            with open(log, encoding="utf-8") as f:
                lines = f.read().splitlines()
            ready = [l for l in lines if " ready " in l]
            if ready:
                seen = time.monotonic()
                first = [l for l in lines if " start " in l][0]
                in_log = (log_time(ready[0]) - log_time(first)).total_seconds()
                return process, in_log, seen - spawned, spawned
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            raise SystemExit("the program did not get ready (exit %s)" % process.poll())
        time.sleep(0.001)


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def smaps(pid):
    fields = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[-1] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1])
    return fields


def peak_rss_kb(option, display):
    result = subprocess.run(["/usr/bin/time", "-v", exe, option], env=display.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    raise SystemExit("no peak RSS from /usr/bin/time")


display = Display(args.platform)
figures = {k: [] for k in ["rss", "pss", "dirty", "version", "help", "log", "ready", "whole"]}
try:
    for run in range(args.runs):
        with tempfile.TemporaryDirectory() as tmp:
            process, _, _, _ = start(display, tmp, 500)
            time.sleep(args.idle_seconds)
            rollup = smaps(process.pid)
            stop(process)
            figures["rss"].append(rollup["Rss"] / 1024)
            figures["pss"].append(rollup["Pss"] / 1024)
            figures["dirty"].append(rollup["Private_Dirty"] / 1024)
        figures["version"].append(peak_rss_kb("--version", display) / 1024)
        figures["help"].append(peak_rss_kb("--help", display) / 1024)
        with tempfile.TemporaryDirectory() as tmp:
            process, in_log, to_ready, spawned = start(display, tmp, 10000)
            stop(process)
            figures["log"].append(in_log * 1000)
            figures["ready"].append(to_ready * 1000)
            figures["whole"].append((time.monotonic() - spawned) * 1000)
finally:
    display.close()

m = {k: statistics.median(v) for k, v in figures.items()}
print("%s, platform %s, median of %d runs; load average %s" % (
    exe, args.platform, args.runs, " ".join(open("/proc/loadavg").read().split()[:3])))
print("| measure | value |")
print("|---|---|")
print("| idle, 500 products: RSS | %.1f MB |" % m["rss"])
print("| idle, 500 products: PSS | %.1f MB |" % m["pss"])
print("| idle, 500 products: private dirty | %.1f MB |" % m["dirty"])
print("| --version peak RSS | %.1f MB |" % m["version"])
print("| --help peak RSS | %.1f MB |" % m["help"])
print("| 10,000 products: start to ready (log) | %.0f ms |" % m["log"])
print("| 10,000 products: spawn to ready (process) | %.0f ms |" % m["ready"])
print("| 10,000 products: whole run, ended at ready | %.0f ms |" % m["whole"])
PYTHON

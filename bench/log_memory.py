#!/usr/bin/python3
"""Peak memory and time of reading a data log back, for a day and a week of the simulated column
at level 2 (78 545 and 549 815 ticks, both loops regulating, as kr52ctl monitor writes them):

  log info          kr52ctl log info LOG
  log export xlsx   kr52ctl log export LOG -o OUT.xlsx
  log export csv    kr52ctl log export LOG -o OUT.csv
  --view            kr52 --view LOG on the offscreen platform, until its window is drawn (its CPU
                    time stands still for a second); the time is up to the last CPU it used

Each runs in a process of its own; the peak is the kernel's high-water mark of its resident
memory (VmHWM). Target: peak <= 0.5 x the log's size + 50 MB, times no worse than before.

Usage: bench/log_memory.py [BUILD_DIR] [--runs N] [--keep DIR]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

DAY_TICKS = 78545
PRESET = ["--set", "BakMode=3", "--set", "dBakNagrevParam=95", "--set", "SlivMode=2",
          "--set", "dSlivParam=79", "--set", "dSlivTDefMax=85", "--set", "bBrezenhem=1"]


def proc_times(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, clock ticks


def hwm_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run_to_end(cmd, env=None):
    """Runs cmd to its end: (seconds, peak KB) from wait4's rusage."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.monotonic() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}: {p.stderr.read().decode()}")
    return elapsed, usage.ru_maxrss


def run_until_idle(cmd, env):
    """Runs a window until its CPU time stands still for a second: (seconds to then, peak KB)."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    last, last_change, peak = -1, t0, 0
    while True:
        time.sleep(0.02)
        if p.poll() is not None:
            sys.exit(f"ended early ({p.returncode}): {' '.join(cmd)}")
        ticks = proc_times(p.pid)
        peak = max(peak, hwm_kb(p.pid))
        now = time.monotonic()
        if ticks != last:
            last, last_change = ticks, now
        elif now - last_change > 1.0:
            break
    p.terminate()
    p.wait()
    return last_change - t0, peak


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2]


def main():
    args = sys.argv[1:]
    runs, keep = 3, None
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    if "--keep" in args:
        i = args.index("--keep")
        keep = args[i + 1]
        del args[i:i + 2]
    build = args[0] if args else "build/default"
    ctl = os.path.join(build, "tools", "kr52ctl")
    kr52 = os.path.join(build, "app", "kr52")
    work = keep or tempfile.mkdtemp(prefix="kr52-logmem-")
    os.makedirs(work, exist_ok=True)
    profile = os.path.join(work, "p.ini")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    print(f"{'log':5} {'MB':>6} {'command':16} {'peak MB':>8} {'target':>7} {'ratio':>6} "
          f"{'time s (median, min-max of ' + str(runs) + ')':>32}")
    for name, days in (("day", 1), ("week", 7)):
        log = os.path.join(work, f"{name}.txt")
        if not os.path.exists(log):
            subprocess.run([ctl, "--profile", profile, "--simulate", "monitor", *PRESET,
                            "--heater", "--draw-off", "--tick-ms", "0",
                            "--ticks", str(DAY_TICKS * days), "--quiet", "--params", "--level",
                            "2", "--log", log], check=True, stdout=subprocess.DEVNULL)
        size_mb = os.path.getsize(log) / 1e6
        target = 0.5 * size_mb + 50
        cases = [
            ("log info", lambda: run_to_end([ctl, "--profile", profile, "log", "info", log])),
            ("log export xlsx", lambda: run_to_end(
                [ctl, "--profile", profile, "log", "export", log, "-o",
                 os.path.join(work, f"{name}.xlsx")])),
            ("log export csv", lambda: run_to_end(
                [ctl, "--profile", profile, "log", "export", log, "-o",
                 os.path.join(work, f"{name}.csv")])),
            ("--view", lambda: run_until_idle(
                [kr52, "--profile", os.path.join(work, "view.ini"), "--view", log], env)),
        ]
        for label, case in cases:
            times, peaks = [], []
            for _ in range(runs):
                for out in ("xlsx", "csv"):
                    path = os.path.join(work, f"{name}.{out}")
                    if os.path.exists(path):
                        os.remove(path)
                t, kb = case()
                times.append(t)
                peaks.append(kb * 1024 / 1e6)
            peak = max(peaks)
            print(f"{name:5} {size_mb:6.1f} {label:16} {peak:8.1f} {target:7.1f} "
                  f"{peak / target:6.2f} {median(times):14.2f} ({min(times):.2f}-{max(times):.2f})",
                  flush=True)
    if not keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

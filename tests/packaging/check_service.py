#!/usr/bin/env python3
"""kr52-monitor@.service without systemd: its ExecStart and ExecStopPost lines, parsed from the
unit file the way systemd reads them (continuation lines, specifiers, quoting, $$) and run with
the environment systemd gives them (the environment file, STATE_DIRECTORY, EXIT_CODE and
EXIT_STATUS), as the service's user where the test may switch users.

  1. ExecStart on the simulated device (--simulate), SIGTERM: the monitor switches its loops off,
     confirms them and exits 0; the ExecStopPost line then does nothing.
  2. ExecStart against kr52-sim on a pseudo-terminal, SIGKILL while the heater is on (read back
     from the box): the ExecStopPost line runs kr52ctl off and the heater's channel ends at 0.
  3. ExecStopPost for each way the monitor can end: kr52ctl off runs exactly when the monitor did
     not confirm every channel off.
  4. The unit's own promises: no [Install], no restart, a stop time-out above the switch-off's,
     a user that is not root, the hardening, and systemd-analyze verify where it is installed.

The tests run as root in CI: the service's user is then kr52 if it exists, else nobody, with the
unit's supplementary groups (dialout), through setpriv. As another user they run as that user.
The program paths /usr/bin/kr52ctl of the unit are replaced by the built ones; nothing else is.

Usage: check_service.py UNIT EXAMPLE_CONF KR52CTL KR52_SIM
"""
import glob
import grp
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

UNIT, EXAMPLE, KR52CTL, KR52SIM = sys.argv[1:5]
INSTANCE = "still1"
failures = []


def check(cond, what):
    print(("ok: " if cond else "FAILED: ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


# --- the unit file as systemd reads it -----------------------------------------------------------

def read_unit(path):
    """{section: [(key, value)]}: comments dropped, a line ending in a backslash joined to the
    next with a blank (comment lines inside a continuation are skipped)."""
    sections, current, pending = {}, None, None
    for raw in open(path, encoding="utf-8").read().split("\n"):
        if pending is not None:
            if raw.lstrip().startswith(("#", ";")):
                continue
            line = pending + " " + raw
        else:
            line = raw
            if not line.strip() or line.lstrip().startswith(("#", ";")):
                continue
        if line.endswith("\\"):
            pending = line[:-1]
            continue
        pending = None
        line = line.strip()
        if line.startswith("["):
            current = line.strip("[]")
            sections.setdefault(current, [])
            continue
        key, _, value = line.partition("=")
        sections[current].append((key.strip(), value.strip()))
    return sections


def specifiers(text, instance, unit_name):
    def one(m):
        c = m.group(1)
        if c == "%":
            return "%"
        if c in "iI":
            return instance
        if c == "n":
            return unit_name
        raise ValueError("specifier %%%s not emulated" % c)
    return re.sub(r"%(.)", one, text)


def split_words(line):
    """systemd's command line: words split at blanks, '...' and "..." quoting. Backslash escapes
    and $VAR substitution are refused, so that this emulation cannot differ from systemd's: the
    unit passes every $ to the shell as $$."""
    words, i = [], 0
    while i < len(line):
        if line[i].isspace():
            i += 1
            continue
        word = ""
        while i < len(line) and not line[i].isspace():
            c = line[i]
            if c in "'\"":
                end = line.index(c, i + 1)
                word += line[i + 1:end]
                i = end + 1
            else:
                word += c
                i += 1
        if "\\" in word:
            raise ValueError("backslash escapes are not emulated: " + word)
        if re.search(r"\$(?!\$)", word.replace("$$", "")):
            raise ValueError("a $ that systemd would substitute itself: " + word)
        words.append(word.replace("$$", "$"))
    return words


def read_env_file(path):
    env = {}
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith(("#", ";")):
            continue
        key, _, value = line.partition("=")
        value = value.strip()
        if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
            value = value[1:-1]
        env[key.strip()] = value
    return env


unit = read_unit(UNIT)
service = dict(unit.get("Service", []))
unit_name = "kr52-monitor@%s.service" % INSTANCE


def command(key):
    line = specifiers(service[key], INSTANCE, unit_name)
    argv = split_words(line)
    return [KR52CTL if w == "/usr/bin/kr52ctl" else w.replace("/usr/bin/kr52ctl", KR52CTL)
            for w in argv]


# --- the service's user ---------------------------------------------------------------------------

def service_identity():
    """(uid, gid, [supplementary gids], name) the commands run as, or None: as this user."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    name = service.get("User", "")
    try:
        user = pwd.getpwnam(name)
    except KeyError:
        user = pwd.getpwnam("nobody")
    try:
        gid = grp.getgrnam(service.get("Group", "")).gr_gid
    except KeyError:
        gid = user.pw_gid
    extra = []
    for g in service.get("SupplementaryGroups", "").split():
        try:
            extra.append(grp.getgrnam(g).gr_gid)
        except KeyError:
            pass
    return user.pw_uid, gid, extra, user.pw_name


IDENTITY = service_identity()


def as_service_user(argv):
    if IDENTITY is None:
        return argv
    uid, gid, extra, _ = IDENTITY
    groups = ",".join(str(g) for g in extra) if extra else None
    return (["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid] +
            (["--groups=" + groups] if groups else ["--clear-groups"]) + argv)


def own(path):
    if IDENTITY is not None:
        os.chown(path, IDENTITY[0], IDENTITY[1])


top = tempfile.mkdtemp(prefix="kr52-service-")
os.chmod(top, 0o755)
state = os.path.join(top, "var/lib/kr52", INSTANCE)  # StateDirectory=kr52/%i
os.makedirs(state)
own(state)


def environment(overrides, extra=None):
    """The process environment of the unit's commands: the example environment file with the
    test's values (written as /etc/kr52/NAME.conf would be), STATE_DIRECTORY, the user's own."""
    text = open(EXAMPLE, encoding="utf-8").read()
    for key, value in overrides.items():
        text, n = re.subn(r"^#?%s=.*$" % key, "%s=%s" % (key, value), text, flags=re.M)
        if n == 0:
            text += "%s=%s\n" % (key, value)
    conf = os.path.join(top, "%s.conf" % INSTANCE)
    with open(conf, "w", encoding="utf-8") as f:
        f.write(text)
    env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
           "LANG": "C.UTF-8", "STATE_DIRECTORY": state}
    if IDENTITY is not None:
        env.update({"HOME": "/nonexistent", "USER": IDENTITY[3], "LOGNAME": IDENTITY[3]})
    else:
        env["HOME"] = os.environ.get("HOME", "/")
    env.update(read_env_file(conf))
    env.update(extra or {})
    return env


def log_records(pattern):
    """The records (tab-separated, Windows-1251) of the newest data log in the state folder."""
    logs = sorted(glob.glob(os.path.join(state, "logs", pattern)))
    if not logs:
        return []
    lines = open(logs[-1], encoding="cp1251", errors="replace", newline="").read().split("\r\n")
    return [l.split("\t") for l in lines if re.match(r"^\d+\t", l)]


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def make_preset():
    # As the README says: the service user writes the column's preset into its profile.
    r = subprocess.run(as_service_user(
        [KR52CTL, "--profile", os.path.join(state, "KR52.conf"), "preset", "set", "1",
         "ModeName=Service", "BakMode=1", "dBakNagrevParam=60", "SlivMode=1", "dSlivParam=40"]),
        capture_output=True, text=True, env=environment({}))
    check(r.returncode == 0, "the service user writes the preset (%s)" % r.stderr.strip())


def start(env, name):
    out = open(os.path.join(top, name + ".out"), "w")
    err = open(os.path.join(top, name + ".err"), "w")
    return subprocess.Popen(as_service_user(command("ExecStart")), env=env, stdout=out,
                            stderr=err, cwd="/")


def text(name):
    return open(os.path.join(top, name), encoding="utf-8", errors="replace").read()


def stop_post(env, code, status, result):
    env = dict(env, EXIT_CODE=code, EXIT_STATUS=status, SERVICE_RESULT=result)
    return subprocess.run(as_service_user(command("ExecStopPost")), env=env, capture_output=True,
                          text=True, timeout=90, cwd="/")


def read_power(port):
    r = subprocess.run([KR52CTL, "--profile", os.path.join(top, "root.ini"), "--port", port,
                        "read-power"], capture_output=True, text=True, timeout=30)
    return [int(x) for x in r.stdout.split()] if r.returncode == 0 else None


try:
    who = "as %s" % IDENTITY[3] if IDENTITY else "as this user (no switch of users possible)"
    print("running the unit's lines " + who, flush=True)
    make_preset()
    loops = {"KR52_PRESET": "1", "KR52_LOOPS": "--heater --draw-off", "KR52_LOG_LEVEL": "2"}

    # 1. --simulate, SIGTERM.
    env = environment(dict(loops, KR52_PORT="", KR52_GLOBAL="--simulate --sim-speed 10"))
    p = start(env, "sim")
    check(wait_for(lambda: len(log_records("*.txt")) >= 2 or p.poll() is not None, 30),
          "ExecStart (--simulate) writes its data log in the state folder")
    records = log_records("*.txt")
    check(bool(records) and int(records[-1][5]) > 0, "the heater is on (PowBak of the last record)")
    p.send_signal(signal.SIGTERM)
    try:
        rc = p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        rc = p.wait()
    err = text("sim.err")
    check(rc == 0, "SIGTERM: exit status 0, every loop confirmed off (%r, stderr %r)" % (rc, err))
    check("may still be on" not in err, "SIGTERM: no channel left on")
    log = glob.glob(os.path.join(state, "logs", "*.txt"))
    check(len(log) == 1 and re.search(r"/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt$", log[0]) is not None,
          "one data log named after its start: %s" % log)
    if log:
        check("\r\nStop: " in open(log[0], encoding="cp1251", newline="").read(), "the data log has its stop line")
        if IDENTITY is not None:
            check(os.stat(log[0]).st_uid == IDENTITY[0], "the data log belongs to the service user")
    r = stop_post(env, "exited", "0", "success")
    check(r.returncode == 0 and r.stdout == "" and r.stderr == "",
          "ExecStopPost after a confirmed stop does nothing (%r %r)" % (r.stdout, r.stderr))

    # 2. kr52-sim on a pseudo-terminal, SIGKILL while the heater is on.
    link = os.path.join(top, "ttyKR7052")  # a name of its own, as /dev/serial/by-id gives
    sim = subprocess.Popen([KR52SIM, "--speed", "10", "--baud", "0", "--link", link, "--quiet"],
                           stdout=subprocess.PIPE, text=True)
    try:
        tty = sim.stdout.readline().strip()
        if IDENTITY is not None:  # a USB adapter's device: root, group dialout, rw for both
            try:
                os.chown(tty, 0, grp.getgrnam("dialout").gr_gid)
                os.chmod(tty, 0o660)
            except KeyError:
                os.chmod(tty, 0o666)
        env = environment(dict(loops, KR52_PORT=link, KR52_GLOBAL=""))
        for f in glob.glob(os.path.join(state, "logs", "*.txt")):
            os.remove(f)
        time.sleep(1.1)  # the next log gets a name of its own
        p = start(env, "pty")
        check(wait_for(lambda: any(int(r[5]) > 0 for r in log_records("*.txt"))
                       or p.poll() is not None, 30),
              "ExecStart against kr52-sim: the heater is switched on")
        p.send_signal(signal.SIGKILL)
        p.wait()
        power = read_power(link)
        check(power is not None and power[0] > 0,
              "after SIGKILL the heater's channel is still on: %s" % power)
        r = stop_post(env, "killed", "KILL", "signal")
        check(r.returncode == 0, "ExecStopPost after SIGKILL: kr52ctl off exits 0 (%r)" % r.stderr)
        check(r.stdout == "heater channel 0 off\nvalve channel 1 off\n",
              "kr52ctl off confirms both channels: %r" % r.stdout)
        check("kr52-monitor@%s: the monitor ended (killed KILL) without confirming every channel "
              "off; running kr52ctl off\n" % INSTANCE in r.stderr, "it says why: %r" % r.stderr)
        power = read_power(link)
        check(power is not None and power[0] == 0 and power[1] == 0,
              "the heater's and the valve's channels end at 0: %s" % power)

        # 3. When ExecStopPost switches off.
        cases = [("exited", "0", "success", False), ("exited", "1", "exit-code", False),
                 ("exited", "2", "exit-code", False), ("", "", "protocol", False),
                 ("exited", "3", "exit-code", True), ("killed", "KILL", "timeout", True),
                 ("dumped", "SEGV", "core-dump", True), ("dumped", "ABRT", "core-dump", True),
                 ("killed", "TERM", "signal", True)]
        for code, status, result, runs in cases:
            subprocess.run([KR52CTL, "--profile", os.path.join(top, "root.ini"), "--port", link,
                            "write-channel", "0", "55"], capture_output=True, timeout=30)
            r = stop_post(env, code, status, result)
            power = read_power(link)
            ok = r.returncode == 0 and (power is not None and (power[0] == 0) == runs)
            check(ok, "ExecStopPost for %s %s %s: %s (%r, heater %s)" %
                  (code or "-", status or "-", result, "switches off" if runs else "leaves it",
                   r.stderr.strip(), power and power[0]))
    finally:
        sim.terminate()
        sim.wait()

    # 4. The unit's promises.
    check("Install" not in unit, "no [Install] section: it can be started, never enabled")
    check(service.get("Restart", "no") == "no", "Restart=no")
    check(service.get("KillMode") == "mixed", "KillMode=mixed: SIGTERM to the monitor alone")
    start_line = " ".join(command("ExecStart"))
    off_timeout = int(re.search(r"--off-timeout (\d+)", start_line).group(1))
    post_timeout = int(re.search(r"--off-timeout (\d+)", " ".join(command("ExecStopPost"))).group(1))
    stop_timeout = int(service.get("TimeoutStopSec", "90"))
    # After the confirmation the monitor may wait up to 30 s for its last --on-alarm program.
    check(stop_timeout > off_timeout + 30 and stop_timeout > post_timeout,
          "TimeoutStopSec %d above --off-timeout %d + 30 s and off's %d" %
          (stop_timeout, off_timeout, post_timeout))
    check(service.get("User", "root") not in ("", "root"), "runs as a user of its own, not root")
    for key, value in [("NoNewPrivileges", "yes"), ("ProtectSystem", "strict"),
                       ("ProtectHome", "yes"), ("PrivateTmp", "yes")]:
        check(service.get(key) == value, "%s=%s" % (key, value))
    check(set(service.get("ReadWritePaths", "").split()) >= {"/var/lib/kr52/%i", "/run/lock"},
          "ReadWritePaths= the state folder and /run/lock")
    check("PrivateDevices" not in service and "PrivateUsers" not in service,
          "the serial port stays reachable (no PrivateDevices, no PrivateUsers)")
    analyze = shutil.which("systemd-analyze")
    if analyze:
        d = os.path.join(top, "units")
        os.makedirs(d)
        shutil.copy(UNIT, d)
        r = subprocess.run([analyze, "verify", "--man=no", os.path.join(d, unit_name)],
                           capture_output=True, text=True, cwd=d)
        check(r.returncode == 0 and r.stderr.strip() == "",
              "systemd-analyze verify: %s" % (r.stderr.strip() or "clean"))
    else:
        print("systemd-analyze is not installed: the unit is not verified", flush=True)
finally:
    shutil.rmtree(top, ignore_errors=True)

print("%d checks failed" % len(failures))
sys.exit(1 if failures else 0)

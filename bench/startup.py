#!/usr/bin/env python3
"""Start-up and memory of each edition against the toolkit's own floor.

Runs under one Xvfb display (start it with xvfb-run). For the floor (a bare
wxWidgets frame with a menu bar, a text control and a status bar) and each
edition: the time from start until the main window is mapped, and the
resident memory once the program is idle with a simulated line attached,
split into what it is (program code, toolkit and other libraries, heap,
thread stacks, pictures and other anonymous memory). Then, per edition, the
resident memory after every panel the edition offers was opened once from its
menu entry (bench/ombrix_panels_gui_bench, which starts as the program does),
what each panel added and which kinds of memory grew. Figures of one run are
compared with each other only.

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 bench/startup.py [build folder]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build"))
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
RUNS = int(os.environ.get("OMBRIX_BENCH_RUNS", "3"))
TITLES = {
    "wx_floor": "OmbrixTool toolkit floor",
    "OmbrixTool": "OmbrixTool - Limited-C Edition v1.4.4",
    "OmbrixTool-manufacturing": "OmbrixTool - Limited-M Edition v1.4.4",
    "OmbrixTool-engineering": "OmbrixTool - Full Edition v1.4.4",
}


def window_shown(title):
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return f'"{title}"' in out


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_idle(pid, settle=2.0, limit=20.0):
    """Until the resident size has stayed within 1 % for `settle` seconds."""
    start = time.monotonic()
    last, since = rss_kib(pid), time.monotonic()
    while time.monotonic() - start < limit:
        time.sleep(0.25)
        now = rss_kib(pid)
        if abs(now - last) > last * 0.01:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= settle:
            break
    return rss_kib(pid)


def breakdown(pid, exe):
    """Resident KiB per kind of mapping."""
    kinds = {}
    stacks = set()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            stacks.add(int(fields[25]))  # start of stack (main thread only is exact)
        except OSError:
            pass
    threads = len(os.listdir(f"/proc/{pid}/task"))
    name, rss = None, 0

    def add(kind, kib):
        kinds[kind] = kinds.get(kind, 0) + kib

    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$", line)
            if m:
                path = m.group(4).strip()
                if path == "[heap]":
                    current = "heap (brk)"
                elif path == "[stack]":
                    current = "main stack"
                elif path.startswith("["):
                    current = "kernel (vdso, vvar)"
                elif path == "":
                    current = "anonymous (malloc arenas, thread stacks, pictures)"
                elif os.path.realpath(path) == os.path.realpath(exe):
                    current = "program code and data"
                elif "libwx" in path:
                    current = "wxWidgets libraries"
                elif re.search(r"lib(gtk|gdk|glib|gio|gobject|pango|cairo|harfbuzz|freetype|fontconfig|X|xcb|atk|pixman|png|epoxy)", path):
                    current = "GTK, X11, font and image libraries"
                elif path.startswith("/usr/lib") or path.startswith("/lib"):
                    current = "other libraries"
                else:
                    current = "other files (fonts, caches, locale)"
                continue
            if line.startswith("Rss:") and current:
                add(current, int(line.split()[1]))
                if current in ("other libraries", "other files (fonts, caches, locale)"):
                    add("file:" + os.path.basename(path), int(line.split()[1]))
    return kinds, threads


def measure(exe, env):
    title = TITLES[os.path.basename(exe)]
    t0 = time.monotonic()
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = None
    while time.monotonic() - t0 < 60 and proc.poll() is None:
        if window_shown(title):
            shown = time.monotonic() - t0
            break
        time.sleep(0.01)
    rss = wait_idle(proc.pid) if shown is not None else 0
    kinds, threads = breakdown(proc.pid, exe) if shown is not None else ({}, 0)
    proc.terminate()
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return shown, rss, kinds, threads


EDITIONS = {"OmbrixTool": "customer", "OmbrixTool-manufacturing": "manufacturing",
            "OmbrixTool-engineering": "engineering"}


def work_folder(home):
    """The bench's working folder: the shipped configuration and keys (which
    it finds there, as it does not sit beside them) and the example test-jig
    settings, so every panel opens with the content a user's would."""
    work = os.path.join(home, "work")
    os.makedirs(work, exist_ok=True)
    for src in (os.path.join(BUILD, "configs.json"), os.path.join(BUILD, "fixture_keys.json"),
                os.path.join(SOURCE, "resources", "testjig", "settings.json")):
        if os.path.exists(src):
            shutil.copy(src, work)
    return work


def panels(edition, env, work):
    """Idle and after-every-panel figures of one edition, with the mappings at both points."""
    exe = os.path.join(BUILD, "bench", "ombrix_panels_gui_bench")
    proc = subprocess.Popen([exe, "--edition", edition, "--hold"], env=env, cwd=work, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = {"per_panel": [], "opened": "", "failed": "", "boxes": ""}
    for line in proc.stdout:
        key, _, value = line.rstrip("\n").partition("=")
        if key in ("idle_kib", "panels_kib"):
            out[key] = int(value)
            out[key + "_kinds"] = breakdown(proc.pid, exe)[0]
            proc.stdin.write("\n")
            proc.stdin.flush()
        elif key == "after_panel_kib":
            kib, _, title = value.partition(" ")
            out["per_panel"].append((title, int(kib)))
        elif key in ("opened", "failed", "boxes"):
            out[key] = value
    proc.stdin.close()
    proc.wait(timeout=60)
    return out


def main():
    floor = os.path.join(BUILD, "bench", "wx_floor")
    exes = [floor] + [os.path.join(BUILD, e) for e in ("OmbrixTool", "OmbrixTool-manufacturing", "OmbrixTool-engineering")]
    exes = [e for e in exes if os.path.exists(e)]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_STATE_HOME=os.path.join(home, "state"))
        link = os.path.join(home, "widget")
        sim = subprocess.Popen([os.path.join(BUILD, "ombrix-sim"), "--widget", "mk2", "--link", link],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(link):
                break
            time.sleep(0.05)
        env["OMBRIX_PORTS"] = f"DMX USB PRO MK2|SIM0001|{link}"
        results = {}
        opened = {}
        try:
            for exe in exes:
                runs = [measure(exe, env) for _ in range(RUNS)]
                results[exe] = runs
            for exe in exes:
                name = os.path.basename(exe)
                if name in EDITIONS and os.path.exists(os.path.join(BUILD, "bench", "ombrix_panels_gui_bench")):
                    opened[name] = panels(EDITIONS[name], env, work_folder(home))
        finally:
            sim.terminate()
            sim.wait()

    floor_rss = min(r[1] for r in results.get(floor, [(0, 0, {}, 0)]))
    print(f"{'program':28} {'window shown (s)':>18} {'idle RSS (MiB)':>15} {'over floor (MiB)':>17} {'threads':>8}")
    for exe, runs in results.items():
        shown = sorted(r[0] for r in runs if r[0] is not None)
        rss = min(r[1] for r in runs)
        med = shown[len(shown) // 2] if shown else float("nan")
        print(f"{os.path.basename(exe):28} {med:18.3f} {rss / 1024:15.1f} {(rss - floor_rss) / 1024:17.1f} {runs[0][3]:8}")
    print()
    for exe, runs in results.items():
        kinds = runs[-1][2]
        print(os.path.basename(exe) + ":")
        for kind, kib in sorted(kinds.items(), key=lambda kv: -kv[1]):
            if not kind.startswith("file:"):
                print(f"  {kind:55} {kib / 1024:8.1f} MiB")
        files = sorted(((k, v) for k, v in kinds.items() if k.startswith("file:")), key=lambda kv: -kv[1])
        print("  largest files and libraries: " + ", ".join(f"{k[5:]} {v / 1024:.1f}" for k, v in files[:8]))
    if not opened:
        return
    print()
    print("After every panel of the edition was opened once from its menu entry (goal: under 25 MiB over the floor):")
    print(f"{'edition':28} {'idle (MiB)':>11} {'over floor':>11} {'all panels':>11} {'over floor':>11}")
    for name, o in opened.items():
        if "idle_kib" not in o or "panels_kib" not in o:
            print(f"{name:28} did not finish")
            continue
        print(f"{name:28} {o['idle_kib'] / 1024:11.1f} {(o['idle_kib'] - floor_rss) / 1024:11.1f}"
              f" {o['panels_kib'] / 1024:11.1f} {(o['panels_kib'] - floor_rss) / 1024:11.1f}")
        if o["failed"]:
            print(f"  panels that did not open: {o['failed']}")
        if o["boxes"]:
            print(f"  boxes answered on the way: {o['boxes']}")
    for name, o in opened.items():
        if "panels_kib" not in o:
            continue
        print()
        print(f"{name}: what each panel added (MiB), in menu order")
        last = o["idle_kib"]
        for title, kib in o["per_panel"]:
            print(f"  {title:55} {(kib - last) / 1024:+8.1f}")
            last = kib
        print(f"{name}: what grew between idle and all panels opened (MiB)")
        before, after = o["idle_kib_kinds"], o["panels_kib_kinds"]
        growth = sorted(set(before) | set(after), key=lambda k: -(after.get(k, 0) - before.get(k, 0)))
        for kind in growth:
            grew = after.get(kind, 0) - before.get(kind, 0)
            if abs(grew) >= 100 and not kind.startswith("file:"):
                print(f"  {kind:55} {grew / 1024:+8.1f}")
        libs = [k for k in growth if k.startswith("file:") and after.get(k, 0) - before.get(k, 0) >= 256]
        if libs:
            print(f"{name}: other libraries that grew (MiB)")
            for kind in libs:
                print(f"  {kind[5:]:55} {(after.get(kind, 0) - before.get(kind, 0)) / 1024:+8.1f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The computer drivers' pace against a scripted driver's, class by class and track by track.

For every class and track it runs Pindrel (headless, --fixed-step 0.02, --seed 3 or each seed of
--seeds, --draw none, nice'd, a few runs at once) on its own copy of the game tree:

- `computers`: the single race of the default settings, one lap, against three computer drivers
  of the class; the player's car stays on its grid place (the last), and the computer drivers'
  laps from the green light to their finish are read from the log, with their rescues (the
  best lap is the best of the cars never rescued) and the seconds the best one's wheels spent
  off the road and its kerbs on its way to the line (the log's ground summary at its finish);
- `keys`: scripts/key-lap.py's driver (no delay) drives the player's car of the class one lap
  against one computer driver, closed loop; its lap counts when it is clean (the wheels on the
  road and kerbs, no rescue).

It prints the table: the computer drivers' best lap, the scripted lap, their ratio and the
rescues. Reading the keys' laps is slow (the driver runs the lap again for every key event):
about two minutes a pair on an idle processor.

  scripts/ai-pace.py [--build build] [--jobs 3] [--classes 0,6] [--tracks city,alpine]
                     [--seeds 3,5,8] [--keys [--line | --pad]] [--top 160] [--grip 7]

With several seeds a row gives the best clean lap of all its races, their laps one after the
other and the rescues of them all.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keylap_run as k  # noqa: E402

CLASSES = ["junior_std", "rookie", "street", "touring", "sport", "rally", "gt", "prototype",
           "formula", "muscle", "monster"]

_FINISH = re.compile(r"Finished: (.*?), place \d+ \(race clock ([\d.]+) s")
_GROUNDS = re.compile(r"Computer car of '(.*?)' at its finish: wheels on (.*)")
_ROAD = ("tarmac", "kerb")


def off_road(grounds):
    """Seconds a car's wheels spent off the road and its kerbs, from a ground summary."""
    return sum(float(secs) for name, secs in re.findall(r"'([^']*)' ([\d.]+) s", grounds)
               if name not in _ROAD)


def computers(pindrel, game, work, cls, track, seed=3):
    tree = os.path.join(work, "c_%d_%s_%d" % (cls, track, seed))
    k.prepare(game, tree, track, opponents=3, frame=cls)
    race = "1 wait Finished: \n1 wait Finished: \n1 wait Finished: \n20 quit\n"
    log = k.run(pindrel, tree, race, frames=12000, seed=seed)
    green = re.search(r"Green light \(race clock ([\d.]+)", log)
    m = re.search(r"Computer drivers' rescues: (\d+)(?: \((.*)\))?", log)
    rescued = set()
    for part in (m.group(2) or "").split(", ") if m else []:
        if part:
            rescued.add(part.rsplit(" ", 1)[0])
    # A lap counts for the best one only when its car was never rescued (a rescue puts a car
    # back on the line, sometimes further on).
    off = {name: off_road(g) for name, g in _GROUNDS.findall(log)}
    laps = [(float(t) - float(green.group(1)), name in rescued, off.get(name, -1.0))
            for name, t in _FINISH.findall(log) if name != "Driver"] if green else []
    clean = [(t, o) for t, r, o in laps if not r]
    best = min(clean) if clean else (-1.0, -1.0)
    return {"best": best[0], "off": best[1], "laps": laps,
            "rescues": int(m.group(1)) if m else -1}


def keys(here, build, cls, track, top, grip, line=False, pad=False):
    cmd = [sys.executable, os.path.join(here, "scripts/key-lap.py"), track, "--build",
           build, "--class", str(cls), "--seeds", "0", "--jobs", "1"]
    # --line: the racing-line driver at the class's pace (--pad: by joystick); else the
    # centre-line driver.
    cmd += (["--pad" if pad else "--line", "--threads", "1"] if line or pad else
            ["--top", str(top), "--grip", str(grip)])
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    m = re.search(r"exact: lap ([-\d.]+) s against ([-\d.]+) s .*?, ([\d.]+) s off the road"
                  r"(, rescued)?: (\w+)", out)
    if not m:
        return {"lap": -1.0, "clean": False}
    return {"lap": float(m.group(1)), "clean": m.group(5) == "clean"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--classes", default=",".join(str(i) for i in range(len(CLASSES))))
    ap.add_argument("--tracks", default=",".join(k.TRACKS))
    ap.add_argument("--keys", action="store_true", help="also drive the scripted laps")
    ap.add_argument("--line", action="store_true",
                    help="--keys: the scripted driver on the computer drivers' line (key-lap.py --line)")
    ap.add_argument("--pad", action="store_true",
                    help="--keys: the racing-line driver with a joystick (key-lap.py --pad)")
    ap.add_argument("--top", type=float, default=160.0, help="km/h: the scripted driver's top")
    ap.add_argument("--grip", type=float, default=7.0, help="m/s2: the scripted driver's grip")
    ap.add_argument("--seeds", default="3",
                    help="the races' seeds (3,5,8: each pair raced once on each)")
    o = ap.parse_args()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = o.build if os.path.isabs(o.build) else os.path.join(here, o.build)
    pindrel = os.path.join(build, "bin/Pindrel")
    os.nice(10)  # and so every run it starts
    game = os.path.join(build, "game")
    pairs = [(int(c), t) for c in o.classes.split(",") for t in o.tracks.split(",")]
    with tempfile.TemporaryDirectory(prefix="aipace_") as work:
        seeds = [int(x) for x in o.seeds.split(",")]

        def one(pair):
            cls, track = pair
            races = [computers(pindrel, game, work, cls, track, seed) for seed in seeds]
            # The best clean lap of all the seeds' races, every race's laps and rescues.
            bests = [(r["best"], r["off"]) for r in races if r["best"] > 0]
            best = min(bests) if bests else (-1.0, -1.0)
            c = {"best": best[0], "off": best[1],
                 "laps": [lap for r in races for lap in r["laps"]],
                 "rescues": sum(r["rescues"] for r in races)}
            s = keys(here, o.build, cls, track, o.top, o.grip, o.line, o.pad) if o.keys else None
            return pair, c, s
        print("| class | track | computers' best lap (s) | its seconds off the road |"
              " their laps (r: rescued) | rescues | scripted lap (s) | ratio |")
        print("|---|---|---|---|---|---|---|---|")
        with ThreadPoolExecutor(o.jobs) as ex:
            for (cls, track), c, s in ex.map(one, pairs):
                lap = "%.2f%s" % (s["lap"], "" if s["clean"] else " (not clean)") if s else "-"
                ratio = "%.2f" % (c["best"] / s["lap"]) if s and s["lap"] > 0 else "-"
                print("| %s | %s | %.2f | %.2f | %s | %d | %s | %s |" % (
                    CLASSES[cls], track, c["best"], c["off"],
                    " ".join("%.2f%s" % (t, "r" if r else "") for t, r, _ in c["laps"]),
                    c["rescues"], lap, ratio), flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes a key lap for tests/racerun/driving_test.cpp's kKeyLaps: a key script (Left, Right,
throttle held for at least 0.3 s each, at most 60 presses) that drives the junior one lap of a
track by keys alone, made by driving the lap in Pindrel itself, closed loop.

The lap is built event by event: Pindrel runs the script so far (headless, --fixed-step 0.02,
the test's race set-up on a copy of the game tree) up to the frame of the next decision, an F9
there logs the car's place, heading, speed and steering, and the driver below decides the next
key events from it: steer towards a point ahead on the road's centre line (read from datagen's
circuit table), letting go early by the yaw still to come, and hold the speed to the sharpest
bend ahead with the throttle and the brake. The finished lap is then run again with every key
event moved by -3..+3 frames (the timing test's variants) and the verdicts printed. With
--jitter SEED the driver's own events are moved so (a player who sees the road, his timing off
by up to 60 ms). Laps it makes today drive the harbour clean at 1.16x the computer driver's
lap but take 70-80 presses (the test allows 60) and none survives the moved variants: see the
timing test in tests/racerun/driving_test.cpp.

  scripts/key-lap.py TRACK [--build build] [--class 0] [--top 65] [--grip 5] [--seeds 12]
                     [--jobs 2]

Prints the key script in kKeyLaps' form. Made again when the car or the tracks change."""

import argparse
import math
import os
import random
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keylap_run as k  # noqa: E402

MIN_PRESS = 15  # frames of 0.02 s: 0.3 s
STEP = 5        # frames between decisions


def wrap(a):
    while a > math.pi:
        a -= 2 * math.pi
    while a < -math.pi:
        a += 2 * math.pi
    return a


class Driver:
    def __init__(self, road, opts):
        self.road = road
        self.o = opts
        self.events = []     # (frame, '+' or '-', key)
        self.held = {}       # key -> frame pressed
        self.released = {}   # key -> frame let go
        self.near = None
        self.last = None
        self.rng = random.Random(opts.jitter) if opts.jitter else None

    def moved(self, f, key):
        """The frame the event decided for frame f falls on: f itself, or with --jitter, f moved
        by -3..+3 frames (a player who sees the road, his timing off by up to 60 ms), never
        before the key's last event."""
        if self.rng is None:
            return f
        last = max([e[0] for e in self.events if e[2] == key], default=0)
        return max(last + 1, f + self.rng.randint(-3, 3))

    def press(self, f, key):
        self.events.append((self.moved(f, key), "+", key))
        self.held[key] = f

    def let_go(self, f, key):
        self.events.append((self.moved(f, key), "-", key))
        del self.held[key]
        self.released[key] = f

    def script(self):
        return " ".join("%d%s%s" % e for e in sorted(self.events))

    def presses(self):
        return sum(1 for e in self.events if e[1] == "+")

    def decide(self, f, s):
        """The key events at frame f for the car's state s."""
        o = self.o
        v = s["speed"] / 3.6
        i, along, off, line = self.road.locate(s["x"], s["y"], self.near)
        self.near = i
        # The point ahead on the centre line, and how far the car's heading is off it.
        look = max(o.look_min, v * o.look)
        # Aimed a little into the bend ahead: the presses come once the heading is `on_angle`
        # off, so that the car runs on the outside of the aim line.
        kappa_at = self.road.k[int(((along + look) % self.road.length) / self.road.length *
                                   self.road.n)]
        (px, py), _ = self.road.point(along + look, o.inside * max(-1.0, min(1.0, kappa_at / 0.02)))
        want = math.atan2(py - s["y"], px - s["x"])
        err = wrap(want - math.radians(s["heading"]))  # positive: the point lies to the left
        # The turn still to come: the car keeps its yaw rate for about `lead` seconds after a
        # steering key is let go (the wheel returns at 6 a second).
        yaw = 0.0
        if self.last:
            lf, lh = self.last
            yaw = wrap(math.radians(s["heading"] - lh)) / ((f - lf) * 0.02)
        self.last = (f, s["heading"])
        err -= o.lead * yaw
        # Where the heading comes to once the wheel is back straight.
        ahead = err - o.lead * yaw
        self.debug = (err, yaw)
        side = None
        for key in ("L", "R"):
            if key in self.held:
                side = key
        if side:
            # Let go once the turn still to come brings the heading onto the point ahead.
            sign = 1.0 if side == "L" else -1.0
            if f - self.held[side] >= MIN_PRESS and sign * ahead < o.off_angle:
                self.let_go(f, side)
        else:
            quiet = min((f - r for r in self.released.values()), default=1 << 30)
            if quiet >= o.gap:
                if ahead > o.on_angle:
                    self.press(f, "L")
                elif ahead < -o.on_angle:
                    self.press(f, "R")
        # The speed: at most `top`, and into a bend no faster than gives `grip` m/s2 across
        # (the bend's sharpest stretch ahead within two seconds and 20 m); the throttle let
        # go above the speed wanted and pressed again `band` km/h below it, the brake when the
        # car is more than `band` km/h too fast.
        kappa = self.road.sharpest(along, 20.0 + 2.0 * v)
        want_kmh = min(o.top, 3.6 * math.sqrt(o.grip / max(kappa, 1e-4)))
        kmh = s["speed"]
        if "U" in self.held:
            if f - self.held["U"] >= MIN_PRESS and kmh >= want_kmh:
                self.let_go(f, "U")
        elif f - self.released.get("U", -100) >= MIN_PRESS and kmh <= want_kmh - o.band:
            self.press(f, "U")
        if "D" in self.held:
            if f - self.held["D"] >= MIN_PRESS and kmh <= want_kmh:
                self.let_go(f, "D")
        elif ("U" not in self.held and f - self.released.get("D", -100) >= MIN_PRESS and
              kmh > want_kmh + o.band):
            self.press(f, "D")
        return off


def drive(track, opts, tree, pindrel, road):
    d = Driver(road, opts)
    d.press(1, "U")
    f = 1 + STEP
    window = 60  # frames run ahead of the last event: states for the decisions until the next
    while f < opts.until:
        race = k.key_lines(d.script()) + k.shots(STEP, f + window, f) + "%d quit\n" % (f + window)
        log = k.run(pindrel, tree, race, frames=20000)
        if "Finished: Driver" in log:
            # The line is crossed within the window: the states before it still count.
            pass
        st = k.states(log)
        if not st:
            raise SystemExit("no state at frame %d" % f)
        done = "Finished: Driver" in log
        for s in st:
            count = len(d.events)
            off = d.decide(f, s)
            if opts.verbose:
                print("%5d %5.1f km/h off %+5.1f steer %+.2f err %+.2f yaw %+.2f %s" % (
                    f, s["speed"], off, s["steer"], d.debug[0], d.debug[1], d.script()[-40:]),
                    flush=True)
            f += STEP
            if len(d.events) != count:
                break
        else:
            if done:
                break
    # Let go of the steering a little after the finish.
    for key in list(d.held):
        if key != "U":
            d.let_go(f, key)
    return d


def judge_variants(track, keys, seeds, pindrel, game, work, jobs, cls=0):
    def one(seed):
        tree = os.path.join(work, "v%d" % seed)
        if not os.path.exists(tree):
            k.prepare(game, tree, track, frame=cls)
        ks = keys if seed == 0 else k.moved_keys(keys, seed)
        return seed, k.judge(k.run(pindrel, tree, k.key_lines(ks) +
                                   "1 wait Finished: Driver\n20 quit\n"))
    with ThreadPoolExecutor(jobs) as ex:
        return list(ex.map(one, seeds))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("track")
    ap.add_argument("--build", default="build")
    ap.add_argument("--class", dest="cls", type=int, default=0,
                    help="the class the player's car is of (the game's index; 0 the junior)")
    ap.add_argument("--top", type=float, default=65.0, help="km/h: the highest speed")
    ap.add_argument("--grip", type=float, default=5.0, help="m/s2 across at most in a bend")
    ap.add_argument("--band", type=float, default=8.0, help="km/h: the throttle's band")
    ap.add_argument("--look", type=float, default=1.6, help="seconds ahead to the aim point")
    ap.add_argument("--look-min", type=float, default=20.0, help="metres ahead at least")
    ap.add_argument("--on-angle", type=float, default=0.10, help="radians off: a steering press")
    ap.add_argument("--off-angle", type=float, default=0.0, help="radians off: let go")
    ap.add_argument("--inside", type=float, default=0.0, help="metres the aim lies into a bend")
    ap.add_argument("--lead", type=float, default=0.25, help="seconds the car turns on")
    ap.add_argument("--gap", type=int, default=10, help="frames between steering presses")
    ap.add_argument("--keys", help="judge this key script instead of making one")
    ap.add_argument("--seeds", type=int, default=12, help="variants to judge (0: the exact lap only)")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--jitter", type=int, default=0,
                    help="seed: every event the driver decides moved by -3..+3 frames")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--until", type=int, default=6000, help="frames at most")
    opts = ap.parse_args()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(here, opts.build) if not os.path.isabs(opts.build) else opts.build
    pindrel = os.path.join(build, "bin/Pindrel")
    game = os.path.join(build, "game")
    road = k.Road(k.centre_line(opts.track, os.path.join(here, "tools/datagen/tracks.cpp")))
    with tempfile.TemporaryDirectory(prefix="keylap_") as work:
        keys = opts.keys
        if not keys:
            tree = os.path.join(work, "drive")
            k.prepare(game, tree, opts.track, frame=opts.cls)
            d = drive(opts.track, opts, tree, pindrel, road)
            keys = d.script()
            print("%s: %d presses" % (opts.track, d.presses()), flush=True)
        # The timing test's six variants (seeds 7919 x 1..6), then others.
        # --seeds 0: the exact lap alone.
        seeds = [0] + ([7919 * v for v in range(1, 7)] + [104729 * v + 17 for v in
                                                           range(1, opts.seeds - 5)]
                       if opts.seeds > 0 else [])
        clean = 0
        for seed, j in judge_variants(opts.track, keys, seeds, pindrel, game, work, opts.jobs,
                                      opts.cls):
            print("%s %s: lap %.2f s against %.2f s (%.2fx), %.2f s off the road%s: %s" % (
                opts.track, "exact" if seed == 0 else "seed %d" % seed, j["lap"], j["theirs"],
                j["lap"] / j["theirs"] if j["theirs"] > 0 else 0, j["off"],
                ", rescued" if j["rescued"] else "", "clean" if j["clean"] else "NOT clean"))
            clean += seed != 0 and j["clean"]
        print("%s: %d of %d variants clean" % (opts.track, clean, len(seeds) - 1))
        print('    {"%s",\n     "%s "},' % (opts.track, keys))


if __name__ == "__main__":
    main()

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

Prints the key script in kKeyLaps' form. Made again when the car or the tracks change.

With --line the driver races instead (docs/testing.md, "The computer drivers' pace"): it follows
the computer drivers' line of the track (read from the game tree's meta scene by `vqtool
scene-vrml`) at the speeds its segments give a computer driver of the class (the class's pace:
the square root of its car's sideways grip over the junior's, as the game sets it), braking
before a slower stretch at --brake m/s2 after --react seconds, and decides every --step frames
(0.2 s) the keys until the next decision: the steering key held for as many frames as bring the
wheel's mean over the step to the steering the line asks for (pure pursuit of a point --look
seconds ahead; the car's curvature per unit of steering learnt from its own yaw), the shortest
press --min-press frames (60 ms). Keys only, the game's keyboard steering as it is; the timing
test's press and lap limits do not apply. With --predict N each run of the game decides 1 + N
steps, the later ones on the state the car is foreseen to come to. A lap takes a hundred runs
of the game or more:

  scripts/key-lap.py TRACK --line --class N --seeds 0 --threads 1 --predict 3"""

import argparse
import math
import os
import random
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keylap_run as k  # noqa: E402

MIN_PRESS = 15  # frames of 0.02 s: 0.3 s (the timing test's shortest press)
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
        self.min_press = opts.min_press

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
            if f - self.held[side] >= self.min_press and sign * ahead < o.off_angle:
                self.let_go(f, side)
        else:
            quiet = min((f - r for r in self.released.values()), default=1 << 30)
            if quiet >= o.gap:
                if ahead > o.on_angle:
                    self.press(f, "L")
                elif ahead < -o.on_angle:
                    self.press(f, "R")
        self.pedals(f, s["speed"], self.wanted(along, v))
        return off

    def wanted(self, along, v):
        """km/h: at most `top`, and into a bend no faster than gives `grip` m/s2 across (the
        bend's sharpest stretch ahead within two seconds and 20 m)."""
        kappa = self.road.sharpest(along, 20.0 + 2.0 * v)
        return min(self.o.top, 3.6 * math.sqrt(self.o.grip / max(kappa, 1e-4)))

    def pedals(self, f, kmh, want_kmh):
        """The throttle let go at the speed wanted and pressed again `band` km/h below it, the
        brake when the car is more than `band` km/h too fast."""
        o, least = self.o, self.min_press
        if "U" in self.held:
            if f - self.held["U"] >= least and kmh >= want_kmh:
                self.let_go(f, "U")
        elif f - self.released.get("U", -100) >= least and kmh <= want_kmh - o.band:
            self.press(f, "U")
        if "D" in self.held:
            if f - self.held["D"] >= least and kmh <= want_kmh + o.brake_band:
                self.let_go(f, "D")
        elif ("U" not in self.held and f - self.released.get("D", -100) >= least and
              kmh > want_kmh + o.band):
            self.press(f, "D")


# The sideways grip of each class's car (m/s2, CarLimits as `test_cars
# --gtest_filter='CarWorld.EveryClassReaches*'` prints it; docs/network.md), in the game's class
# order; the computer drivers take the line's speeds times the square root of it over 7.6 (the
# junior's, which the line is written for), between 0.8 and 1.3 of it; the monster truck 0.85.
CLASS_GRIP = [7.58, 7.84, 7.45, 7.82, 7.91, 7.20, 7.70, 8.30, 8.84, None, 7.68]


# What each class's car can do on flat ground (CarLimits, as `test_cars` prints it; docs/network.md):
# top speed (m/s), braking (m/s2), pull at 0, 18, 30 and 42 m/s (m/s2); the game's class order.
CLASS_CAR = [(47.8, 5.94, (7.5, 4.4, 2.8, 1.2)), (57.4, 6.52, (7.8, 5.8, 3.3, 2.2)),
             (62.5, 6.77, (7.7, 6.8, 4.2, 2.3)), (63.1, 6.94, (8.0, 7.4, 4.6, 2.6)),
             (66.7, 7.25, (8.2, 7.6, 5.0, 3.3)), (65.2, 7.05, (7.9, 6.9, 5.0, 3.3)),
             (69.5, 7.63, (8.8, 7.7, 5.6, 4.0)), (71.1, 8.02, (10.1, 8.1, 7.1, 4.9)),
             (71.2, 7.91, (9.8, 8.3, 7.0, 4.4)), None, (49.5, 7.50, (8.2, 5.7, 4.6, 2.6))]


def ideal_lap(road, cls, grip=None, speeds=True):
    """Seconds a car of the class's limits takes round the dense line from standing, on flat
    ground: as fast as its grip sideways (`grip` m/s2, the class's CarLimits grip by default;
    0: no bound but the line's speeds) lets it take every bend and no faster than the line's
    speeds (`speeds`), gaining speed at its pull and braking at its braking."""
    top, brake, pulls = CLASS_CAR[cls]
    g = CLASS_GRIP[cls] if grip is None else grip
    n, ds = road.n, road.length / road.n
    cap = []
    for i in range(n):
        c = top
        if g > 0:
            c = min(c, math.sqrt(g / max(abs(road.k[i]), 1e-6)))
        if speeds:
            c = min(c, road.speed[i])
        cap.append(c)

    def pull(v):
        at = [0.0, 18.0, 30.0, 42.0, top]
        vals = list(pulls) + [0.0]
        for j in range(4):
            if v <= at[j + 1]:
                return vals[j] + (vals[j + 1] - vals[j]) * (v - at[j]) / (at[j + 1] - at[j])
        return 0.0
    v = [0.0] * (n + 1)
    for i in range(n):
        v[i + 1] = min(cap[(i + 1) % n], math.sqrt(v[i] ** 2 + 2.0 * pull(v[i]) * ds))
    for i in range(n - 1, -1, -1):  # braking before each slower stretch (the lap's own)
        v[i] = min(v[i], math.sqrt(v[i + 1] ** 2 + 2.0 * brake * ds))
    return sum(2.0 * ds / max(v[i] + v[i + 1], 0.1) for i in range(n))


def class_pace(cls):
    if cls == 10:
        return 0.85
    g = CLASS_GRIP[cls] if 0 <= cls < len(CLASS_GRIP) and CLASS_GRIP[cls] else 7.6
    return math.sqrt(min(1.3, max(0.8, g / 7.6)))


class LineRoad(k.Road):
    """The computer drivers' line (its points as the game reads them) as a dense, smooth line
    (a Catmull-Rom curve through the points, about every half metre), with the speed its
    segments give a computer driver at full pace: (the segment's length x 1 m/s per metre +
    8 m/s) x the class's pace, the braking before each bend written in (tools/datagen's
    DriverLine)."""

    def __init__(self, picks, pace):
        n = len(picks)
        dense, speed = [], []
        for i in range(n):
            p0, p1, p2, p3 = (picks[(i + j - 1) % n] for j in range(4))
            seg = math.dist(p1, p2)
            steps = max(2, int(seg / 0.5))
            for m in range(steps):
                t = m / steps
                t2, t3 = t * t, t * t * t
                dense.append(tuple(0.5 * (2 * p1[c] + (-p0[c] + p2[c]) * t +
                                          (2 * p0[c] - 5 * p1[c] + 4 * p2[c] - p3[c]) * t2 +
                                          (-p0[c] + 3 * p1[c] - 3 * p2[c] + p3[c]) * t3)
                                   for c in range(2)))
                speed.append((seg * 1.0 + 8.0) * pace)
        super().__init__(dense)
        self.speed = speed  # m/s at each dense point


class LineDriver(Driver):
    """Follows the computer drivers' line at its speeds (--line), deciding every `step` frames
    (0.2 s) the keys until the next decision. The steering: the curvature that brings the car
    onto the aim point on the line (`look` seconds and at least `look_min` metres ahead; pure
    pursuit), over the curvature a unit of steering gives (learnt from the car's own yaw at
    its steering), gives the steering wanted; the key of its side is held for as many frames
    of the step as bring the wheel's mean over the step closest to it (the wheel winds on at
    3 a second while a key is held and back at 6 a second when none is). The speed wanted is
    the lowest of the line's speed here and of every point ahead less what the car sheds
    braking at `brake` m/s2 after `react` seconds: the throttle held below it by `band` km/h,
    the brake above it by as much."""

    STEER_IN, STEER_BACK = 3.0, 6.0  # a second: the keyboard steering's rates

    def __init__(self, road, opts):
        super().__init__(road, opts)
        self.gain = 0.08  # 1/m of curvature per unit of steering (left positive)

    def wanted(self, along, v):
        o, r = self.o, self.road
        i0 = int((along % r.length) / r.length * r.n)
        step = r.length / r.n
        want = r.speed[i0]
        reach = v * o.react + (v * v) / (2.0 * o.brake) + 5.0
        for j in range(1, int(reach / step) + 2):
            d = j * step - v * o.react
            u = r.speed[(i0 + j) % r.n]
            want = min(want, math.sqrt(u * u + 2.0 * o.brake * max(0.0, d)))
        if o.grip > 0:
            kappa = r.sharpest(along, 5.0 + 0.5 * v)
            want = min(want, math.sqrt(o.grip / max(kappa, 1e-4)))
        return min(o.top, 3.6 * want * o.scale)

    def wheel(self, s0, key, w, frames):
        """The wheel's mean over `frames` frames from `s0` (left negative), `key` held the
        first `w` of them."""
        inc, back = self.STEER_IN * 0.02, self.STEER_BACK * 0.02
        x, total = s0, 0.0
        for n in range(frames):
            if n < w and key == "L":
                x = max(-1.0, x - inc)
            elif n < w and key == "R":
                x = min(1.0, x + inc)
            elif x > 0:
                x = max(0.0, x - back)
            else:
                x = min(0.0, x + back)
            total += x
        return total / frames

    def decide(self, f, s):
        """The keys of the next step from the car's state at frame f, and with --predict N
        those of the N steps after it too, each from where the car comes to (its heading
        turning at its curvature per steering times the wheel's mean, its speed changing as
        over the last step): one run of the game for 1 + N steps."""
        o, P = self.o, self.o.step
        off, mean = self.step_keys(f, s, True)
        h0, means, p = math.radians(s["heading"]), [mean], s
        for n in range(1, o.predict + 1):
            v = p["speed"] / 3.6
            h = math.radians(p["heading"])
            turn = -self.gain * means[-1] * v * P * 0.02
            q = dict(p)
            q["x"] = p["x"] + v * P * 0.02 * math.cos(h + 0.5 * turn)
            q["y"] = p["y"] + v * P * 0.02 * math.sin(h + 0.5 * turn)
            q["heading"] = math.degrees(h + turn)
            q["speed"] = max(0.0, p["speed"] + 3.6 * getattr(self, "accel", 0.0) * P * 0.02)
            q["steer"] = self.end_steer
            means.append(self.step_keys(f + n * P, q, False)[1])
            p = q
        self.last = (f, h0, sum(means) / len(means))
        self.periods = len(means)
        return off
    def step_keys(self, f, s, real):
        o, P = self.o, self.o.step
        v = s["speed"] / 3.6
        i, along, off, line = self.road.locate(s["x"], s["y"], self.near)
        self.near = i
        h = math.radians(s["heading"])
        if real:
            if getattr(self, "seen", None):
                lf, lv = self.seen
                self.accel = (v - lv) / ((f - lf) * 0.02)
            self.seen = (f, v)
        # The gain: the car's curvature over its steering since the last decision.
        if self.last and real:
            lf, lh, mean = self.last
            yaw = wrap(h - lh) / ((f - lf) * 0.02)
            if abs(mean) > 0.1 and v > 8.0:
                g = (yaw / v) / -mean
                if g > 0:
                    self.gain = min(0.4, max(0.01, 0.7 * self.gain + 0.3 * g))
        # Pure pursuit onto the aim point. From the grid the aim comes onto the line over the
        # first `merge` metres (the computer car ahead of it on the line would be hit).
        if not hasattr(self, "start"):
            self.start = (along, off)
        gone = (along - self.start[0]) % self.road.length
        side = self.start[1] * max(0.0, 1.0 - gone / o.merge) if gone < o.merge else 0.0
        look = max(o.look_min, v * o.look)
        (px, py), _ = self.road.point(along + look, side)
        alpha = wrap(math.atan2(py - s["y"], px - s["x"]) - h)
        dist = math.hypot(px - s["x"], py - s["y"])
        kappa = 2.0 * math.sin(alpha) / max(dist, 1.0)
        want = max(-1.0, min(1.0, -kappa / self.gain))
        self.debug = (want, self.gain)
        # The steering keys until the next decision.
        side = "L" if "L" in self.held else "R" if "R" in self.held else None
        best = None
        for key in ("L", "R"):
            for w in [0] + list(range(self.min_press, P + 1)):
                if w == 0 and key == "R":
                    continue
                # A key already held may be let go at once.
                if key == side:
                    ws = [w] if w else [0]
                else:
                    ws = [w]
                for w2 in ws:
                    err = abs(self.wheel(s["steer"], key if w2 else None, w2, P) - want)
                    if best is None or err < best[0] - 1e-9:
                        best = (err, key if w2 else None, w2)
        _, key, w = best
        mean = self.wheel(s["steer"], key, w, P)
        self.last = (f, h, mean)
        x = s["steer"]
        for n in range(P):  # the wheel at the end of the step
            x = self.wheel(x, key if n < w else None, 1, 1)
        self.end_steer = x
        for k2 in ("L", "R"):
            if k2 in self.held and k2 != key:
                self.let_go(f, k2)
        if key:
            if key not in self.held:
                self.press(f, key)
            if w < P:
                self.let_go(f + w, key)
        self.pedals(f, s["speed"], self.wanted(along, v))
        return off, mean

    def pedals(self, f, kmh, want_kmh):
        o = self.o
        throttle = kmh < want_kmh - o.band if "U" not in self.held else kmh < want_kmh
        brake = kmh > want_kmh + o.band if "D" not in self.held else kmh > want_kmh + o.brake_band
        for key, on in (("U", throttle and not brake), ("D", brake)):
            if on and key not in self.held:
                self.press(f, key)
            elif not on and key in self.held:
                self.let_go(f, key)


def drive(track, opts, tree, pindrel, road):
    d = (LineDriver if opts.line else Driver)(road, opts)
    step = opts.step
    d.press(1, "U")
    f = 1 + step
    window = 60  # frames run ahead of the last event: states for the decisions until the next
    while f < opts.until:
        race = k.key_lines(d.script()) + k.shots(step, f + window, f) + "%d quit\n" % (f + window)
        log = k.run(pindrel, tree, race, frames=20000)
        if "Finished: Driver" in log:
            # The line is crossed within the window: the states before it still count.
            pass
        st = k.states(log)
        if not st:
            raise SystemExit("no state at frame %d" % f)
        done = "Finished: Driver" in log
        start = f
        for n, s in enumerate(st):
            if start + n * step < f:
                continue  # decided already (on the state foreseen)
            count = len(d.events)
            off = d.decide(f, s)
            if opts.verbose:
                print("%5d %5.1f km/h off %+5.1f steer %+.2f err %+.2f yaw %+.2f %s" % (
                    f, s["speed"], off, s["steer"], d.debug[0], d.debug[1], d.script()[-40:]),
                    flush=True)
            f += step * getattr(d, "periods", 1)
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
    ap.add_argument("--line", action="store_true",
                    help="follow the computer drivers' line at its speeds for the class")
    # Defaults: the centre-line driver's, then --line's.
    ap.add_argument("--top", type=float, help="km/h: the highest speed (65; --line 400)")
    ap.add_argument("--grip", type=float,
                    help="m/s2 across at most in a bend (5; --line 0: the line's speeds alone)")
    ap.add_argument("--band", type=float, help="km/h: the throttle's band (8; --line 3)")
    ap.add_argument("--brake-band", type=float, default=0.0,
                    help="km/h over the speed wanted at which the brake is let go")
    ap.add_argument("--look", type=float, help="seconds ahead to the aim point (1.6; --line 0.6)")
    ap.add_argument("--look-min", type=float, help="metres ahead at least (20; --line 6)")
    ap.add_argument("--on-angle", type=float, help="radians off: a steering press (0.10; --line 0.04)")
    ap.add_argument("--off-angle", type=float, default=0.0, help="radians off: let go")
    ap.add_argument("--inside", type=float, default=0.0, help="metres the aim lies into a bend")
    ap.add_argument("--lead", type=float, default=0.25, help="seconds the car turns on")
    ap.add_argument("--gap", type=int, help="frames between steering presses (10; --line 5)")
    ap.add_argument("--min-press", type=int, help="frames a key is held at least (15; --line 3)")
    ap.add_argument("--step", type=int, help="frames between decisions (5; --line 10)")
    ap.add_argument("--pace", type=float,
                    help="--line: the share of the line's speeds (default: the class's, as the "
                         "computer drivers take them)")
    ap.add_argument("--scale", type=float, default=1.0, help="--line: the speeds wanted times this")
    ap.add_argument("--brake", type=float, default=6.5,
                    help="--line: m/s2 the driver counts on braking before a slower stretch")
    ap.add_argument("--react", type=float, default=0.2,
                    help="--line: seconds before the braking counted on begins")
    ap.add_argument("--predict", type=int, default=0,
                    help="--line: steps decided after each on the state foreseen (one run for "
                         "1 + N steps)")
    ap.add_argument("--merge", type=float, default=150.0,
                    help="--line: metres from the grid over which the aim comes onto the line")
    ap.add_argument("--ideal", action="store_true",
                    help="--line: print the lap a car of the class's limits makes on the line at "
                         "most (its grip, and the line's speeds at the class's pace) and stop")
    ap.add_argument("--threads", type=int, default=0,
                    help="the game's physics threads (0: its own choice)")
    ap.add_argument("--keys", help="judge this key script instead of making one")
    ap.add_argument("--seeds", type=int, default=12, help="variants to judge (0: the exact lap only)")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--jitter", type=int, default=0,
                    help="seed: every event the driver decides moved by -3..+3 frames")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--until", type=int, default=6000, help="frames at most")
    opts = ap.parse_args()
    centre = {"step": STEP, "top": 65.0, "grip": 5.0, "band": 8.0, "look": 1.6, "look_min": 20.0,
              "on_angle": 0.10, "gap": 10, "min_press": MIN_PRESS}
    line = {"step": 10, "top": 400.0, "grip": 0.0, "band": 3.0, "look": 0.6, "look_min": 6.0,
            "on_angle": 0.04, "gap": 5, "min_press": 3}
    for name, value in (line if opts.line else centre).items():
        if getattr(opts, name) is None:
            setattr(opts, name, value)
    if opts.pace is None:
        opts.pace = class_pace(opts.cls)
    if opts.threads:
        k.EXTRA = ["--physics-threads", str(opts.threads)]
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(here, opts.build) if not os.path.isabs(opts.build) else opts.build
    pindrel = os.path.join(build, "bin/Pindrel")
    game = os.path.join(build, "game")
    with tempfile.TemporaryDirectory(prefix="keylap_") as work:
        if opts.line:
            road = LineRoad(k.racing_line(os.path.join(build, "bin/vqtool"), game, opts.track,
                                          work), opts.pace)
        else:
            road = k.Road(k.centre_line(opts.track,
                                        os.path.join(here, "tools/datagen/tracks.cpp")))
        if opts.ideal:
            print("%s %d: on the line at its grip %.2f s, at the line's speeds x %.3f %.2f s, "
                  "both %.2f s" % (opts.track, opts.cls, ideal_lap(road, opts.cls, None, False),
                                   opts.pace, ideal_lap(road, opts.cls, 0.0),
                                   ideal_lap(road, opts.cls)))
            return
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

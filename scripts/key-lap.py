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
the square root of its car's sideways grip over the junior's, as the game sets it) times --scale,
no faster than --grip m/s2 across lets the car take the line's curvature, braking before a slower
stretch at --brake m/s2 after --react seconds. Every --step frames (0.2 s) it decides the keys
until the next decision: the steering key held for as many frames as bring the wheel's mean over
the step to the steering the line asks for (the line's curvature ahead, and a correction of the
car's offset and heading error, over the car's curvature per unit of steering learnt from its
own yaw). Keys only, the game's keyboard steering as it is; the timing test's press and lap
limits do not apply. Each run of the game decides --predict steps more on the states the car is
foreseen to reach and logs the real ones; a foreseen step stands only where the real state asks
the same (--tol). A lap takes 55 to 170 runs of the game:

  scripts/key-lap.py TRACK --line --class N --seeds 0 --threads 1

With --pad the racing-line driver drives with joystick 1 instead of keys (the profile of its
copy of the game tree bound to the joystick set): the stick's side steers, its second axis gives
the throttle and the brake by how far it is pushed:

  scripts/key-lap.py TRACK --pad --class N --seeds 0 --threads 1"""

import argparse
import math
import os
import random
import re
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
CLASS_GRIP = [7.58, 7.84, 7.45, 7.82, 7.91, 7.20, 7.70, 8.30, 8.84, 6.88, 7.68]


# What each class's car can do on flat ground (CarLimits, as `test_cars` prints it; docs/network.md):
# top speed (m/s), braking (m/s2), pull at 0, 18, 30 and 42 m/s (m/s2); the game's class order.
CLASS_CAR = [(47.8, 5.94, (7.5, 4.4, 2.8, 1.2)), (57.4, 6.52, (7.8, 5.8, 3.3, 2.2)),
             (62.5, 6.77, (7.7, 6.8, 4.2, 2.3)), (63.1, 6.94, (8.0, 7.4, 4.6, 2.6)),
             (66.7, 7.25, (8.2, 7.6, 5.0, 3.3)), (65.2, 7.05, (7.9, 6.9, 5.0, 3.3)),
             (69.5, 7.63, (8.8, 7.7, 5.6, 4.0)), (71.1, 8.02, (10.1, 8.1, 7.1, 4.9)),
             (71.2, 7.91, (9.8, 8.3, 7.0, 4.4)), (67.1, 7.99, (8.4, 6.7, 6.2, 4.0)),
             (49.5, 7.50, (8.2, 5.7, 4.6, 2.6))]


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
    """Races the computer drivers' line (--line) by keys, deciding every `step` frames (0.2 s)
    the keys until the next decision.

    The steering: the curvature the car needs over the step is the line's own a little ahead
    (the wheel and the tyres answer late by `ff_lead` seconds) plus a correction that brings the
    car's offset from the line and its heading error back with a time constant of 1/`omega`
    (damping `zeta`); over the curvature a unit of steering gives at the car's speed (learnt
    from its own yaw) it gives the wheel's mean wanted over the step, and the key of its side
    is held for as many frames as bring the wheel's mean closest to it (the wheel winds on at
    3 a second while a key is held and back at 6 a second when none is).

    The speed: the lowest of the line's speed here and of every point ahead less what the car
    sheds braking at `brake` m/s2 after `react` seconds, times `scale`; where the car is off the
    line by more than `wide` metres or its wheels are off the road, less. The throttle is held
    below it by `band` km/h, the brake above it by as much.

    Decisions are pure functions of the car's state and the keys held (`plan`); what the driver
    learns (its steering's gain, the car's pull and braking) comes from the car's real states
    alone (`observe`)."""

    STEER_IN, STEER_BACK = 3.0, 6.0  # a second: the keyboard steering's rates
    LAG = 0.15  # seconds: the car's yaw rate follows its wheel so late

    def lag_share(self, dt):
        return 1.0 - self.LAG / dt * (1.0 - math.exp(-dt / self.LAG))

    def __init__(self, road, opts):
        super().__init__(road, opts)
        self.gain = 0.08      # 1/m of curvature per unit of steering (left positive)
        self.applied = {}     # frame -> (wheel's mean over the step, pedal mode)
        self.acc = {"U": 3.0, "u": 1.0, "D": -6.0, "": -0.5}  # m/s2 over a step by pedal mode
        self.seen = None      # (frame, heading in radians, speed m/s) of the last real state
        self.yaw = 0.0        # rad/s: the car's yaw rate at the last real state
        self.wide_now = 0.0   # metres off the line at the last plan
        self.integ = 0.0      # metre seconds: the offset's integral over the real states
        self.slip = 0.0       # radians: the car's heading less the way it moves
        self.last_mode = ""   # the pedal of the last step (u: the throttle tapped)
        self.hist = {}        # frame -> (heading in radians, speed m/s) of the real states
        self.turns = Rls([0.3, -0.008, -0.004], [1.0, 1e-3, 1e-3])
        self.start = None     # (along, offset) on the grid

    # -- what the car is and does ------------------------------------------------------------
    def observe(self, f, s):
        """Learns from the car's real state at frame f, the step before it having been driven
        with what `applied` holds."""
        if self.seen and self.seen[0] == f:
            return
        v = s["speed"] / 3.6
        h = math.radians(s["heading"])
        if self.seen and self.seen[0] < f:
            lf, lh, lv = self.seen
            dt = (f - lf) * 0.02
            prev = self.applied.get(lf)
            if prev is not None and f - lf == self.o.step:
                mean, mode = prev
                self.acc[mode] = 0.7 * self.acc[mode] + 0.3 * (v - lv) / dt
                yaw = wrap(h - lh) / dt
                vm = 0.5 * (v + lv)
                # The yaw rate comes to gain x speed x wheel with a lag of LAG seconds: over the
                # step its mean is r0 + (target - r0) x c.
                c = self.lag_share(dt)
                target = self.yaw + (yaw - self.yaw) / c
                # Not from a car that is wide of the line (against a barrier, off the road).
                if abs(mean) > 0.08 and vm > 8.0 and abs(self.wide_now) < 2.5:
                    g = (target / vm) / -mean
                    if g > 0:
                        self.gain = min(0.16, max(0.035, 0.85 * self.gain + 0.15 * g))
                # The heading's change over the step from the change over the step before and the
                # wheel's means over both, times the speed.
                before = self.hist.get(lf - self.o.step)
                prev2 = self.applied.get(lf - self.o.step)
                if before is not None and prev2 is not None and abs(self.wide_now) < 2.5:
                    x = [wrap(lh - before[0]), vm * mean, vm * prev2[0]]
                    self.turns.learn(x, wrap(h - lh))
                # The yaw rate at the step's end.
                self.yaw = target + (self.yaw - target) * math.exp(-dt / self.LAG)
        last = self.hist.get(f - self.o.step)
        if last is not None and v > 8.0 and len(last) > 2:
            # The car's slip: its heading less the way it moves (from its place a step ago).
            dx, dy = s["x"] - last[2], s["y"] - last[3]
            if math.hypot(dx, dy) > 1.5:
                course = math.atan2(dy, dx)
                mid = h - 0.5 * wrap(h - last[0])
                self.slip = 0.6 * self.slip + 0.4 * max(-0.15, min(0.15, wrap(mid - course)))
        if self.seen and self.seen[0] < f and v > 5.0:
            # The offset's integral (metre seconds) from the last plan on a real state.
            lim = self.o.integral_max
            self.integ = max(-lim, min(lim, self.integ + self.wide_now * (f - self.seen[0]) * 0.02))
        self.seen = (f, h, v)
        self.hist[f] = (h, v, s["x"], s["y"])

    def predict(self, f, s, plan):
        """The state foreseen at the end of the step decided at frame f by `plan`."""
        P = self.o.step
        dt = P * 0.02
        v = s["speed"] / 3.6
        h = math.radians(s["heading"])
        mean, mode = plan["mean"], plan["mode"]
        v2 = max(0.0, v + self.acc[mode] * dt)
        vm = 0.5 * (v + v2)
        if "dh" in s:
            dh, mprev = s["dh"], s["mprev"]
        else:
            before, prev = self.hist.get(f - P), self.applied.get(f - P)
            dh = wrap(h - before[0]) if before else 0.0
            mprev = prev[0] if prev else 0.0
        turn = self.turns([dh, vm * mean, vm * mprev])
        q = dict(s)
        q["dh"], q["mprev"] = turn, mean
        q["x"] = s["x"] + vm * dt * math.cos(h + 0.5 * turn)
        q["y"] = s["y"] + vm * dt * math.sin(h + 0.5 * turn)
        q["heading"] = math.degrees(h + turn)
        q["speed"] = v2 * 3.6
        q["steer"] = plan["end"]
        return q

    def caps(self):
        """m/s at each point of the line: its speed times `scale`, and no faster than the car's
        `grip` m/s2 across lets it take the line's curvature there."""
        o, r = self.o, self.road
        if getattr(r, "cap", None) is None:
            r.cap = [min(r.speed[i] * o.scale,
                         math.sqrt(o.grip / max(abs(r.k[i]), 1e-4)) if o.grip > 0 else 1e9)
                     for i in range(r.n)]
        return r.cap

    def wanted(self, along, v):
        """km/h: the lowest of the cap here and of every point ahead less what the car sheds
        braking at `brake` m/s2 after `react` seconds."""
        o, r = self.o, self.road
        cap = self.caps()
        i0 = int((along % r.length) / r.length * r.n)
        step = r.length / r.n
        want = cap[i0]
        reach = v * o.react + (v * v) / (2.0 * o.brake) + 5.0
        for j in range(1, int(reach / step) + 2):
            d = j * step - v * o.react
            u = cap[(i0 + j) % r.n]
            want = min(want, math.sqrt(u * u + 2.0 * o.brake * max(0.0, d)))
        return min(o.top, 3.6 * want)

    def wheel(self, s0, key, w, frames):
        """The wheel's mean over `frames` frames from `s0` (left negative), `key` held the
        first `w` of them, and where it ends."""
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
        return total / frames, x

    def aim(self, f, s):
        """The wheel's mean wanted over the step from frame f for the car's state s (left
        negative) and the speed wanted (km/h): (want, kmh, v, offset, heading error)."""
        o, P = self.o, self.o.step
        v = s["speed"] / 3.6
        i, along, off, line = self.road.locate(s["x"], s["y"], self.near)
        self.near = i
        if self.start is None:
            self.start = (along, off)
        gone = (along - self.start[0]) % self.road.length
        side = self.start[1] * max(0.0, 1.0 - gone / o.merge) if gone < o.merge else 0.0
        # The line's curvature over the step, taken `ff_lead` seconds late.
        a0 = along + v * o.ff_lead
        a1 = a0 + v * P * 0.02
        n = max(1, int((a1 - a0) / (self.road.length / self.road.n)))
        kff = sum(self.road.k[int(((a0 + (a1 - a0) * j / n) % self.road.length) /
                                  self.road.length * self.road.n)] for j in range(n + 1)) / (n + 1)
        if o.inside:
            # The line moved `inside` metres into a bend of 50 m radius or less (less into a
            # wider one): a car that runs a little wide of it stays off the verge.
            side += o.inside * max(-1.0, min(1.0, kff / 0.02))
        e = off - side
        self.wide_now = e
        h = math.radians(s["heading"])
        # The way wanted: the line's, and from the grid across it onto the line.
        slope = -self.start[1] / o.merge if gone < o.merge else 0.0
        eh = wrap(h - self.slip - line - math.atan(slope))
        vv = max(v, 6.0)
        # Offset and heading error, both foreseen half a step on at the car's heading.
        t = o.fb_lead
        e_f = e + vv * t * math.sin(eh)
        kfb = -(2.0 * o.zeta * o.omega * vv * math.sin(eh) + o.omega ** 2 * e_f +
                o.integral * self.integ) / (vv * vv)
        kappa = kff + kfb
        want = max(-1.0, min(1.0, -kappa / self.gain))
        # The speed: the line's, less where the car is wide of it or off the road.
        kmh = self.wanted(along, v)
        if abs(e) > o.wide:
            kmh *= max(0.6, 1.0 - o.wide_cut * (abs(e) - o.wide))
        ground = s.get("grounds", "")
        offroad = sum(1 for g in re.findall(r"'([^']*)'", ground) if g not in ("tarmac", "kerb"))
        if offroad:
            kmh *= 0.85
        return want, kmh, v, e, eh

    def plan(self, f, s):
        """The keys of the step from frame f for the car's state s: a dict of key (L, R or
        None), w (frames it is held), mean (the wheel's mean), end (the wheel at the step's
        end), mode (the pedal held: U, D or ''), want (the wheel's mean wanted)."""
        o, P = self.o, self.o.step
        want, kmh, v, e, eh = self.aim(f, s)
        held = "L" if "L" in self.held else "R" if "R" in self.held else None
        best = None
        for key, w in [(None, 0)] + [(k2, w) for k2 in ("L", "R")
                                     for w in range(self.min_press, P + 1)]:
            mean, end = self.wheel(s["steer"], key, w, P)
            err = abs(mean - want)
            # A key already held goes on without a new press; ties go to fewer frames.
            if best is None or err < best[0] - 1e-9:
                best = (err, key, w, mean, end)
        _, key, w, mean, end = best
        U, D = "U" in self.held or self.last_mode == "u", "D" in self.held
        throttle = s["speed"] < kmh - o.band if not U else s["speed"] < kmh
        brake = s["speed"] > kmh + o.brake_over if not D else s["speed"] > kmh + o.brake_band
        mode = "D" if brake else "U" if throttle else ""
        if mode == "U" and o.tc_steer > 0 and abs(want) > o.tc_steer and v > 12.0:
            # A wheel far over: the throttle only tapped (a powerful car's tail comes round on
            # full throttle in a bend).
            mode = "u"
        near = min(abs(s["speed"] - (kmh - o.band)), abs(s["speed"] - kmh),
                   abs(s["speed"] - (kmh + o.band)))
        self.debug = (want, self.gain, e, eh, kmh)
        return {"key": key, "w": w, "mean": mean, "end": end, "mode": mode, "want": want,
                "near": near}

    def apply(self, f, plan):
        """The plan's key events from frame f."""
        key, w, P = plan["key"], plan["w"], self.o.step
        for k2 in ("L", "R"):
            if k2 in self.held and k2 != key:
                self.let_go(f, k2)
        if key:
            if key not in self.held:
                self.press(f, key)
            if w < P:
                self.let_go(f + w, key)
        for key, on in (("U", plan["mode"] in ("U", "u")), ("D", plan["mode"] == "D")):
            if on and key not in self.held:
                self.press(f, key)
            elif not on and key in self.held:
                self.let_go(f, key)
        if plan["mode"] == "u":
            self.let_go(f + self.o.tc_frames, "U")
        self.last_mode = plan["mode"]
        self.applied[f] = (plan["mean"], plan["mode"])

    def begin(self, f):
        """The throttle from frame f on (the green light)."""
        self.press(f, "U")

    def finish(self, f):
        """The steering let go at frame f, after the line."""
        for key in list(self.held):
            if key != "U":
                self.let_go(f, key)

    def lines(self):
        """The game's input lines of the events so far."""
        return k.key_lines(self.script())

    def same(self, a, b):
        """Whether a step foreseen (b) may stand for the one the real state asks for (a)."""
        return same_plan(a, b, self.o.tol)

    def keys(self):
        return (list(self.events), dict(self.held), dict(self.released), self.last_mode)

    def back_to(self, keys):
        self.events = list(keys[0])
        self.held, self.released, self.last_mode = dict(keys[1]), dict(keys[2]), keys[3]


AXIS_SCALE = 1.1  # the game reads a stick's axis so much further (to the end at 1/1.1)


def steering_response(v):
    """The share of a stick's steering the game gives at v m/s (Player_SteeringResponse)."""
    if v < 1.0:
        return 1.0
    if v >= 40.0:
        return 0.5
    return (80.0 - v) * 0.0125


class PadDriver(LineDriver):
    """Races the line as LineDriver does, with joystick 1's axes (--pad) instead of keys: the
    first axis steers (the game squares the stick's deflection and softens it with speed, to
    half at 40 m/s and over: the stick is set so that the car's steering is the wheel's mean
    wanted, at once and for the whole step), the second gives the throttle (pushed forward) or
    the brake (pulled back) in quarters.

    The throttle: full `band` km/h under the speed wanted, a quarter less for every quarter of
    the band nearer to it, none at it; the brake as LineDriver's. Held down in a bend (a car
    whose driven wheels have the grip to turn it or to push it, not both): from `pad_tc[0]` of
    the class's car's sideways grip across (the speed squared times the curvature the steering
    asks for) down to `pad_tc[2]` at `pad_tc[1]` of it; with `pad_slip`, none while the car's
    heading is more than `pad_slip` radians further into its turn than the way it moves (its
    tail coming round)."""

    QUARTERS = 4

    def __init__(self, road, opts):
        super().__init__(road, opts)
        for n in range(1, self.QUARTERS):
            self.acc["t%d" % n] = -0.5 + 3.5 * n / self.QUARTERS
        self.car_grip = CLASS_GRIP[opts.cls] or 7.6

    def begin(self, f):
        self.events.append((f, "=", "2 -1.000"))
        self.last_mode = "U"

    def finish(self, f):
        self.events.append((f, "=", "1 0.000"))

    def lines(self):
        return "".join("%d joy 1 axis %s\n" % (f, axis) for f, _, axis in sorted(self.events))

    def same(self, a, b):
        return abs(a["mean"] - b["mean"]) <= self.o.tol and (
            a["mode"] == b["mode"] or a["near"] < 2.0 or
            (a["level"] >= 0 and b["level"] >= 0 and abs(a["level"] - b["level"]) <= 1))

    def plan(self, f, s):
        """The stick's place for the step from frame f: a dict of stick (the first axis), axis2
        (the second), mean and end (the car's steering over the step), mode (U: full throttle,
        tN: N quarters, D: the brake, '' neither), level (quarters of throttle, -1 braking)."""
        o, Q = self.o, self.QUARTERS
        want, kmh, v, e, eh = self.aim(f, s)
        r = steering_response(v)
        mean = max(-r, min(r, want))
        stick = round(math.copysign(min(1.0, math.sqrt(abs(mean) / r) / AXIS_SCALE), mean), 3)
        read = min(1.0, abs(stick) * AXIS_SCALE)
        mean = math.copysign(read * read * r, stick)
        sp = s["speed"]
        D = self.last_mode == "D"
        brake = sp > kmh + o.brake_over if not D else sp > kmh + o.brake_band
        if brake:
            level = -1
        else:
            level = max(0, min(Q, int(math.ceil((kmh - sp) / o.band * Q - 1e-9))))
            a0, a1, floor = o.pad_tc
            lat = v * v * self.gain * abs(mean) / self.car_grip
            if lat > a0 and v > 12.0:
                share = 1.0 - (1.0 - floor) * min(1.0, (lat - a0) / max(a1 - a0, 1e-6))
                level = min(level, int(math.floor(share * Q + 1e-9)))
            over = self.slip * (1.0 if self.yaw > 0 else -1.0)
            if o.pad_slip > 0 and over > o.pad_slip and v > 12.0:
                level = 0
        mode = "D" if level < 0 else "U" if level == Q else "" if level == 0 else "t%d" % level
        if level < 0 or level == Q:
            axis2 = 1.0 if level < 0 else -1.0
        else:
            axis2 = -round(level / Q / AXIS_SCALE, 3) + 0.0
        near = min(abs(sp - (kmh - o.band)), abs(sp - (kmh + o.brake_over)))
        self.debug = (want, self.gain, e, eh, kmh)
        return {"stick": stick, "axis2": axis2, "mean": mean, "end": mean, "mode": mode,
                "want": want, "near": near, "level": level}

    def apply(self, f, plan):
        self.events.append((f, "=", "1 %.3f" % plan["stick"]))
        self.events.append((f, "=", "2 %.3f" % plan["axis2"]))
        self.last_mode = plan["mode"]
        self.applied[f] = (plan["mean"], plan["mode"])


class Rls:
    """Recursive least squares with forgetting: y = theta . x, learnt as (x, y) come."""

    def __init__(self, theta, scale, forget=0.97):
        self.th = list(theta)
        n = len(theta)
        self.p = [[scale[i] if i == j else 0.0 for j in range(n)] for i in range(n)]
        self.lam = forget

    def __call__(self, x):
        return sum(a * b for a, b in zip(self.th, x))

    def learn(self, x, y):
        n = len(x)
        px = [sum(self.p[i][j] * x[j] for j in range(n)) for i in range(n)]
        den = self.lam + sum(x[i] * px[i] for i in range(n))
        k2 = [v / den for v in px]
        err = y - self(x)
        self.th = [self.th[i] + k2[i] * err for i in range(n)]
        self.p = [[(self.p[i][j] - k2[i] * px[j]) / self.lam for j in range(n)] for i in range(n)]


def same_plan(a, b, tol):
    """Whether a step foreseen (b) may stand for the one the real state asks for (a): the
    wheel's mean within tol, the same pedal or the speed within 2 km/h of where it changes."""
    return abs(a["mean"] - b["mean"]) <= tol and (a["mode"] == b["mode"] or a["near"] < 2.0)


def drive_line(track, opts, tree, pindrel, road):
    """Drives the lap with the racing-line driver. Each run of the game plays the keys decided so
    far and `predict` steps more decided on the states the car is foreseen to come to, logging
    the car's real state at every step; a foreseen step stands where the decision on the real
    state is the same (the wheel's mean within `tol`, the same pedal), and at the first that is
    not the real decision replaces it and the next run starts there. Returns the driver and the
    number of runs."""
    d = (PadDriver if opts.pad else LineDriver)(road, opts)
    P = opts.step
    d.begin(1)
    f = 1 + P
    log = k.run(pindrel, tree, d.lines() + k.shots(P, f + 1, f) +
                "%d quit\n" % (f + 2), frames=20000)
    s = k.states(log)[0]
    runs, steps, kept = 1, 0, 0
    finish = None
    while f < opts.until:
        d.observe(f, s)
        pl = d.plan(f, s)
        seen = d.debug
        d.apply(f, pl)
        steps += 1
        specs, q, g, plq = [], s, f, pl
        q_at = {}
        for n in range(opts.predict):
            q = d.predict(g, q, plq)
            q_at[g + P] = q
            g += P
            mark = d.keys()
            plq = d.plan(g, q)
            d.apply(g, plq)
            specs.append((g, mark, plq))
        end = g + P
        race = (d.lines() + k.shots(P, end + 1, f + P) + "%d quit\n" % (end + 2))
        log = k.run(pindrel, tree, race, frames=20000)
        runs += 1
        real = k.states(log)
        if "Finished: Driver" in log:
            m = re.search(r"Finished: Driver, place[^\n]*?race clock ([\d.]+)", log)
            finish = float(m.group(1)) if m else 0.0
        if len(real) < len(specs) + 1:
            raise SystemExit("%d states logged up to frame %d, %d wanted" % (
                len(real), end, len(specs) + 1))
        nf, ns = end, real[len(specs)]
        for n, (g, mark, plq) in enumerate(specs):
            r = real[n]
            if finish is not None and r["t"] >= finish:
                nf = None
                break
            d.observe(g, r)
            held = d.keys()
            d.back_to(mark)
            pr = d.plan(g, r)
            if d.same(pr, plq):
                d.back_to(held)
                kept += 1
                steps += 1
                continue
            if opts.verbose:
                print("  %5d foreseen %s %.2f at %.1f km/h head %.1f | real %s %.2f at %.1f "
                      "head %.1f" % (g, plq["mode"], plq["mean"], q_at[g]["speed"],
                                     q_at[g]["heading"], pr["mode"], pr["mean"], r["speed"],
                                     r["heading"]))
            d.applied = {a: b for a, b in d.applied.items() if a < g}
            nf, ns = g, r  # decided again from here on the real state
            break
        if opts.verbose:
            w, gain, e, eh, kmh = seen
            print("%5d run %3d steps %4d kept %4d  %5.1f km/h (want %5.1f) off %+5.1f "
                  "head %+5.2f gain %.3f slip %+.3f integral %+.2f %s" % (
                      f, runs, steps, kept, s["speed"], kmh, e, eh, gain, d.slip, d.integ,
                      s["grounds"].replace("'", "")), flush=True)
        if nf is None or (finish is not None and ns["t"] >= finish):
            break
        f, s = nf, ns
    d.finish(f + P)
    return d, runs, steps, kept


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


def judge_variants(track, keys, seeds, pindrel, game, work, jobs, cls=0, pad=None):
    """The verdicts on the key script `keys` and its moved variants; with `pad` (the joystick
    lines of a --pad lap) on those lines alone."""
    def one(seed):
        tree = os.path.join(work, "v%d" % seed)
        if not os.path.exists(tree):
            k.prepare(game, tree, track, frame=cls, pad=pad is not None)
        ks = keys if seed == 0 else k.moved_keys(keys, seed)
        lines = pad if pad is not None else k.key_lines(ks)
        return seed, k.judge(k.run(pindrel, tree, lines + "1 wait Finished: Driver\n20 quit\n"))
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
    ap.add_argument("--tc-steer", type=float, default=0.0,
                    help="--line: the wheel's mean wanted over which the throttle is only "
                         "tapped (0: never)")
    ap.add_argument("--tc-frames", type=int, default=4,
                    help="--line: frames of the step the throttle is tapped for")
    ap.add_argument("--brake-over", type=float, default=1.0,
                    help="--line: km/h over the speed wanted at which the brake is pressed")
    ap.add_argument("--brake-band", type=float, default=0.0,
                    help="km/h over the speed wanted at which the brake is let go")
    ap.add_argument("--look", type=float, help="seconds ahead to the aim point (1.6; --line 0.6)")
    ap.add_argument("--look-min", type=float, help="metres ahead at least (20; --line 6)")
    ap.add_argument("--on-angle", type=float, help="radians off: a steering press (0.10; --line 0.04)")
    ap.add_argument("--off-angle", type=float, default=0.0, help="radians off: let go")
    ap.add_argument("--inside", type=float, default=0.0,
                    help="metres the aim lies into a bend (--line: the line moved so far into "
                         "a bend of 50 m radius or less)")
    ap.add_argument("--lead", type=float, default=0.25, help="seconds the car turns on")
    ap.add_argument("--gap", type=int, help="frames between steering presses (10; --line 5)")
    ap.add_argument("--min-press", type=int, help="frames a key is held at least (15; --line 3)")
    ap.add_argument("--step", type=int, help="frames between decisions (5; --line 10)")
    ap.add_argument("--pace", type=float,
                    help="--line: the share of the line's speeds (default: the class's, as the "
                         "computer drivers take them)")
    ap.add_argument("--scale", type=float, default=1.0, help="--line: the speeds wanted times this")
    ap.add_argument("--brake", type=float,
                    help="--line: m/s2 the driver counts on braking before a slower stretch "
                         "(0.8 of the class's car's braking)")
    ap.add_argument("--react", type=float, default=0.3,
                    help="--line: seconds before the braking counted on begins")
    ap.add_argument("--predict", type=int, default=8,
                    help="--line: steps decided after each on the states foreseen, kept where "
                         "the real state asks the same (one run for up to 1 + N steps)")
    ap.add_argument("--tol", type=float, default=0.15,
                    help="--line: the wheel's mean a foreseen step may be off the real one's")
    ap.add_argument("--omega", type=float, default=2.2,
                    help="--line: 1/s: how fast an offset from the line is taken back")
    ap.add_argument("--zeta", type=float, default=0.9, help="--line: its damping")
    ap.add_argument("--ff-lead", type=float, default=0.15,
                    help="--line: seconds ahead the line's curvature is taken for the step")
    ap.add_argument("--fb-lead", type=float, default=0.1,
                    help="--line: seconds ahead the offset is foreseen at the car's heading")
    ap.add_argument("--integral", type=float, default=1.5,
                    help="--line: 1/s3: the offset's integral's share in the steering (a car "
                         "that slides sits wide of where it points)")
    ap.add_argument("--integral-max", type=float, default=3.0,
                    help="--line: metre seconds the offset's integral is held within")
    ap.add_argument("--wide", type=float, default=2.0,
                    help="--line: metres off the line from which the speed wanted drops")
    ap.add_argument("--wide-cut", type=float, default=0.05,
                    help="--line: the share of the speed dropped per metre wider")
    ap.add_argument("--merge", type=float, default=150.0,
                    help="--line: metres from the grid over which the aim comes onto the line")
    ap.add_argument("--pad", action="store_true",
                    help="--line with joystick 1's axes (the profile's joystick set): the stick "
                         "steers, the throttle and the brake by how far it is pushed")
    ap.add_argument("--pad-tc", default="0.5,0.9,0.25",
                    help="--pad: A0,A1,FLOOR: the throttle held down from A0 of the class's "
                         "car's sideways grip across to FLOOR of full at A1 of it")
    ap.add_argument("--pad-slip", type=float, default=0.0,
                    help="--pad: radians the car's heading is further into its turn than its "
                         "course over which the throttle is let go (0: never)")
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
    if opts.pad:
        opts.line = True
        opts.pad_tc = [float(x) for x in opts.pad_tc.split(",")]
        if opts.keys or opts.seeds:
            ap.error("--pad drives its own lap and judges the exact lap alone (--seeds 0)")
    centre = {"step": STEP, "top": 65.0, "grip": 5.0, "band": 8.0, "look": 1.6, "look_min": 20.0,
              "on_angle": 0.10, "gap": 10, "min_press": MIN_PRESS}
    line = {"step": 10, "top": 400.0, "band": 3.0, "look": 0.6, "look_min": 6.0,
            "on_angle": 0.04, "gap": 5, "min_press": 3}
    for name, value in (line if opts.line else centre).items():
        if getattr(opts, name) is None:
            setattr(opts, name, value)
    if opts.pace is None:
        opts.pace = class_pace(opts.cls)
    if opts.brake is None:
        opts.brake = 0.65 * CLASS_CAR[opts.cls][1] if opts.line else 6.5
    if opts.line and opts.grip is None:
        opts.grip = 0.85 * CLASS_GRIP[opts.cls]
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
            k.prepare(game, tree, opts.track, frame=opts.cls, pad=opts.pad)
            if opts.line:
                d, runs, steps, kept = drive_line(opts.track, opts, tree, pindrel, road)
                print("%s: %s, %d runs of the game for %d steps (%d foreseen kept)" % (
                    opts.track, "the stick" if opts.pad else "%d presses" % d.presses(), runs,
                    steps, kept), flush=True)
            else:
                d = drive(opts.track, opts, tree, pindrel, road)
            keys = d.script()
            if not opts.line:
                print("%s: %d presses" % (opts.track, d.presses()), flush=True)
        # The timing test's six variants (seeds 7919 x 1..6), then others.
        # --seeds 0: the exact lap alone.
        seeds = [0] + ([7919 * v for v in range(1, 7)] + [104729 * v + 17 for v in
                                                           range(1, opts.seeds - 5)]
                       if opts.seeds > 0 else [])
        clean = 0
        for seed, j in judge_variants(opts.track, keys, seeds, pindrel, game, work, opts.jobs,
                                      opts.cls, d.lines() if opts.pad else None):
            if opts.pad:
                # Clean as the pace table counts it: no rescue and under 0.2 s off the road,
                # however far ahead of or behind the computer driver beside it.
                j["clean"] = j["lap"] > 0 and not j["rescued"] and j["off"] < 0.2
            print("%s %s: lap %.2f s against %.2f s (%.2fx), %.2f s off the road%s: %s" % (
                opts.track, "exact" if seed == 0 else "seed %d" % seed, j["lap"], j["theirs"],
                j["lap"] / j["theirs"] if j["theirs"] > 0 else 0, j["off"],
                ", rescued" if j["rescued"] else "", "clean" if j["clean"] else "NOT clean"))
            clean += seed != 0 and j["clean"]
        print("%s: %d of %d variants clean" % (opts.track, clean, len(seeds) - 1))
        if opts.pad:
            print("".join("    " + line + "\n" for line in d.lines().splitlines()), end="")
        else:
            print('    {"%s",\n     "%s "},' % (opts.track, keys))


if __name__ == "__main__":
    main()

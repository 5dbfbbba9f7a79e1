"""Runs of Pindrel for the key-lap generator (scripts/key-lap.py): a copy of the game tree set up
as tests/racerun/driving_test.cpp's Driving fixture sets it up (the single race of the stored
profile, the junior, one lap against one computer driver), a key script run under --fixed-step,
and what the log says of the player's car."""

import math
import os
import re
import shutil
import subprocess

TRACKS = ["alpine", "canyon", "city", "desert", "forest", "harbour"]  # the game's order (by name)

# The profile's scramble key and the offsets of the fields the race set-up changes.
_KEY = bytes([0x9D, 0x04, 0xE7, 0x71, 0x3B, 0xC2, 0x5A, 0x8F,
              0x61, 0xD0, 0xF3, 0xA2, 0x9E, 0x7C, 0x4B, 0x15])
_OFF_BINDINGS = 4  # left, right, throttle, brake, ...: input codes
_OFF_NORMAL = 64  # frame, colour, track, length, opponents, racetype, weather
_OFF_UNLOCKED_CARS = 188
_CLASSES = 40

# The menus from the title to the single race's start (the Driving fixture's lines).
_MENUS = ("3 key space down\n4 key space up\n40 key space down\n41 key space up\n"
          "120 key space down\n121 key space up\n"
          "220 key enter down\n221 key enter up\n240 key down down\n241 key down up\n"
          "260 key enter down\n261 key enter up\n280 key enter down\n281 key enter up\n")
_CONTINUE = "0 key enter when Menu page 25 '\n"


def _scramble(b):
    return bytes(x ^ _KEY[i & 15] for i, x in enumerate(b))


# The joystick set's left, right, throttle and brake (joy1_1_neg, joy1_1_pos, joy1_2_pos,
# joy1_2_neg: joystick 1's first axis steers, its second drives), as the controls page sets them.
PAD_BINDINGS = (2, 1, 3, 4)


def prepare(game, tree, track, opponents=1, frame=0, pad=False):
    """A real copy of the game tree `game` at `tree`, its profile set to the single race (with
    `pad`, the player's steering, throttle and brake bound to joystick 1's axes)."""
    if os.path.exists(tree):
        shutil.rmtree(tree)
    shutil.copytree(game, tree)
    path = os.path.join(tree, "Data/Players/Driver.bin")
    with open(path, "rb") as f:
        r = bytearray(_scramble(f.read()))

    def put(off, v):
        r[off:off + 4] = int(v).to_bytes(4, "little", signed=True)
    put(_OFF_NORMAL + 0, frame)
    put(_OFF_NORMAL + 8, TRACKS.index(track))
    put(_OFF_NORMAL + 12, 0)
    put(_OFF_NORMAL + 16, opponents)
    put(_OFF_NORMAL + 24, 0)
    for c in range(_CLASSES):
        r[_OFF_UNLOCKED_CARS + c] = 1
    if pad:
        for slot, code in enumerate(PAD_BINDINGS):
            put(_OFF_BINDINGS + 4 * slot, code)
    os.remove(path)
    with open(path, "wb") as f:
        f.write(_scramble(bytes(r)))


def key_lines(keys):
    """Script lines of a key script ("FRAME+KEY" presses, "FRAME-KEY" lets go; U D L R)."""
    names = {"U": "up", "D": "down", "L": "left", "R": "right"}
    out = []
    for tok in keys.split():
        sign = tok.find("+") if "+" in tok else tok.find("-")
        out.append("%s key %s %s\n" % (tok[:sign], names[tok[-1]],
                                       "down" if tok[sign] == "+" else "up"))
    return "".join(out)


# Arguments every run adds (key-lap.py --line runs several at once, each on one thread).
EXTRA = []


def run(pindrel, tree, race, frames=9000, extra=(), seed=3):
    """Runs the game on the race lines `race` (after the green light's wait line); the log."""
    for name in os.listdir(tree):
        if name.startswith("snap") or name == "qvxlog.txt":
            os.remove(os.path.join(tree, name))
    with open(os.path.join(tree, "input.txt"), "w") as f:
        f.write(_MENUS + "300 wait Green light\n" + race + _CONTINUE)
    cmd = [pindrel, "--headless", "--fixed-step", "0.02", "--seed", str(seed), "--frames", str(frames),
           "--input", "input.txt", "--data", tree, "--draw", "none"] + EXTRA + list(extra)
    subprocess.run(cmd, cwd=tree, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(tree, "qvxlog.txt"), errors="replace") as f:
        return f.read()


_CAR = re.compile(r"Car of 'Driver': at \(([-\d.]+), ([-\d.]+)\), heading ([-\d.]+) deg, "
                  r"steering ([-\d.]+), throttle ([-\d.]+), brake ([-\d.]+).*wheels on (.*)")
_HUD = re.compile(r"View 1 HUD: countdown -?\d+, speed (\d+) km/h")
_TIME = re.compile(r"F9 at race time ([\d.]+) s")


def states(log):
    """The player's car at each F9: dicts of t, x, y, heading (deg), steer, speed (km/h), grounds."""
    out = []
    cur = None
    for line in log.splitlines():
        m = _TIME.match(line)
        if m:
            cur = {"t": float(m.group(1))}
            continue
        if cur is None:
            continue
        m = _HUD.match(line)
        if m:
            cur["speed"] = int(m.group(1))
            continue
        m = _CAR.match(line)
        if m:
            cur.update(x=float(m.group(1)), y=float(m.group(2)), heading=float(m.group(3)),
                       steer=float(m.group(4)), grounds=m.group(7))
            out.append(cur)
            cur = None
    return out


def shots(every, until, start=1):
    """F9 every `every` frames from the green light to `until`."""
    return "".join("%d key F9 down\n%d key F9 up\n" % (f, f + 1) for f in range(start, until, every))


def judge(log):
    """The timing test's verdict on one run: dict of lap, theirs, off, rescued, clean."""
    def after(key, at=0):
        i = log.find(key, at)
        if i < 0:
            return None
        m = re.match(r"\s*([-\d.]+)", log[i + len(key):])
        return float(m.group(1)) if m else None
    green = after("Green light (race clock ")
    mine = log.find("Finished: Driver, place ")
    theirs = log.find("Finished: ")
    if theirs == mine:
        theirs = log.find("Finished: ", mine + 1)
    my_lap = after("race clock ", mine) - green if mine >= 0 and green is not None else -1.0
    their_lap = after("race clock ", theirs) - green if theirs >= 0 and green is not None else -1.0
    road = off = 0.0
    key = "Car of 'Driver': wheels on "
    i = log.rfind(key)
    if i >= 0:
        line = log[i + len(key):log.find("\n", i)]
        for name, secs in re.findall(r"'([^']*)'\s*([-\d.]+)", line):
            if name in ("tarmac", "kerb"):
                road += float(secs)
            else:
                off += float(secs)
    rescued = "put back onto the line" in log or "Long lap: " in log
    clean = mine >= 0 and not rescued and off < 0.2 and their_lap > 0 and my_lap < 1.3 * their_lap
    return {"lap": my_lap, "theirs": their_lap, "off": off, "road": road, "rescued": rescued,
            "clean": clean}


def moved_keys(keys, seed):
    """The key script with every event moved by -3..+3 frames (the timing test's MovedKeys)."""
    out = []
    down = {}
    for tok in keys.split():
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        shift = ((seed >> 16) % 7) - 3
        sign = tok.find("+") if "+" in tok else tok.find("-")
        key = tok[-1]
        frame = max(1, int(tok[:sign]) + shift)
        if tok[sign] == "+":
            down[key] = frame
        else:
            frame = max(frame, down.get(key, 0) + 1)
        out.append("%d%s" % (frame, tok[sign:]))
    return " ".join(out)


def centre_line(track, source, count=2000):
    """The road's centre line of `track` as datagen builds it (the circuit table and shape read
    from its source `source`, tools/datagen/tracks.cpp): a list of (x, y) points, counter-clockwise
    from the start."""
    import math
    text = open(source).read()
    m = re.search(r'\{"%s",\s*([^{]*)\{' % track, text)
    nums = [float(v.rstrip("f")) for v in re.findall(r"[-\d.]+f?", m.group(1))]
    radius, a1, k1, p1, a2, k2, p2, stretch = nums[:8]
    pts = []
    for i in range(count):
        th = 2.0 * math.pi * i / count
        r = radius * (1.0 + a1 * math.cos(k1 * th + p1) + a2 * math.sin(k2 * th + p2))
        pts.append((r * math.cos(th), stretch * r * math.sin(th)))
    return pts


def racing_line(vqtool, game, track, work):
    """The computer drivers' line of `track` as the game reads it (the meta scene's marker
    m_meta_aii01 in `game`, written out by `vqtool scene-vrml` into the folder `work`): its points
    (x, y) in driving order. The marker is a mesh of one small triangle per point (the point,
    0.2 m along x, 0.2 m along y), the first point again at its end, coloured (0, 1, 1); the
    exporter writes a point (x, y, z) as (x, z, -y)."""
    out = os.path.join(work, "%s_meta.wrl" % track)
    subprocess.run([vqtool, "scene-vrml", os.path.join(game, "Data/Tracks/%s_meta.vqo" % track),
                    out], check=True, stdout=subprocess.DEVNULL)
    text = open(out).read()
    for colour, block in re.findall(r"diffuseColor\s+([-\d. ]+?)\s*\n.*?point\s*\[(.*?)\]", text,
                                    re.S):
        if [float(v) for v in colour.split()[:3]] != [0.0, 1.0, 1.0]:
            continue
        v = [[float(x) for x in p.split()] for p in block.replace(",", " , ").split(",")
             if p.strip()]
        pts = [(p[0], -p[2]) for p in v[0::3]]
        return pts[:-1]  # the first line marker: the drivers' line (the borders follow it)
    raise SystemExit("no computer drivers' line in the meta scene of %s" % track)


class Road:
    """Where a point lies against a centre line: its distance along and its offset across."""

    def __init__(self, pts):
        self.pts = pts
        self.n = len(pts)
        self.s = [0.0]
        for i in range(1, self.n + 1):
            a, b = pts[i - 1], pts[i % self.n]
            self.s.append(self.s[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
        self.length = self.s[-1]
        # The curvature at each point (1/m, positive: turning left), from its neighbours 10 m
        # either side.
        step = max(1, int(10.0 / (self.length / self.n)))
        self.k = []
        for i in range(self.n):
            a, b, c = pts[i - step], pts[i], pts[(i + step) % self.n]
            abx, aby, bcx, bcy = b[0] - a[0], b[1] - a[1], c[0] - b[0], c[1] - b[1]
            acx, acy = c[0] - a[0], c[1] - a[1]
            ls = math.hypot(abx, aby) * math.hypot(bcx, bcy) * math.hypot(acx, acy)
            self.k.append(2.0 * (abx * bcy - aby * bcx) / ls if ls > 1e-9 else 0.0)

    def sharpest(self, along, ahead):
        """The largest curvature (1/m, either way) from `along` to `ahead` metres further."""
        i0 = int((along % self.length) / self.length * self.n)
        m = max(1, int(ahead / self.length * self.n))
        return max(abs(self.k[(i0 + j) % self.n]) for j in range(m))

    def locate(self, x, y, near=None, window=80):
        """(index, along, offset left of the line, the line's heading in radians)."""
        import math
        idx = range(self.n) if near is None else (
            (near + d) % self.n for d in range(-window, window + 1))
        best, bi = 1e18, 0
        for i in idx:
            px, py = self.pts[i]
            d = (px - x) ** 2 + (py - y) ** 2
            if d < best:
                best, bi = d, i
        a, b = self.pts[bi], self.pts[(bi + 1) % self.n]
        tx, ty = b[0] - a[0], b[1] - a[1]
        tl = math.hypot(tx, ty)
        tx, ty = tx / tl, ty / tl
        dx, dy = x - a[0], y - a[1]
        along = self.s[bi] + dx * tx + dy * ty
        offset = -dx * ty + dy * tx
        return bi, along, offset, math.atan2(ty, tx)

    def point(self, along, offset=0.0):
        """The point `offset` left of the line at distance `along`, and the heading there."""
        import math
        along %= self.length
        lo, hi = 0, self.n
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if self.s[mid] <= along:
                lo = mid
            else:
                hi = mid
        a, b = self.pts[lo], self.pts[(lo + 1) % self.n]
        tx, ty = b[0] - a[0], b[1] - a[1]
        tl = math.hypot(tx, ty)
        tx, ty = tx / tl, ty / tl
        u = along - self.s[lo]
        return (a[0] + tx * u - ty * offset, a[1] + ty * u + tx * offset), math.atan2(ty, tx)

#!/usr/bin/env python3
"""Draws the program's images and its window icon into files/.

The committed files are the ones that ship; this script records how they were
made, and makes them again byte for byte. It needs only Python's standard
library. The PNG files hold nothing but their pixels (no time stamp, no text,
no colour-profile chunk), so the bytes depend on the drawing alone.

    python3 tools/make_assets.py                  # rewrite files/<images>
    python3 tools/make_assets.py --out DIR        # write them somewhere else
    python3 tools/make_assets.py --preview P.png  # also a sheet to look at

Every image is drawn with signed distance functions: each shape tells how far
a pixel centre lies outside it, and a pixel's coverage comes from that
distance, which anti-aliases every edge at any size. The button images are
designed on a 32-unit grid and scaled to their pixel size.

After changing an image, rebuild: the program's table of asset digests is
generated from files/ at build time.
"""

import argparse
import math
import os
import struct
import zlib

# ---------------------------------------------------------------------------
# Shapes: a signed distance function in design units plus a bounding box.


class Shape:
    def __init__(self, sdf, bbox):
        self.sdf = sdf
        self.bbox = bbox  # (x0, y0, x1, y1) in design units

    def __or__(self, other):
        a, b = self.sdf, other.sdf
        return Shape(lambda x, y: min(a(x, y), b(x, y)), _bbox_union(self.bbox, other.bbox))

    def __sub__(self, other):
        a, b = self.sdf, other.sdf
        return Shape(lambda x, y: max(a(x, y), -b(x, y)), self.bbox)

    def __and__(self, other):
        a, b = self.sdf, other.sdf
        x0, y0, x1, y1 = self.bbox
        u0, v0, u1, v1 = other.bbox
        return Shape(lambda x, y: max(a(x, y), b(x, y)), (max(x0, u0), max(y0, v0), min(x1, u1), min(y1, v1)))

    def grow(self, r):
        f = self.sdf
        x0, y0, x1, y1 = self.bbox
        g = max(r, 0.0)
        return Shape(lambda x, y: f(x, y) - r, (x0 - g, y0 - g, x1 + g, y1 + g))

    def moved(self, dx, dy):
        f = self.sdf
        x0, y0, x1, y1 = self.bbox
        return Shape(lambda x, y: f(x - dx, y - dy), (x0 + dx, y0 + dy, x1 + dx, y1 + dy))

    def rotated(self, degrees, cx, cy):
        f = self.sdf
        t = math.radians(degrees)
        c, s = math.cos(t), math.sin(t)

        def sdf(x, y):
            dx, dy = x - cx, y - cy
            return f(cx + c * dx + s * dy, cy - s * dx + c * dy)

        x0, y0, x1, y1 = self.bbox
        corners = [(x0, y0), (x1, y0), (x0, y1), (x1, y1)]
        xs = [cx + c * (px - cx) - s * (py - cy) for px, py in corners]
        ys = [cy + s * (px - cx) + c * (py - cy) for px, py in corners]
        return Shape(sdf, (min(xs), min(ys), max(xs), max(ys)))


def _bbox_union(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def rrect(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx = abs(x - cx) - hx
        qy = abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return Shape(sdf, (x0, y0, x1, y1))


def stroke(points, half_width):
    """A polyline drawn with round caps and joins."""
    segs = []
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        ex, ey = bx - ax, by - ay
        segs.append((ax, ay, ex, ey, ex * ex + ey * ey or 1e-12))
    if len(points) == 1:
        segs.append((points[0][0], points[0][1], 0.0, 0.0, 1e-12))

    def sdf(x, y):
        best = 1e30
        for ax, ay, ex, ey, ee in segs:
            wx, wy = x - ax, y - ay
            t = (wx * ex + wy * ey) / ee
            t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
            dx, dy = wx - ex * t, wy - ey * t
            d = dx * dx + dy * dy
            if d < best:
                best = d
        return math.sqrt(best) - half_width

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    h = half_width
    return Shape(sdf, (min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h))


def strokes(polylines, half_width):
    shape = None
    for line in polylines:
        s = stroke(line, half_width)
        shape = s if shape is None else shape | s
    return shape


def polygon(points):
    pts = list(points)
    n = len(pts)

    def sdf(x, y):
        d = (x - pts[0][0]) ** 2 + (y - pts[0][1]) ** 2
        inside = False
        j = n - 1
        for i in range(n):
            vix, viy = pts[i]
            vjx, vjy = pts[j]
            ex, ey = vjx - vix, vjy - viy
            wx, wy = x - vix, y - viy
            ee = ex * ex + ey * ey or 1e-12
            t = (wx * ex + wy * ey) / ee
            t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
            bx, by = wx - ex * t, wy - ey * t
            dd = bx * bx + by * by
            if dd < d:
                d = dd
            c1 = y >= viy
            c2 = y < vjy
            c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                inside = not inside
            j = i
        r = math.sqrt(d)
        return -r if inside else r

    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return Shape(sdf, (min(xs), min(ys), max(xs), max(ys)))


def arc(cx, cy, r, a0, a1, steps=None):
    """Points on a circle from angle a0 to a1 in degrees; y grows downwards,
    so 90 degrees is the bottom of the circle."""
    if steps is None:
        steps = max(8, int(abs(a1 - a0) / 6))
    out = []
    for k in range(steps + 1):
        t = math.radians(a0 + (a1 - a0) * k / steps)
        out.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    return out


def bezier(p0, p1, p2, p3, steps=24):
    out = []
    for k in range(steps + 1):
        t = k / steps
        u = 1 - t
        out.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                    u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))
    return out


# ---------------------------------------------------------------------------
# Colours and paints. A paint is an RGBA tuple of floats, or a function of the
# design-unit position that returns one.


def rgb(hex_text, alpha=1.0):
    h = hex_text.lstrip("#")
    return (int(h[0:2], 16) / 255, int(h[2:4], 16) / 255, int(h[4:6], 16) / 255, alpha)


def mix(c0, c1, t):
    t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def vgrad(y0, y1, top, bottom):
    top, bottom = rgb(top) if isinstance(top, str) else top, rgb(bottom) if isinstance(bottom, str) else bottom
    return lambda x, y: mix(top, bottom, (y - y0) / (y1 - y0))


# ---------------------------------------------------------------------------
# Canvas: premultiplied RGBA floats, painted with shapes.


class Canvas:
    def __init__(self, width, height, scale=1.0):
        self.w = width
        self.h = height
        self.scale = scale  # pixels per design unit
        self.px = [0.0] * (width * height * 4)

    def paint(self, shape, paint, soft=1.0, opacity=1.0):
        """Composites `paint` over the canvas where `shape` covers it. `soft`
        is the width of the edge ramp in pixels (1 for a crisp edge)."""
        s = self.scale
        x0, y0, x1, y1 = shape.bbox
        pad = soft + 1
        i0 = max(0, int(math.floor(x0 * s - pad)))
        j0 = max(0, int(math.floor(y0 * s - pad)))
        i1 = min(self.w, int(math.ceil(x1 * s + pad)))
        j1 = min(self.h, int(math.ceil(y1 * s + pad)))
        sdf = shape.sdf
        fixed = None if callable(paint) else paint
        px = self.px
        for j in range(j0, j1):
            y = (j + 0.5) / s
            row = j * self.w
            for i in range(i0, i1):
                x = (i + 0.5) / s
                cov = 0.5 - sdf(x, y) * s / soft
                if cov <= 0.0:
                    continue
                if cov > 1.0:
                    cov = 1.0
                r, g, b, a = fixed or paint(x, y)
                a *= cov * opacity
                if a <= 0.0:
                    continue
                k = (row + i) * 4
                inv = 1.0 - a
                px[k] = r * a + px[k] * inv
                px[k + 1] = g * a + px[k + 1] * inv
                px[k + 2] = b * a + px[k + 2] * inv
                px[k + 3] = a + px[k + 3] * inv

    def fill(self, shape, paint, outline=None, width=1.0):
        """Paints a shape with an outline `width` pixels wide inside its edge."""
        if outline is None:
            self.paint(shape, paint)
            return
        self.paint(shape, outline)
        self.paint(shape.grow(-width / self.scale), paint)

    def rgba8(self):
        """Straight (not premultiplied) 8-bit RGBA rows."""
        out = bytearray(self.w * self.h * 4)
        px = self.px
        for k in range(0, len(px), 4):
            a = px[k + 3]
            if a <= 0.0:
                continue
            for c in range(3):
                v = px[k + c] / a
                out[k + c] = max(0, min(255, int(v * 255 + 0.5)))
            out[k + 3] = max(0, min(255, int(a * 255 + 0.5)))
        return bytes(out)


# ---------------------------------------------------------------------------
# File formats.


def _png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def encode_png(width, height, rgba):
    """A PNG of 8-bit RGBA pixels, or RGB when every pixel is opaque."""
    opaque = all(rgba[k] == 255 for k in range(3, len(rgba), 4))
    if opaque:
        channels, color_type = 3, 2
        pixels = bytearray()
        for k in range(0, len(rgba), 4):
            pixels += rgba[k:k + 3]
    else:
        channels, color_type = 4, 6
        pixels = bytearray(rgba)
    stride = width * channels
    raw = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        line = pixels[y * stride:(y + 1) * stride]
        # Per row, the filter whose output has the smallest sum of magnitudes.
        candidates = []
        for ftype in range(5):
            out = bytearray(stride)
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                pred = (0, a, b, (a + b) // 2, _paeth(a, b, c))[ftype]
                out[i] = (line[i] - pred) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in out)
            candidates.append((cost, ftype, out))
        cost, ftype, out = min(candidates, key=lambda t: (t[0], t[1]))
        raw.append(ftype)
        raw += out
        prev = line
    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header) +
            _png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _png_chunk(b"IEND", b""))


def encode_ico(images):
    """A Windows icon file of 32-bit BGRA bitmaps; `images` is a list of
    (size, rgba bytes), each square and smaller than 256 pixels."""
    entries = []
    blobs = []
    offset = 6 + 16 * len(images)
    for size, rgba in images:
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        rows = []
        mask_stride = ((size + 31) // 32) * 4
        mask_rows = []
        for y in range(size - 1, -1, -1):  # bottom-up
            row = bytearray()
            mask = bytearray(mask_stride)
            for x in range(size):
                k = (y * size + x) * 4
                r, g, b, a = rgba[k:k + 4]
                row += bytes((b, g, r, a))
                if a == 0:
                    mask[x // 8] |= 0x80 >> (x % 8)
            rows.append(bytes(row))
            mask_rows.append(bytes(mask))
        blob = header + b"".join(rows) + b"".join(mask_rows)
        entries.append(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


# ---------------------------------------------------------------------------
# Palette: one set of colours for every image, each with the darker shade of
# its outline.

BLUE = ("#4d9de8", "#2668c2", "#17457f")      # top, bottom, outline
GREEN = ("#4fc68c", "#1f9160", "#125c3c")
RED = ("#f25b55", "#c9302c", "#7f1d1b")
GOLD = ("#fbd35a", "#e0a020", "#8a5e0c")
STEEL = ("#aab5c3", "#76869a", "#4a5666")
AMBER_BACK = ("#e9a93a", "#cf8a1c", "#7d5410")
AMBER_FRONT = ("#ffd66b", "#f4b43a", "#8a5e0c")
PAPER = ("#ffffff", "#e9eef4", "#6e7b8c")
NAVY = "#13284a"
TEAL = "#1c6f8a"


def outlined(canvas, shape, colours, y0, y1, width=1.0):
    top, bottom, line = colours
    canvas.fill(shape, vgrad(y0, y1, top, bottom), outline=rgb(line), width=width)


# ---------------------------------------------------------------------------
# Button images, on the 32-unit grid.


def padlock(c, body_colours, opened):
    # Shackle: a thick arc with two legs; opened, it rises and its left leg
    # comes free of the body.
    lift = 5.0 if opened else 0.0
    cy = 14.5 - lift
    legs_bottom = 18.0
    left_bottom = (cy + 2.0) if opened else legs_bottom
    path = [(9.5, left_bottom)] + arc(16, cy, 6.5, 180, 360) + [(22.5, legs_bottom)]
    shackle = stroke(path, 2.3)
    outlined(c, shackle, STEEL, cy - 9, legs_bottom)
    body = rrect(5.5, 15.5, 26.5, 30.0, 3.2)
    outlined(c, body, body_colours, 15.5, 30.0)
    keyhole = circle(16, 21.2, 2.4) | rrect(14.9, 21.5, 17.1, 26.2, 0.9)
    c.paint(keyhole, rgb(body_colours[2]))


def draw_encrypt(c):
    padlock(c, BLUE, opened=False)


def draw_decrypt(c):
    padlock(c, GREEN, opened=True)


def draw_stop(c):
    octagon = polygon([(16 + 14.5 * math.cos(math.radians(22.5 + 45 * k)),
                        16 + 14.5 * math.sin(math.radians(22.5 + 45 * k))) for k in range(8)])
    outlined(c, octagon, RED, 1.5, 30.5)
    c.paint(rrect(10.5, 10.5, 21.5, 21.5, 1.8), rgb("#ffffff"))


def draw_keygen(c):
    head = circle(10.5, 16, 7.0) - circle(10.0, 16, 2.6)
    shaft = rrect(15.5, 14.0, 29.5, 18.0, 1.0)
    teeth = rrect(22.0, 17.0, 24.8, 22.5, 0.8) | rrect(26.6, 17.0, 29.5, 21.0, 0.8)
    key = (head | shaft | teeth).rotated(-35, 16, 17).moved(0.5, 1.0)
    outlined(c, key, GOLD, 6, 29)
    # A spark: the key is new.
    sx, sy, r, k = 7.0, 6.5, 5.5, 1.4
    spark = polygon([(sx, sy - r), (sx + k, sy - k), (sx + r, sy), (sx + k, sy + k),
                     (sx, sy + r), (sx - k, sy + k), (sx - r, sy), (sx - k, sy - k)])
    outlined(c, spark, BLUE, sy - r, sy + r, width=0.8)


def document(c, x0, y0, x1, y1, fold):
    page = polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])
    outlined(c, page, PAPER, y0, y1)
    corner = polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)])
    c.fill(corner, rgb("#d3dbe5"), outline=rgb(PAPER[2]))


def draw_open_file(c):
    # A page with a hash mark: a file and its digest.
    document(c, 5.0, 2.0, 25.0, 30.0, 7.0)
    hash_mark = strokes([[(12.2, 11.0), (10.6, 25.0)], [(18.2, 11.0), (16.6, 25.0)],
                         [(8.4, 15.2), (21.0, 15.2)], [(7.8, 20.8), (20.4, 20.8)]], 1.25)
    c.paint(hash_mark, rgb(BLUE[1]))


def folder_back(c):
    back = rrect(2.0, 5.0, 14.0, 12.0, 1.6) | rrect(2.0, 8.0, 29.0, 28.0, 2.0)
    outlined(c, back, AMBER_BACK, 5, 28)


def draw_open_file_small(c):
    # An open folder with a page in it.
    folder_back(c)
    document(c, 8.0, 3.0, 24.0, 20.0, 5.0)
    front = polygon([(6.5, 14.0), (31.0, 14.0), (27.0, 28.0), (2.0, 28.0)])
    outlined(c, front, AMBER_FRONT, 14, 28)


def draw_save_file_small(c):
    # A closed folder with an arrow pointing into it.
    folder_back(c)
    front = rrect(2.0, 12.0, 29.0, 28.0, 2.0)
    outlined(c, front, AMBER_FRONT, 12, 28)
    arrow = polygon([(13.0, 1.0), (19.0, 1.0), (19.0, 11.0), (24.0, 11.0), (16.0, 21.0), (8.0, 11.0), (13.0, 11.0)])
    outlined(c, arrow, BLUE, 1, 21)


# ---------------------------------------------------------------------------
# Lettering: a geometric stroke font for the few capitals the logo needs.
# Glyphs are polylines in a box one unit high; (width, polylines).


def _glyphs():
    g = {}
    g["Q"] = (1.0, [arc(0.5, 0.5, 0.5, 0, 360, 72), [(0.64, 0.70), (1.0, 1.04)]])
    g["O"] = (1.0, [arc(0.5, 0.5, 0.5, 0, 360, 72)])
    g["U"] = (0.8, [[(0.0, 0.0)] + arc(0.4, 0.6, 0.4, 180, 0) + [(0.8, 0.0)]])
    g["R"] = (0.72, [[(0.0, 1.0), (0.0, 0.0), (0.44, 0.0)] + arc(0.44, 0.26, 0.26, -90, 90) + [(0.0, 0.52)],
                     [(0.36, 0.52), (0.72, 1.0)]])
    g["V"] = (0.82, [[(0.0, 0.0), (0.41, 1.0), (0.82, 0.0)]])
    g["A"] = (0.86, [[(0.0, 1.0), (0.43, 0.0), (0.86, 1.0)], [(0.17, 0.64), (0.69, 0.64)]])
    g["N"] = (0.76, [[(0.0, 1.0), (0.0, 0.0), (0.76, 1.0), (0.76, 0.0)]])
    g["E"] = (0.62, [[(0.62, 0.0), (0.0, 0.0), (0.0, 1.0), (0.62, 1.0)], [(0.0, 0.5), (0.52, 0.5)]])
    g["F"] = (0.6, [[(0.6, 0.0), (0.0, 0.0), (0.0, 1.0)], [(0.0, 0.5), (0.5, 0.5)]])
    g["I"] = (0.0, [[(0.0, 0.0), (0.0, 1.0)]])
    g["L"] = (0.58, [[(0.0, 0.0), (0.0, 1.0), (0.58, 1.0)]])
    g["C"] = (0.86, [arc(0.5, 0.5, 0.5, 42, 318, 60)])
    g["Y"] = (0.8, [[(0.0, 0.0), (0.4, 0.5), (0.8, 0.0)], [(0.4, 0.5), (0.4, 1.0)]])
    g["P"] = (0.66, [[(0.0, 1.0), (0.0, 0.0), (0.4, 0.0)] + arc(0.4, 0.27, 0.27, -90, 90) + [(0.0, 0.54)]])
    g["T"] = (0.8, [[(0.0, 0.0), (0.8, 0.0)], [(0.4, 0.0), (0.4, 1.0)]])
    g[" "] = (0.3, [])
    return g


GLYPHS = _glyphs()


def text_shape(text, cap_height, half_width, spacing):
    """The text as one shape, starting at x 0 with its caps from y 0 to
    cap_height; returns (shape, width)."""
    lines = []
    x = 0.0
    for k, ch in enumerate(text):
        width, polylines = GLYPHS[ch]
        for line in polylines:
            lines.append([(x + px * cap_height, py * cap_height) for px, py in line])
        x += width * cap_height + (spacing * cap_height if k + 1 < len(text) else 0.0)
    return strokes(lines, half_width), x


def draw_text(c, text, center_x, top, cap_height, half_width, spacing, paint):
    shape, width = text_shape(text, cap_height, half_width, spacing)
    c.paint(shape.moved(center_x - width / 2, top), paint)


# ---------------------------------------------------------------------------
# Emblem: a shield holding the padlock, for the logos and the icon.


def shield(cx, top, width, height):
    hw = width / 2
    shoulder = top + height * 0.12
    side = top + height * 0.45
    bottom = top + height
    pts = []
    pts += bezier((cx, top), (cx - hw * 0.35, top + height * 0.06), (cx - hw * 0.7, shoulder), (cx - hw, shoulder), 12)
    pts += [(cx - hw, side)]
    pts += bezier((cx - hw, side), (cx - hw, top + height * 0.75), (cx - hw * 0.45, top + height * 0.9), (cx, bottom), 20)
    pts += bezier((cx, bottom), (cx + hw * 0.45, top + height * 0.9), (cx + hw, top + height * 0.75), (cx + hw, side), 20)
    pts += [(cx + hw, shoulder)]
    pts += bezier((cx + hw, shoulder), (cx + hw * 0.7, shoulder), (cx + hw * 0.35, top + height * 0.06), (cx, top), 12)
    return polygon(pts)


def emblem(c, cx, top, width, shadow=True):
    """The shield with a white padlock; `width` in design units."""
    height = width * 1.22
    u = width / 100.0
    outer = shield(cx, top, width, height)
    if shadow:
        c.paint(outer.moved(0, 3 * u).grow(1 * u), rgb("#000000", 0.35), soft=max(2.0, 8 * u * c.scale))
    c.paint(outer, rgb("#e6eef7"))
    inner = shield(cx, top + 6.5 * u, width - 13 * u, height - 13 * u)
    c.paint(inner, vgrad(top, top + height, "#3b93e0", "#17529a"))
    # The padlock.
    lock_top = top + height * 0.42
    body = rrect(cx - 27 * u, lock_top, cx + 27 * u, lock_top + 40 * u, 7 * u)
    arc_cy = lock_top - 2 * u
    path = [(cx - 16 * u, lock_top + 6 * u)] + arc(cx, arc_cy, 16 * u, 180, 360) + [(cx + 16 * u, lock_top + 6 * u)]
    c.paint(stroke(path, 5.5 * u), rgb("#ffffff"))
    c.paint(body, rgb("#ffffff"))
    keyhole = circle(cx, lock_top + 16 * u, 6 * u) | rrect(cx - 2.8 * u, lock_top + 16 * u, cx + 2.8 * u,
                                                           lock_top + 30 * u, 2 * u)
    c.paint(keyhole, rgb("#1d5fa6"))


def tile_background(c, size, radius):
    tile = rrect(0.5, 0.5, size - 0.5, size - 0.5, radius)
    c.paint(tile, vgrad(0, size, TEAL, NAVY))


def draw_logo(c):
    w, h = 320, 480
    background = rrect(0, 0, w, h, 0)
    c.paint(background, vgrad(0, h, "#102443", "#1a5a78"))
    # A soft glow behind the emblem.
    c.paint(circle(160, 175, 105), rgb("#6fb7ff", 0.16), soft=120)
    emblem(c, 160, 52, 170)
    draw_text(c, "QUORVANE", 160, 332, 31, 2.5, 0.3, rgb("#ffffff"))
    c.paint(rrect(110, 381, 210, 382.5, 0.75), rgb("#8fb3d9", 0.8))
    draw_text(c, "FILE ENCRYPTION", 160, 398, 11.5, 1.15, 0.42, rgb("#a9c4e2"))


def draw_logo_mini(c):
    tile_background(c, 94, 18)
    emblem(c, 47, 9, 62, shadow=True)


def draw_icon(c, size):
    # The icon is the small logo; below 32 pixels the shield's rim would
    # blur, so the padlock stands on the tile alone.
    scale_size = 94.0
    if size >= 32:
        draw_logo_mini(c)
        return
    tile_background(c, scale_size, 22)
    u = 1.0
    cx, lock_top = 47, 42
    body = rrect(cx - 27 * u, lock_top, cx + 27 * u, lock_top + 38 * u, 7 * u)
    path = [(cx - 16 * u, lock_top + 6 * u)] + arc(cx, lock_top - 2 * u, 16 * u, 180, 360) + \
        [(cx + 16 * u, lock_top + 6 * u)]
    c.paint(stroke(path, 7 * u), rgb("#ffffff"))
    c.paint(body, rgb("#ffffff"))
    c.paint(circle(cx, lock_top + 17 * u, 8 * u), rgb(NAVY))


# ---------------------------------------------------------------------------

# Button images: 32 pixels for the 45-pixel buttons, 22 for the 35-pixel ones.
BUTTON_IMAGES = [
    ("encrypt", draw_encrypt, 32),
    ("decrypt", draw_decrypt, 32),
    ("open_file", draw_open_file, 32),
    ("keygen", draw_keygen, 32),
    ("stop", draw_stop, 32),
    ("open_file_small", draw_open_file_small, 22),
    ("save_file_small", draw_save_file_small, 22),
]
ICON_SIZES = (16, 24, 32, 48, 64)


def render_button(draw, size):
    c = Canvas(size, size, size / 32.0)
    draw(c)
    return c


def render_all():
    """name -> (width, height, rgba) for every PNG, and the icon's bytes."""
    images = {}
    for name, draw, size in BUTTON_IMAGES:
        images[name] = (size, size, render_button(draw, size).rgba8())
    logo = Canvas(320, 480, 1.0)
    draw_logo(logo)
    images["logo"] = (320, 480, logo.rgba8())
    mini = Canvas(94, 94, 1.0)
    draw_logo_mini(mini)
    images["logo_mini"] = (94, 94, mini.rgba8())
    icons = []
    for size in ICON_SIZES:
        c = Canvas(size, size, size / 94.0)
        draw_icon(c, size)
        icons.append((size, c.rgba8()))
    return images, icons


def write_preview(path, images, icons):
    """A sheet of every image at its size and at twice it, on a light and on
    a dark ground, to look at; not an asset."""
    items = [(w, h, px) for w, h, px in images.values()] + [(s, s, px) for s, px in icons]
    zoom = 2
    gap = 12
    width = sum(w * zoom for w, h, _ in items) + gap * (len(items) + 1)
    band = max(h * zoom for w, h, _ in items) + 2 * gap
    height = band * 2
    sheet = bytearray(width * height * 4)
    for half, ground in ((0, (232, 232, 232)), (1, (48, 48, 52))):
        for y in range(band * half, band * (half + 1)):
            for x in range(width):
                k = (y * width + x) * 4
                sheet[k:k + 4] = bytes(ground + (255,))
        x0 = gap
        for w, h, px in items:
            y0 = band * half + gap
            for y in range(h * zoom):
                for x in range(w * zoom):
                    sk = ((y // zoom) * w + (x // zoom)) * 4
                    a = px[sk + 3] / 255
                    k = ((y0 + y) * width + x0 + x) * 4
                    for ch in range(3):
                        sheet[k + ch] = int(px[sk + ch] * a + sheet[k + ch] * (1 - a) + 0.5)
            x0 += w * zoom + gap
    with open(path, "wb") as f:
        f.write(encode_png(width, height, bytes(sheet)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "files"), help="asset folder to write")
    parser.add_argument("--preview", help="also write a sheet of all images to this PNG file")
    args = parser.parse_args()

    images, icons = render_all()
    os.makedirs(args.out, exist_ok=True)
    for name, (w, h, px) in images.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(encode_png(w, h, px))
    with open(os.path.join(args.out, "icon"), "wb") as f:
        f.write(encode_ico(icons))
    if args.preview:
        write_preview(args.preview, images, icons)


if __name__ == "__main__":
    main()

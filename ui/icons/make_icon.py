#!/usr/bin/env python3
# Draws the program's icon (resource 128): a film strip crossed by a forward arrow,
# the converter's motif. Pure Python (zlib + struct), supersampled for smooth edges, so
# the picture can be redrawn anywhere:
#   python3 make_icon.py tesvano.png                 the 48-pixel icon inside the program
#   python3 make_icon.py --size 256 tesvano-256.png  the same drawing at another size
#   python3 make_icon.py --svg tesvano.svg           the same shapes as a scalable picture
# The desktop's icon theme sizes in dist/icons/ are drawn this way, not scaled bitmaps.
import struct
import sys
import zlib

UNITS = 48  # the drawing's coordinates run over 0..48 in both directions
SS = 4  # samples per pixel along each axis


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_polygon(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


ARROW = [(20, 20), (33, 20), (33, 13), (46, 26), (33, 39), (33, 32), (20, 32)]


def sample(x, y):
    """Colour (r, g, b, a) of one point of the picture, in icon pixels."""
    # Forward arrow in front: orange with a dark outline.
    if inside_polygon(x, y, ARROW):
        return (255, 150, 20, 255)
    grown = [(px + (1.4 if px > 26 else -1.4) * (0 if px == 33 else 1), py) for px, py in ARROW]
    if inside_polygon(x, y, grown) or any(
        inside_polygon(x + dx, y + dy, ARROW) for dx, dy in ((1.3, 0), (-1.3, 0), (0, 1.3), (0, -1.3))
    ):
        return (90, 40, 0, 255)
    # Film strip behind: a dark, slightly tilted band with sprocket holes.
    if inside_round_rect(x, y, 3, 6, 30, 42, 3):
        # sprocket holes along both edges
        for hy in range(9, 41, 6):
            if inside_round_rect(x, y, 5, hy, 8, hy + 3, 0.8) or inside_round_rect(x, y, 25, hy, 28, hy + 3, 0.8):
                return (235, 235, 235, 255)
        # two picture frames, blue sky over green land
        for fy in (9, 25):
            if 10 <= x <= 23 and fy <= y <= fy + 13:
                return (70, 150, 235, 255) if y < fy + 8 else (60, 175, 80, 255)
        return (40, 40, 48, 255)
    return (0, 0, 0, 0)


def render(size):
    scale = UNITS / size
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample((px + (sx + 0.5) / SS) * scale, (py + (sy + 0.5) / SS) * scale)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size):
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(render(size), 9))
    data += chunk(b"IEND", b"")
    return data


def colour(rgba):
    return "#%02x%02x%02x" % rgba[:3]


def svg():
    """The shapes of sample() as SVG, back to front, in the same 48-unit coordinates."""
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (UNITS, UNITS, UNITS, UNITS),
        '<rect x="3" y="6" width="27" height="36" rx="3" fill="%s"/>' % colour((40, 40, 48)),
    ]
    for hy in range(9, 41, 6):
        for hx in (5, 25):
            parts.append('<rect x="%d" y="%d" width="3" height="3" rx="0.8" fill="%s"/>'
                         % (hx, hy, colour((235, 235, 235))))
    for fy in (9, 25):
        parts.append('<rect x="10" y="%d" width="13" height="8" fill="%s"/>' % (fy, colour((70, 150, 235))))
        parts.append('<rect x="10" y="%d" width="13" height="5" fill="%s"/>' % (fy + 8, colour((60, 175, 80))))
    points = " ".join("%g,%g" % p for p in ARROW)
    # The outline lies outside the arrow: a stroke twice its width, painted under the fill.
    parts.append('<polygon points="%s" fill="%s" stroke="%s" stroke-width="2.6" '
                 'stroke-linejoin="miter" paint-order="stroke"/>'
                 % (points, colour((255, 150, 20)), colour((90, 40, 0))))
    parts.append("</svg>")
    return ("\n".join(parts) + "\n").encode()


def main():
    args = sys.argv[1:]
    size = UNITS
    vector = False
    if args[:1] == ["--svg"]:
        vector, args = True, args[1:]
    elif args[:1] == ["--size"]:
        size, args = int(args[1]), args[2:]
    out = args[0] if args else "tesvano.png"
    with open(out, "wb") as f:
        f.write(svg() if vector else png(size))


if __name__ == "__main__":
    main()

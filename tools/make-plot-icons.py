#!/usr/bin/python3
"""Draws the tool-button pictures of the plot window.

    tools/make-plot-icons.py [folder]

Writes one 16 x 16 picture per button into the folder (default
app/plot/resources/buttons), and the program's own icons (window, about box)
into the folder beside it named icons, as 32-bit BMP with an alpha channel,
which the plot window's resource file (app/plot/resources/plot_buttons.qrc)
lists under the names its forms use. Each picture is drawn four times larger with
ImageMagick's vector primitives and reduced by averaging, which smooths its
edges. Needs ImageMagick (`convert`) and the DejaVu fonts (fonts-dejavu-core).
"""
import math
import os
import subprocess
import sys

SIZE = 64  # drawing canvas; the pictures are a quarter of it
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

INK = "#2b3a4a"      # outlines and symbols
BLUE = "#1f6fc5"
LIGHT_BLUE = "#9cc8f0"
GREEN = "#2e9d3a"
RED = "#d03a2a"
ORANGE = "#e8901c"
PAPER = "#ffffff"
GREY = "#8c96a0"


def stroke(colour, width):
    return f"fill none stroke '{colour}' stroke-width {width} stroke-linecap round stroke-linejoin round"


def fill(colour, outline=None, width=0):
    if outline:
        return f"fill '{colour}' stroke '{outline}' stroke-width {width} stroke-linejoin round"
    return f"fill '{colour}' stroke none"


def poly(points):
    return " ".join(f"{x:.1f},{y:.1f}" for x, y in points)


def arrow_head(tip, angle, length=14, half=9):
    """Triangle with its tip at `tip`, pointing along `angle` (radians, y down)."""
    x, y = tip
    bx, by = x - length * math.cos(angle), y - length * math.sin(angle)
    nx, ny = -math.sin(angle), math.cos(angle)
    return f"polygon {poly([(x, y), (bx + half * nx, by + half * ny), (bx - half * nx, by - half * ny)])}"


def page():
    """A sheet with a folded corner: the picture of a solution file."""
    return [fill(PAPER, INK, 4), "polygon 12,4 40,4 54,18 54,60 12,60",
            fill(LIGHT_BLUE, INK, 3), "polygon 40,4 40,18 54,18"]


def label(text, size, x, y, colour=BLUE):
    return [f"fill '{colour}' stroke none font '{FONT}' font-size {size} text {x},{y} '{text}'"]


def wave():
    points = [(4 + i * 2, 40 - 12 * math.sin((4 + i * 2 - 4) / 56 * 2 * math.pi)) for i in range(29)]
    return [stroke(GREY, 5), f"polyline {poly(points)}"]


def gear():
    teeth, outer, inner, cx, cy = 8, 29, 21, 32, 32
    points = []
    for k in range(teeth * 2):
        a0 = (k - 0.5) * math.pi / teeth
        r = outer if k % 2 == 0 else inner
        for a in (a0 + 0.08, a0 + math.pi / teeth - 0.08):
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return [fill(GREY, INK, 3), f"polygon {poly(points)}", fill(PAPER, INK, 3), "circle 32,32 32,41"]


def plug(x_offset, joined):
    """A plug from the left meeting a socket from the right."""
    colour = GREEN if joined else RED
    gap = 0 if joined else 10
    items = [stroke(INK, 5), "line 2,32 14,32", "line 62,32 50,32",
             fill(colour, INK, 3), f"roundrectangle 12,20 {26 - gap // 2 + x_offset},44 4,4",
             f"roundrectangle {38 + gap // 2 - x_offset},20 52,44 4,4",
             stroke(INK, 5), f"line {26 - gap // 2 + x_offset},26 {34 - gap // 2 + x_offset},26",
             f"line {26 - gap // 2 + x_offset},38 {34 - gap // 2 + x_offset},38"]
    if not joined:
        items += [stroke(RED, 4), "line 29,8 35,14", "line 35,50 29,56"]
    return items


def reload():
    r, cx, cy = 21, 32, 33
    start, end = math.radians(-60), math.radians(240)
    points = [(cx + r * math.cos(start + (end - start) * i / 40), cy + r * math.sin(start + (end - start) * i / 40))
              for i in range(41)]
    tip = points[0]
    return [stroke(GREEN, 7), f"polyline {poly(points[4:])}", fill(GREEN), arrow_head((tip[0] + 4, tip[1] - 6), math.radians(-150 + 180 - 90), 18, 12)]


def turn(clockwise):
    """An arc over the top ending in an arrow: turning right, or mirrored, left."""
    r, cx, cy = 20, 32, 36
    start, end = math.radians(170), math.radians(340)
    points = [(cx + r * math.cos(start + (end - start) * i / 30), cy + r * math.sin(start + (end - start) * i / 30))
              for i in range(31)]
    heading = end + math.pi / 2
    tip = (points[-1][0] + 6 * math.cos(heading), points[-1][1] + 6 * math.sin(heading))
    if not clockwise:
        points = [(64 - x, y) for x, y in points]
        tip, heading = (64 - tip[0], tip[1]), math.pi - heading
    return [stroke(BLUE, 7), f"polyline {poly(points[:-2])}", fill(BLUE), arrow_head(tip, heading, 18, 12)]


def magnifier(plus):
    items = [stroke(INK, 9), "line 40,40 58,58", fill(PAPER, INK, 5), "circle 26,26 26,6",
             stroke(BLUE, 6), "line 16,26 36,26"]
    return items + (["line 26,16 26,36"] if plus else [])


def window(bar_top, bar_bottom):
    """A program window: title bar, and a bar of the given height across its foot."""
    return [fill(PAPER, INK, 4), "rectangle 4,6 60,58", fill(BLUE), "rectangle 6,8 58,17",
            fill(GREY), f"rectangle 6,{bar_top} 58,{bar_bottom}"]


def emblem(colour):
    """The program's own picture: a track plotted on a coloured tile, its last point marked."""
    points = [(10 + i * 2, 40 - 14 * math.sin((i * 2) / 44 * 1.6 * math.pi)) for i in range(23)]
    return [fill(colour, INK, 3), "roundrectangle 3,3 61,61 10,10", stroke(PAPER, 6), f"polyline {poly(points)}",
            fill(ORANGE, INK, 3), f"circle {points[-1][0]:.1f},{points[-1][1]:.1f} {points[-1][0] + 7:.1f},{points[-1][1]:.1f}"]


ICONS = {
    # Connect / disconnect a real-time stream: plug and socket apart, joined.
    "connect1": plug(0, False),
    "connect2": plug(6, True),
    # Solution layers 1, 2 and their difference.
    "data1": page() + label("1", 34, 21, 53),
    "data2": page() + label("2", 34, 20, 53),
    "data12": page() + label("1", 22, 14, 40) + label("2", 22, 33, 58, GREEN) + [stroke(INK, 3), "line 20,52 46,26"],
    # Reload the files; clear everything.
    "reload": reload(),
    "del": [stroke(RED, 9), "line 14,14 50,50", "line 50,14 14,50"],
    # Options.
    "toolbmp": gear(),
    # Globe and map views.
    "ge": [fill(LIGHT_BLUE, BLUE, 5), "circle 32,32 32,4", stroke(BLUE, 4), "ellipse 32,32 11,28 0,360",
           "line 5,32 59,32"],
    "gm": [fill("#e6eef4", INK, 3), "polygon 4,14 22,8 42,14 60,8 60,56 42,60 22,56 4,60",
           fill(RED, "#8a1f15", 3), "path 'M 32,50 C 26,38 18,32 18,24 A 14,14 0 1 1 46,24 C 46,32 38,38 32,50 Z'",
           fill(PAPER), "circle 32,24 32,29"],
    # Centre the origin: a target.
    "ori": [stroke(INK, 4), "circle 32,32 32,12", "line 32,2 32,20", "line 32,44 32,62", "line 2,32 20,32",
            "line 44,32 62,32", fill(RED), "circle 32,32 32,39"],
    # Fit horizontally and vertically: a double arrow between two bars.
    "fith": [stroke(INK, 5), "line 6,12 6,52", "line 58,12 58,52", stroke(BLUE, 5), "line 16,32 48,32",
             fill(BLUE), arrow_head((12, 32), math.pi, 12, 9), arrow_head((52, 32), 0, 12, 9)],
    "fitv": [stroke(INK, 5), "line 12,6 52,6", "line 12,58 52,58", stroke(BLUE, 5), "line 32,16 32,48",
             fill(BLUE), arrow_head((32, 12), -math.pi / 2, 12, 9), arrow_head((32, 52), math.pi / 2, 12, 9)],
    # Show the current point of the track.
    "point": wave() + [fill(ORANGE, INK, 4), "circle 32,40 32,50"],
    # Fix the track's centre: corners of a view around a centred point.
    "trackc": [stroke(INK, 5), "polyline 6,20 6,6 20,6", "polyline 44,6 58,6 58,20", "polyline 58,44 58,58 44,58",
               "polyline 20,58 6,58 6,44", stroke(BLUE, 3), "line 32,14 32,50", "line 14,32 50,32",
               fill(ORANGE, INK, 3), "circle 32,32 32,40"],
    # Fix the track horizontally (the time cursor stays) and vertically.
    "track": wave() + [stroke(BLUE, 5), "line 32,4 32,60", fill(BLUE), arrow_head((32, 4), -math.pi / 2, 10, 7)],
    "trackl": wave() + [stroke(BLUE, 5), "line 4,40 60,40", fill(BLUE), arrow_head((62, 40), 0, 10, 7)],
    # Sky plot: elevation rings, spokes and satellites.
    "graph": [fill(PAPER, INK, 4), "circle 32,32 32,4", stroke(GREY, 3), "circle 32,32 32,18", "line 32,4 32,60",
              "line 4,32 60,32", fill(GREEN), "circle 22,20 22,26", fill(BLUE), "circle 44,40 44,46",
              fill(ORANGE), "circle 40,16 40,21"],
    # Show the map image: a framed landscape.
    "map": [fill(LIGHT_BLUE, INK, 4), "rectangle 4,8 60,56", fill(GREEN), "polygon 6,54 24,28 36,44 44,34 58,54",
            fill("#f5c518"), "circle 46,20 46,26"],
    # Show map layers and waypoints: a flag on its pole.
    "showp": [stroke(INK, 5), "line 16,6 16,60", "line 8,60 28,60", fill(RED, "#8a1f15", 3),
              "polygon 18,8 54,18 18,30"],
    # Open the range list.
    "down": [fill(INK), "polygon 10,22 54,22 32,46"],
    # Move the chosen map layer up the list.
    "up2": [fill(INK), "polygon 10,42 54,42 32,18"],
    # Animation: start, and running (stop).
    "anim1": [fill(GREEN, "#1d6b27", 3), "polygon 16,8 56,32 16,56"],
    "anim2": [fill(RED, "#8a1f15", 3), "roundrectangle 12,12 52,52 4,4"],
    # Console: pause the stream's text; scroll down to its latest line.
    "pause": [fill(INK), "roundrectangle 14,10 27,54 3,3", "roundrectangle 37,10 50,54 3,3"],
    "fitd": [stroke(INK, 6), "line 10,56 54,56", stroke(BLUE, 6), "line 32,6 32,34",
             fill(BLUE), arrow_head((32, 48), math.pi / 2, 16, 12)],
    # View a file's text: a page of lines.
    "doc": page() + [stroke(GREY, 4), "line 19,24 40,24", "line 19,34 47,34", "line 19,44 47,44", "line 19,52 38,52"],
    # Globe view: zoom in and out, turn left and right.
    "expand": magnifier(True),
    "shrink": magnifier(False),
    "rotl": turn(False),
    "rotr": turn(True),
    # Looking straight down on a north-up tile; the tile seen at a slant.
    "norm": [fill("#cfe8c8", INK, 4), "rectangle 8,8 56,56", fill(INK), "polygon 32,12 46,50 32,40 18,50"],
    "tilt": [fill("#cfe8c8", INK, 4), "polygon 18,16 46,16 60,54 4,54", stroke(INK, 3), "line 32,16 32,54",
             "line 25,16 18,54", "line 39,16 46,54", "line 11,35 53,35"],
    # Heading up: the direction of travel points to the top.
    "headup": [fill(PAPER, INK, 4), "circle 32,32 32,4", fill(RED, "#8a1f15", 3), "polygon 32,10 48,50 32,40 16,50"],
    # Height of the marks above the ground.
    "alt": [fill(GREY, INK, 3), "polygon 2,58 20,26 28,38 36,30 46,58", stroke(INK, 4), "line 2,59 62,59",
            stroke(BLUE, 5), "line 54,58 54,16", fill(BLUE), arrow_head((54, 4), -math.pi / 2, 14, 9)],
    # Globe view layers and overlays.
    "navctr": [fill(LIGHT_BLUE, BLUE, 4), "circle 32,32 32,4", fill(INK), "polygon 32,8 40,20 24,20",
               "polygon 32,56 40,44 24,44", "polygon 8,32 20,24 20,40", "polygon 56,32 44,24 44,40",
               "circle 32,32 32,37"],
    "grid": [fill(PAPER, INK, 4), "circle 32,32 32,4", stroke(BLUE, 3), "ellipse 32,32 10,27 0,360",
             "ellipse 32,32 21,27 0,360", "line 32,5 32,59", "line 5,32 59,32", "line 9,18 55,18", "line 9,46 55,46"],
    "scale": [stroke(INK, 5), "line 4,16 4,48", "line 60,16 60,48", fill(PAPER, INK, 4), "rectangle 4,24 60,42",
              fill(INK), "rectangle 4,24 18,42", "rectangle 32,24 46,42"],
    "vmap": [fill("#e6eef4", INK, 4), "rectangle 4,6 60,58", stroke(GREY, 3), "line 6,24 58,16", "line 18,8 30,56",
             fill(PAPER, INK, 3), "rectangle 32,32 58,56", stroke(RED, 3), "rectangle 39,38 50,49"],
    "status": window(44, 56) + [stroke(PAPER, 2), "line 24,45 24,55", "line 42,45 42,55"],
    "undu": [fill(GREEN, "#1d6b27", 3),
             "polygon " + poly([(4 + i * 2, 34 - 10 * math.sin(i * 2 / 56 * 3 * math.pi)) for i in range(29)]
                               + [(60, 60), (4, 60)])],
    "road": [fill(GREY), "polygon 24,4 40,4 62,60 2,60", stroke(PAPER, 4), "line 32,8 32,16", "line 32,26 32,38",
             "line 32,48 32,58"],
    "building": [fill("#d8dde2", INK, 4), "rectangle 14,6 50,60", fill(BLUE), "rectangle 20,12 28,20",
                 "rectangle 36,12 44,20", "rectangle 20,26 28,34", "rectangle 36,26 44,34", fill(INK),
                 "rectangle 27,44 37,60"],
    "border": [fill("#f2e7c4"), "polygon 4,4 60,4 60,60 4,60", fill("#cfe8c8"), "polygon 4,4 40,4 30,24 46,42 24,60 4,60",
               stroke(RED, 5) + " stroke-dasharray 7 6", "polyline 40,4 30,24 46,42 24,60"],
}

# The program's pictures (the window's, the about box's): one tile colour per number.
PROGRAM_ICONS = {f"vav{n}": emblem(colour) for n, colour in
                 enumerate([GREEN, BLUE, ORANGE, RED, "#7a4fb0", GREY], start=1)}


def draw(name, items, folder):
    out = os.path.join(folder, name + ".bmp")
    # One MVG script per picture: style settings apply to the primitives after them.
    command = ["convert", "-size", f"{SIZE}x{SIZE}", "xc:none", "-draw", "\n".join(items), "-filter", "Box", "-resize", "16x16", "-define", "bmp:format=bmp4",
                "BMP:" + out]
    subprocess.run(command, check=True)
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "app", "plot", "resources", "buttons")
    icons = os.path.join(folder, "..", "icons")
    for target, pictures in ((folder, ICONS), (icons, PROGRAM_ICONS)):
        os.makedirs(target, exist_ok=True)
        for name, items in pictures.items():
            print(draw(name, items, target))


if __name__ == "__main__":
    main()

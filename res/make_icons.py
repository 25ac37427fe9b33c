#!/usr/bin/env python3
"""Draws the dialog icons and writes them as 16-colour .ico files into res/icons/.

Every icon is one 4-bit image with a transparency mask, drawn on a small canvas with the
standard 16-colour palette. Run it from anywhere: python3 res/make_icons.py
"""
import os
import struct

# The standard 16-colour palette (R, G, B).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

# Letters used in the pixel sprites below; '.' is transparent.
SPRITE_COLOURS = {
    'K': BLACK, 'M': MAROON, 'G': GREEN, 'O': OLIVE, 'N': NAVY, 'P': PURPLE, 'T': TEAL,
    'S': SILVER, 'D': GRAY, 'R': RED, 'L': LIME, 'Y': YELLOW, 'B': BLUE, 'F': FUCHSIA,
    'A': AQUA, 'W': WHITE,
}


class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[None] * size for _ in range(size)]  # None: transparent

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def box(self, x0, y0, x1, y1, inside, edge=BLACK):
        self.fill(x0, y0, x1, y1, inside)
        self.frame(x0, y0, x1, y1, edge)

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.put(x0, y0, colour)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def path(self, points, colour):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            self.line(x0, y0, x1, y1, colour)

    def ring(self, cx, cy, r, colour, inside=None):
        for y in range(cy - r - 1, cy + r + 2):
            for x in range(cx - r - 1, cx + r + 2):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if abs(d - r) < 0.6:
                    self.put(x, y, colour)
                elif inside is not None and d < r:
                    self.put(x, y, inside)

    def disc(self, cx, cy, r, colour):
        for y in range(self.size):
            for x in range(self.size):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def sprite(self, x0, y0, rows):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != '.':
                    self.put(x0 + dx, y0 + dy, SPRITE_COLOURS[ch])

    def lines_of_text(self, x0, y0, x1, y1, colour, step=2):
        for y in range(y0, y1 + 1, step):
            self.line(x0, y, x1, y, colour)


def envelope(c, x0, y0, x1, y1, paper=WHITE, edge=BLACK, flap=GRAY):
    c.box(x0, y0, x1, y1, paper, edge)
    mx = (x0 + x1) // 2
    my = y0 + (y1 - y0) * 3 // 5
    c.line(x0 + 1, y0 + 1, mx, my, flap)
    c.line(x1 - 1, y0 + 1, mx + (1 if (x1 - x0) % 2 else 0), my, flap)


RIGHT_ARROW = [
    "...K...",
    "...KK..",
    "KKKKWK.",
    "KWWWWWK",
    "KKKKWK.",
    "...KK..",
    "...K...",
]


def coloured(rows, colour_letter):
    return [row.replace('W', colour_letter) for row in rows]


def mirrored(rows):
    return [row[::-1] for row in rows]


def send_icon():
    c = Canvas(16)
    envelope(c, 3, 2, 15, 11)
    for y in (4, 6, 8):  # speed lines
        c.line(0, y, 1, y, GRAY)
    c.sprite(0, 9, coloured(RIGHT_ARROW, 'L'))
    return c


def reply_icon():
    c = Canvas(16)
    envelope(c, 3, 1, 15, 10)
    c.sprite(0, 9, coloured(mirrored(RIGHT_ARROW), 'F'))
    return c


def reply_all_icon():
    c = Canvas(16)
    envelope(c, 5, 1, 15, 9)
    c.sprite(4, 9, coloured(mirrored(RIGHT_ARROW), 'F'))
    c.sprite(0, 9, ["...K", "..KK", ".KFK", "KFFK", ".KFK", "..KK", "...K"])
    return c


def forward_icon():
    c = Canvas(16)
    envelope(c, 0, 1, 12, 10)
    c.sprite(9, 9, coloured(RIGHT_ARROW, 'A'))
    return c


def undo_icon():
    c = Canvas(16)
    c.sprite(0, 2, [
        "...N............",
        "..NN............",
        ".NBNNNNNNNN.....",
        "NBBBBBBBBBBNN...",
        ".NBNNNNNNNNBBN..",
        "..NN.......NBBN.",
        "...N........NBN.",
        "............NBN.",
        "...........NBBN.",
        ".........NNBBN..",
        ".......NNBBNN...",
        ".......NNNN.....",
    ])
    return c


def cut_icon():
    c = Canvas(16)
    c.line(4, 0, 8, 8, GRAY)
    c.line(5, 0, 9, 8, SILVER)
    c.line(11, 0, 7, 8, GRAY)
    c.line(10, 0, 6, 8, SILVER)
    c.put(7, 7, BLACK)
    c.path([(7, 8), (5, 10)], NAVY)
    c.path([(8, 8), (10, 10)], NAVY)
    c.ring(4, 12, 2, NAVY)
    c.ring(11, 12, 2, NAVY)
    return c


def page(c, x0, y0, x1, y1):
    c.box(x0, y0, x1, y1, WHITE)
    c.lines_of_text(x0 + 2, y0 + 2, x1 - 2, y1 - 2, GRAY)


def copy_icon():
    c = Canvas(16)
    page(c, 1, 1, 9, 11)
    page(c, 6, 4, 14, 15)
    return c


def paste_icon():
    c = Canvas(16)
    c.box(1, 2, 11, 14, OLIVE)
    c.box(4, 1, 8, 3, SILVER)
    page(c, 6, 6, 14, 15)
    return c


def attach_icon():
    c = Canvas(16)
    wire = [(7, 11), (7, 5), (8, 4), (9, 5), (9, 12), (8, 13), (6, 13), (5, 12), (5, 2),
            (6, 1), (10, 1), (11, 2), (11, 11)]
    c.path(wire, GRAY)
    c.path([(x + 1, y) for (x, y) in wire[4:6]], BLACK)
    return c


def low_importance_icon():
    c = Canvas(16)
    c.sprite(2, 1, [
        "....KKKK....",
        "....KBBK....",
        "....KBBK....",
        "....KBBK....",
        "....KBBK....",
        "....KBBK....",
        "KKKKKBBKKKKK",
        ".KBBBBBBBBK.",
        "..KBBBBBBK..",
        "...KBBBBK...",
        "....KBBK....",
        ".....KK.....",
    ])
    return c


def normal_importance_icon():
    c = Canvas(16)
    c.disc(7.5, 7.5, 4.6, BLACK)
    c.disc(7.5, 7.5, 3.6, GRAY)
    c.fill(6, 5, 7, 6, SILVER)
    return c


def high_importance_icon():
    c = Canvas(16)
    c.sprite(5, 0, [
        ".KKKK.",
        "KRRRRK",
        "KRRRRK",
        "KRRRRK",
        "KRRRRK",
        ".KRRK.",
        ".KRRK.",
        ".KRRK.",
        ".KRRK.",
        "..KK..",
        "......",
        ".KKKK.",
        "KRRRRK",
        "KRRRRK",
        ".KKKK.",
    ])
    return c


def message_icon():
    c = Canvas(32)
    envelope(c, 1, 6, 30, 25, flap=BLACK)
    c.line(2, 24, 12, 17, GRAY)
    c.line(29, 24, 19, 17, GRAY)
    c.box(23, 8, 28, 13, RED)  # stamp
    c.fill(24, 9, 27, 12, YELLOW)
    c.put(25, 10, RED)
    c.put(26, 11, RED)
    c.lines_of_text(4, 9, 12, 11, GRAY)
    return c


def ico_bytes(canvas):
    size = canvas.size
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor_rows, and_rows = [], []
    for y in reversed(range(size)):  # bottom-up
        row = canvas.pixels[y]
        xor = bytearray(xor_stride)
        mask = bytearray(and_stride)
        for x, colour in enumerate(row):
            index = 0 if colour is None else colour
            xor[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if colour is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        xor_rows.append(bytes(xor))
        and_rows.append(bytes(mask))
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    image_size = len(xor_rows) * xor_stride + len(and_rows) * and_stride
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, image_size, 0, 0, 16, 0)
    image = header + palette + b''.join(xor_rows) + b''.join(and_rows)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', size % 256, size % 256, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


ICONS = {
    'msg_dlg.ico': message_icon,
    'send.ico': send_icon,
    'undo.ico': undo_icon,
    'cut.ico': cut_icon,
    'copy.ico': copy_icon,
    'paste.ico': paste_icon,
    'attach.ico': attach_icon,
    'low_importance.ico': low_importance_icon,
    'normal_importance.ico': normal_importance_icon,
    'high_importance.ico': high_importance_icon,
    'reply.ico': reply_icon,
    'reply_all.ico': reply_all_icon,
    'forward.ico': forward_icon,
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'icons')
    os.makedirs(folder, exist_ok=True)
    for name, draw in ICONS.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(ico_bytes(draw()))


if __name__ == '__main__':
    main()

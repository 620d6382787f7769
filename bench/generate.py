#!/usr/bin/env python3
"""Writes the benchmark's deterministic CSV files into the folder given."""
import os
import random
import sys

WORDS = ["alpha", "Bravo", "charlie", "délta", "echo", "foxtrot", "golf", "hôtel", "india", "juliet"]


def quoted(rng):
    words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
    return '"%s, ""%s"" %d"' % (words, rng.choice(WORDS), rng.randint(0, 99))


def mixed_row(rng):
    return ",".join([
        str(rng.randint(-100000, 100000)),
        "%.4f" % rng.uniform(-1000, 1000),
        str(rng.randint(10**11, 10**12 - 1)),
        rng.choice(WORDS),
        "",
        quoted(rng),
        "%.6e" % rng.uniform(-1e9, 1e9),
        str(rng.randint(0, 255)),
        rng.choice(WORDS) + "_" + str(rng.randint(0, 9999)),
        "2026-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28)),
    ])


def write_ordinary(path, rows):
    rng = random.Random(1)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("id,value,account,word,empty,note,scaled,byte,tag,date\n")
        for _ in range(rows):
            f.write(mixed_row(rng) + "\n")


def write_long_lines(path, lines, fields):
    rng = random.Random(2)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(",".join("c%d" % i for i in range(fields)) + "\n")
        for _ in range(lines - 1):
            cells = []
            for i in range(fields):
                kind = i % 4
                cells.append(str(rng.randint(0, 99999)) if kind == 0 else
                             "%.3f" % rng.random() if kind == 1 else
                             rng.choice(WORDS) if kind == 2 else quoted(rng))
            f.write(",".join(cells) + "\n")


def write_multiline(path, rows):
    rng = random.Random(3)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("id,text,more\r\n")
        for n in range(rows):
            lines = "\r\n".join(rng.choice(WORDS) + ' ""q"" ' + str(rng.randint(0, 999)) for _ in range(rng.randint(2, 5)))
            f.write('%d,"%s","x\r\n\r\ny"\r\n' % (n, lines))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    targets = {
        "ordinary.csv": lambda p: write_ordinary(p, 1_000_000),
        "longlines.csv": lambda p: write_long_lines(p, 10, 100_000),
        "multiline.csv": lambda p: write_multiline(p, 300_000),
    }
    for name, write in targets.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            write(path + ".part")
            os.replace(path + ".part", path)


if __name__ == "__main__":
    main()

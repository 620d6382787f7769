#!/usr/bin/env python3
"""Writes the benchmark's deterministic CSV files into the folder given: the set that bench/run
measures, each made once and kept. write_huge makes the big file of bench/run --huge."""
import hashlib
import os
import random
import shutil
import sys

WORDS = ["alpha", "Bravo", "charlie", "délta", "echo", "foxtrot", "golf", "hôtel", "india", "juliet"]
ROWS_PER_WRITE = 10_000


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


def typed_row(rng):
    """Typed values of every kind: integers past 32 bits and a negative one, floats plain and in
    e notation, then texts, quoted ones among them, an empty field and a quoted number. The empty
    field is not last: a line that ends right after a separator has no empty last field."""
    return ",".join([
        str(rng.randint(10**11, 10**12 - 1)),
        str(rng.randint(10**9, 10**10 - 1)),
        str(-rng.randint(1, 10**6)),
        "%.5f" % rng.uniform(-1000, 1000),
        "%.3e" % (rng.uniform(1, 10) * 10.0 ** -rng.randint(3, 9)),
        rng.choice(WORDS),
        '"%s, %s"' % (rng.choice(WORDS), rng.choice(WORDS)),
        '"%s ""%s"" %d"' % (rng.choice(WORDS), rng.choice(WORDS), rng.randint(0, 999)),
        "",
        '"%d"' % rng.randint(0, 99999),
    ])


def write_rows(f, rows, make_row):
    """Writes make_row() rows terminated by newlines, a batch at a time."""
    for start in range(0, rows, ROWS_PER_WRITE):
        f.write("".join(make_row() + "\n" for _ in range(min(ROWS_PER_WRITE, rows - start))))


def write_ordinary(path, rows):
    rng = random.Random(1)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("id,value,account,word,empty,note,scaled,byte,tag,date\n")
        write_rows(f, rows, lambda: mixed_row(rng))


def write_typed(path, rows):
    rng = random.Random(4)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("account,serial,delta,price,rate,word,pair,said,empty,code\n")
        write_rows(f, rows, lambda: typed_row(rng))


def write_wide(path, rows, fields):
    """Rows of `fields` cells cycling through integer, decimal, word and quoted text, drawn from
    pools so that ten million cells take seconds, not minutes."""
    rng = random.Random(2)
    pools = [[str(rng.randint(0, 99999)) for _ in range(1000)],
             ["%.3f" % rng.random() for _ in range(1000)],
             WORDS,
             [quoted(rng) for _ in range(1000)]]
    kinds = len(pools)

    def row():
        columns = [rng.choices(pool, k=len(range(kind, fields, kinds))) for kind, pool in enumerate(pools)]
        cells = [None] * fields
        for kind, column in enumerate(columns):
            cells[kind::kinds] = column
        return ",".join(cells)

    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(",".join("c%d" % i for i in range(fields)) + "\n")
        for _ in range(rows):
            f.write(row() + "\n")


def write_longlines(path, rows, fields):
    """A header of `fields` names, then rows of as many short fields of mixed kinds: small integers
    and decimals, words, empty and quoted fields. The names are words with numbers, longer than
    eight bytes and not in byte order; one in a thousand repeats a name before it, and some of
    those repeats are already taken with the suffix they would get."""
    rng = random.Random(5)
    names = ["%s_%d" % (rng.choice(WORDS), i) for i in range(fields)]
    for i in range(1000, fields, 1000):
        names[i] = names[rng.randrange(i)]
        if i % 3000 == 0:
            names[i - 1] = names[i] + "(1)"
    pools = [[str(rng.randint(-99, 999)) for _ in range(1000)],
             ["%.1f" % rng.uniform(-9, 9) for _ in range(1000)],
             [w[:rng.randint(1, 3)] for w in WORDS],
             ["", '"a,b"', '"x""y"', "1e3", "0", "-0"]]
    weights = [4, 3, 3, 1]

    def row():
        return ",".join(rng.choice(pools[kind]) for kind in rng.choices(range(len(pools)), weights, k=fields))

    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(",".join(names) + "\n")
        for _ in range(rows):
            f.write(row() + "\n")


def write_multiline(path, rows):
    rng = random.Random(3)

    def row(n):
        lines = "\r\n".join(rng.choice(WORDS) + ' ""q"" ' + str(rng.randint(0, 999)) for _ in range(rng.randint(2, 5)))
        return '%d,"%s","x\r\n\r\ny"\r\n' % (n, lines)

    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("id,text,more\r\n")
        for start in range(0, rows, ROWS_PER_WRITE):
            f.write("".join(row(n) for n in range(start, min(start + ROWS_PER_WRITE, rows))))


def write_narrow(path, lines):
    """A header, then the numbers 1 to `lines` one a line, as `seq` prints them."""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("n\n")
        for start in range(1, lines + 1, 1_000_000):
            f.write("\n".join(map(str, range(start, min(start + 1_000_000, lines + 1)))) + "\n")


# The generated set: name -> (rows of data, writer). bench/run checks converted row counts against it.
FILES = {
    "ordinary": (1_000_000, lambda p: write_ordinary(p, 1_000_000)),
    "typed": (1_000_000, lambda p: write_typed(p, 1_000_000)),
    "multiline": (1_200_000, lambda p: write_multiline(p, 1_200_000)),
    "wide": (100, lambda p: write_wide(p, 100, 100_000)),
    "longlines": (10, lambda p: write_longlines(p, 10, 100_000)),
    "narrow": (10_000_000, lambda p: write_narrow(p, 10_000_000)),
}


def write_if_missing(path, write):
    if not os.path.exists(path):
        write(path + ".part")
        os.replace(path + ".part", path)


def write_set(folder):
    """Writes the files missing from folder; all of them anew when this generator has changed."""
    os.makedirs(folder, exist_ok=True)
    paths = [os.path.join(folder, name + ".csv") for name in FILES]
    stamp_path = os.path.join(folder, "generator.sha256")
    with open(__file__, "rb") as f:
        stamp = hashlib.sha256(f.read()).hexdigest()
    if not os.path.exists(stamp_path) or open(stamp_path).read() != stamp:
        for path in filter(os.path.exists, paths):
            os.remove(path)
        with open(stamp_path, "w") as f:
            f.write(stamp)
    for path, (_, write) in zip(paths, FILES.values()):
        write_if_missing(path, write)


def write_huge(path, ordinary, gigabytes):
    """Repeats the ordinary file's data rows after its header until the file holds `gigabytes`."""
    target = int(gigabytes * 1e9)
    with open(ordinary, "rb") as source, open(path, "wb") as f:
        f.write(source.readline())
        body = source.tell()
        while f.tell() < target:
            source.seek(body)
            shutil.copyfileobj(source, f, 16 << 20)


def main():
    # Half a gigabyte of files is written into the folder named, so an option is refused, not taken for one.
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit("usage: bench/generate.py FOLDER\n" + __doc__)
    write_set(sys.argv[1])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Write a todo.dat entry file for the benchmarks.

Each record is 300 bytes:
  Title     32 bytes, code page 932, space-padded
  Contains 256 bytes, code page 932, space-padded
  DueDate    8 bytes, little-endian double, OLE Automation date
             (days since 1899-12-30, fraction = time of day)
  Priority   2 bytes, little-endian int16
  Check      2 bytes, little-endian int16 (0 = not done)

usage: make_todo.py OUT [--count 101] [--due 3] [--shift N] [--pad]
Entries not due lie years ahead; the --due ones lie a few days back. --shift N gives
every entry the heading and body of the entry N further on, so that each heading
differs from the unshifted file's (the benchmark's outside change). --pad fills the
file up to 101 records with free ones (all zero), as the program writes it.
"""
import argparse
import datetime
import struct
import sys

OLE_EPOCH = datetime.datetime(1899, 12, 30)
RECORD = struct.Struct("<32s256sdhh")
assert RECORD.size == 300

TITLES = ["買い物", "会議の準備", "報告書の提出", "歯医者の予約", "電気代の支払い",
          "図書館に本を返す", "部屋の掃除", "誕生日の贈り物", "車の点検", "年賀状を書く"]
CONTENTS = ["牛乳、卵、パンを買う。帰りに郵便局にも寄ること。",
            "資料を三部印刷して、会議室のプロジェクターを確認する。",
            "月末までに部長へ提出。添付の表を最新の数字に直す。",
            "午後三時。保険証を忘れずに持っていく。",
            "コンビニで払える。期限を過ぎると延滞料がかかる。"]


def ole_date(dt):
    return (dt - OLE_EPOCH) / datetime.timedelta(days=1)


def field(text, size):
    raw = text.encode("cp932")
    if len(raw) > size:
        raise ValueError(f"{text!r} takes {len(raw)} bytes, more than {size}")
    return raw.ljust(size, b" ")


def records(count, due, shift=0):
    now = datetime.datetime.now().replace(microsecond=0)
    # Spread the due entries over the table: first, middle, last ...
    due_at = set(round(i * (count - 1) / max(due - 1, 1)) for i in range(due)) if due else set()
    for i in range(count):
        title = f"{TITLES[(i + shift) % len(TITLES)]}{i + 1:03d}"
        contains = f"{CONTENTS[(i + shift) % len(CONTENTS)]}（項目{i + 1}）"
        if i in due_at:
            when = now - datetime.timedelta(days=1 + i % 5, hours=2)
        else:
            when = datetime.datetime(2090, 1, 1, 9, 0) + datetime.timedelta(days=i)
        priority = i % 3 + 1
        yield RECORD.pack(field(title, 32), field(contains, 256), ole_date(when), priority, 0)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=101)
    ap.add_argument("--due", type=int, default=0)
    ap.add_argument("--shift", type=int, default=0)
    ap.add_argument("--pad", action="store_true")
    args = ap.parse_args(argv)
    if not 0 <= args.due <= args.count:
        ap.error("--due must lie between 0 and --count")
    with open(args.out, "wb") as f:
        for rec in records(args.count, args.due, args.shift):
            f.write(rec)
        if args.pad:
            f.write(bytes(RECORD.size * max(0, 101 - args.count)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

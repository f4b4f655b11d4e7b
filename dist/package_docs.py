#!/usr/bin/env python3
"""Writes the package's documents from the files kept in the repository.

  changelog  CHANGELOG.md (Keep a Changelog) -> changelog.gz in Debian's changelog format
  metainfo   the AppStream template, with the homepage and CHANGELOG.md's releases
  copyright  the copyright template, with LICENSE's notice and text
  man        one scdoc page -> roff, gzipped, dated by the release it belongs to

Every output is the same bytes for the same inputs (no time stamps of the build), and
gzip files carry no name or time, as Debian's tools make them.
"""

import argparse
import datetime
import email.utils
import gzip
import os
import re
import subprocess
import sys
import textwrap
from xml.sax.saxutils import escape


class InputError(Exception):
    """An input the documents cannot be made from."""


def read_releases(path):
    """The released sections of a Keep a Changelog file, newest first:
    [(version, date, [(heading, [item text, ...]), ...]), ...]."""
    releases = []
    current = None  # the release being read, None inside "Unreleased" or the preamble
    group = None
    item = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            m = re.match(r"^## \[(?P<version>[^\]]+)\](?: - (?P<date>\S+))?\s*$", line)
            if m:
                item = group = None
                if m["version"].lower() == "unreleased":
                    current = None
                    continue
                if not m["date"] or not re.fullmatch(r"\d{4}-\d{2}-\d{2}", m["date"]):
                    raise InputError(f"{path}:{number}: release {m['version']} has no date YYYY-MM-DD")
                try:
                    date = datetime.date.fromisoformat(m["date"])
                except ValueError as e:
                    raise InputError(f"{path}:{number}: {e}") from None
                current = (m["version"], date, [])
                releases.append(current)
                continue
            if line.startswith("## "):
                raise InputError(f"{path}:{number}: a release heading is '## [version] - YYYY-MM-DD'")
            if current is None:
                continue
            m = re.match(r"^### (.+)$", line)
            if m:
                group = (m[1].strip(), [])
                current[2].append(group)
                item = None
                continue
            m = re.match(r"^[-*] (.+)$", line)
            if m:
                if group is None:
                    raise InputError(f"{path}:{number}: an item outside a '### Added' (or such) group")
                group[1].append(m[1].strip())
                item = len(group[1]) - 1
                continue
            if line.strip() and item is not None and line.startswith("  "):
                group[1][item] += " " + line.strip()
                continue
            if line.strip():
                raise InputError(f"{path}:{number}: not a list item: {line!r}")
            item = None
    for version, _, groups in releases:
        if not any(items for _, items in groups):
            raise InputError(f"{path}: release {version} lists no change")
    return releases


def newest_release(path, version):
    releases = read_releases(path)
    if not releases:
        raise InputError(f"{path}: no released version")
    if releases[0][0] != version:
        raise InputError(
            f"{path}: the newest release is {releases[0][0]}, the project's version is {version}")
    return releases


def plain(text):
    """Markdown inline text as plain text: links as their text, code without backticks."""
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    return text.replace("`", "")


def write_gzip(path, data):
    # mtime 0 and no file name in the header; level 9, as lintian wants.
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as f:
            f.write(data)


def release_time(date):
    return datetime.datetime(date.year, date.month, date.day, tzinfo=datetime.timezone.utc)


def debian_changelog(releases, package, maintainer):
    out = []
    for version, date, groups in releases:
        out.append(f"{package} ({version}) unstable; urgency=medium\n\n")
        for heading, items in groups:
            if not items:
                continue
            out.append(f"  * {heading}:\n")
            for text in items:
                out.append(textwrap.fill(plain(text), width=78, initial_indent="    - ",
                                         subsequent_indent="      ", break_on_hyphens=False) + "\n")
        stamp = email.utils.format_datetime(release_time(date))
        out.append(f"\n -- {maintainer}  {stamp}\n\n")
    return "".join(out).rstrip("\n") + "\n"


def appstream_releases(releases, indent="    "):
    out = []
    for version, date, groups in releases:
        out.append(f'{indent}<release version="{escape(version)}" date="{date.isoformat()}">')
        out.append(f"{indent}  <description>")
        for heading, items in groups:
            if not items:
                continue
            out.append(f"{indent}    <p>{escape(heading)}:</p>")
            out.append(f"{indent}    <ul>")
            for text in items:
                out.append(f"{indent}      <li>{escape(plain(text))}</li>")
            out.append(f"{indent}    </ul>")
        out.append(f"{indent}  </description>")
        out.append(f"{indent}</release>")
    return "\n".join(out)


def substitute(template, values):
    """Replaces every @NAME@ of the template; a name without a value is an error."""
    def one(m):
        if m[1] not in values:
            raise InputError(f"the template names @{m[1]}@, which has no value")
        return values[m[1]]
    return re.sub(r"@([A-Z_]+)@", one, template)


def dep5_text(text):
    """A licence text as the continuation lines of a copyright file's License field."""
    return "\n".join(" " + line if line.strip() else " ." for line in text.strip("\n").split("\n"))


def license_parts(path):
    """LICENSE's copyright holders and years, and the licence's own text after them."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    notices = [i for i, line in enumerate(lines) if re.match(r"^Copyright \(c\) ", line)]
    if not notices:
        raise InputError(f"{path}: no 'Copyright (c) YEAR NAME' line")
    holders = [re.sub(r"^Copyright \(c\) ", "", lines[i]).strip() for i in notices]
    body = "\n".join(lines[notices[-1] + 1:]).strip("\n")
    return holders, body


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    p = sub.add_parser("changelog")
    p.add_argument("--changelog", required=True)
    p.add_argument("--package", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--maintainer", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("metainfo")
    p.add_argument("--changelog", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--template", required=True)
    p.add_argument("--homepage", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("copyright")
    p.add_argument("--license", required=True)
    p.add_argument("--maintainer", required=True)
    p.add_argument("--template", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("man")
    p.add_argument("--changelog", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--scdoc", required=True)
    p.add_argument("--lang", default="en")
    p.add_argument("--source", required=True)
    p.add_argument("--out", required=True)
    args = parser.parse_args()

    try:
        if args.what == "changelog":
            releases = newest_release(args.changelog, args.version)
            write_gzip(args.out, debian_changelog(releases, args.package, args.maintainer).encode("utf-8"))
        elif args.what == "metainfo":
            releases = newest_release(args.changelog, args.version)
            with open(args.template, encoding="utf-8") as f:
                template = f.read()
            text = substitute(template, {"HOMEPAGE": escape(args.homepage.rstrip("/")),
                                         "RELEASES": appstream_releases(releases)})
            with open(args.out, "w", encoding="utf-8") as f:
                f.write(text)
        elif args.what == "copyright":
            holders, body = license_parts(args.license)
            with open(args.template, encoding="utf-8") as f:
                template = f.read()
            text = substitute(template, {"COPYRIGHT": "\n           ".join(holders),
                                         "MAINTAINER": args.maintainer,
                                         "EXPAT_TEXT": dep5_text(body)})
            with open(args.out, "w", encoding="utf-8") as f:
                f.write(text)
        elif args.what == "man":
            releases = newest_release(args.changelog, args.version)
            env = dict(os.environ)
            env["SOURCE_DATE_EPOCH"] = str(int(release_time(releases[0][1]).timestamp()))
            with open(args.source, "rb") as f:
                roff = subprocess.run([args.scdoc], stdin=f, stdout=subprocess.PIPE, env=env, check=True).stdout
            # scdoc asks for no hyphenation (.nh), which the man macros turn on again at
            # .TH; their HY register keeps it off, so "kirimo-launch" is never split.
            before_th = b".nr HY 0\n"
            if args.lang == "ja":
                # groff breaks lines only at spaces unless told where Japanese text may
                # break; its ja macros say so (and keep 。、」 off the start of a line).
                # man adds them itself for a page under a ja/ folder; the page loads
                # them too, so it reads as well wherever it is and whatever shows it.
                before_th += b".mso ja.tmac\n"
            if b"\n.TH " not in roff:
                raise InputError(f"{args.source}: scdoc wrote no .TH line")
            roff = roff.replace(b"\n.TH ", b"\n" + before_th + b".TH ", 1)
            write_gzip(args.out, roff)
    except (InputError, OSError, subprocess.CalledProcessError) as e:
        print(f"package_docs.py: {e}", file=sys.stderr)
        try:
            os.remove(args.out)
        except OSError:
            pass
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

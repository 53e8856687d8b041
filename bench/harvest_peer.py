#!/usr/bin/env python3
"""The peer of the harvest benchmark: the same links taken from the same
page with lxml, and (with --store) stored as the results table stores them,
in SQLite with seven equivalent indexes, one transaction per pass.

Prints "links N", then "scan SECONDS" or "store1 SECONDS" and "store2
SECONDS" (the second pass finds every link stored and touches it)."""
import os
import sqlite3
import sys
import tempfile
import time

import lxml.html


def extract(data):
    doc = lxml.html.fromstring(data)
    links = []
    for a in doc.iter("a"):
        href = a.get("href")
        if href is None:
            continue
        links.append((href, a.text_content().strip()[:80]))
    return links


def store(links, db, now):
    cur = db.cursor()
    cur.execute("BEGIN")
    for url, title in links:
        stat = "R" if url.startswith("/") else "N"
        row = cur.execute(
            "SELECT rowid FROM results INDEXED BY all_tag"
            " WHERE subject = ? AND search = ? AND title = ? AND url = ?",
            ("Bench", "Harvest", title, url)).fetchone()
        if row is not None:
            cur.execute("UPDATE results SET tagged = ? WHERE rowid = ?", (now, row[0]))
        else:
            cur.execute(
                "INSERT INTO results(datetime, modified, tagged, subject, search, title, url,"
                " type, gather, stat, viewed, crc) VALUES(?, ?, ?, ?, ?, ?, ?, 'N', 'N', ?, 'N', 0)",
                (now, now, now, "Bench", "Harvest", title, url, stat))
    cur.execute("COMMIT")


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    start = time.perf_counter()
    links = extract(data)
    scan = time.perf_counter() - start
    print("links", len(links))
    if "--store" not in sys.argv:
        print("scan", scan)
        return
    folder = tempfile.mkdtemp(prefix="vabix-peer-")
    db = sqlite3.connect(os.path.join(folder, "peer.db"), isolation_level=None)
    db.executescript(
        "CREATE TABLE results(datetime INTEGER, modified INTEGER, tagged INTEGER, subject TEXT,"
        " search TEXT, title TEXT, url TEXT, type TEXT, gather TEXT, stat TEXT, viewed TEXT,"
        " crc INTEGER);")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sqlite_indexes.sql")) as f:
        db.executescript(f.read())
    for n in (1, 2):
        start = time.perf_counter()
        store(extract(data), db, 900000000 + n)
        print("store%d" % n, time.perf_counter() - start)
    db.close()
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the merge-sort target's expanding seeds into DIR (by default
fuzz/corpus/merge_sort), the same bytes every time: inputs of about 1 KB
whose hash (HashOf in merge_sort_fuzz.cpp) makes the target lay them down
into 1 full run, 3 runs (the last one short), 17 full runs, 64 full runs
and 64 runs and one entry. Run it again after a change to HashOf or ExpandedEntries.
    usage: fuzz/merge_sort_seeds.py [DIR]"""
import os
import struct
import sys

M = (1 << 64) - 1
RUN = 1024
EXPAND_ONE_IN = 1024


def hash_of(data):
    h = 0xCBF29CE484222325 ^ len(data)
    i = 0
    while i + 8 <= len(data):
        (word,) = struct.unpack_from("<Q", data, i)
        h = ((h ^ word) * 0x100000001B3) & M
        h ^= h >> 29
        i += 8
    for b in data[i:]:
        h = ((h ^ b) * 0x100000001B3) & M
    h ^= h >> 32
    return (h * 0x9E3779B97F4A7C15) & M


def expanded_entries(h):
    runs = 1 + (h >> 16) % 64
    if (h >> 24) % 4 == 0:
        return runs * RUN
    if runs == 64:
        return runs * RUN + 1
    return (runs - 1) * RUN + 1 + (h >> 32) % (RUN - 1)


def payload(seed):
    """61 index entries from a xorshift generator: names of 1 to 13 bytes
    (letters, digits, a dot, now and then a byte above 0x7F; no terminator
    at 13, bytes after it in half the others), one in four a name given
    before."""
    state = seed
    out = bytearray()
    names = []

    def rand():
        nonlocal state
        state ^= (state << 13) & M
        state ^= state >> 7
        state ^= (state << 17) & M
        return state

    for _ in range(61):
        r = rand()
        if names and r % 4 == 0:
            name = names[r // 4 % len(names)]
        else:
            name = bytes(0x80 + c if c < 2 else b".ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[c % 37]
                         for c in (rand() % 40 for _ in range(1 + r // 4 % 13)))
            names.append(name)
        r = rand()
        filler = r.to_bytes(8, "little") * 2 if r % 2 else bytes(16)
        out += (name + b"\0" + filler)[:13] + bytes([0x41 + r % 26, r >> 8 & 0xFF, r >> 16 & 0xFF])
    return bytes(out)


def find(seed, wanted):
    """The payload and an 8-byte count after it (984 bytes, so that each
    lap of the expansion starts 8 bytes further into an entry) whose hash
    expands it into a number of entries that wanted accepts."""
    base = payload(seed)
    for n in range(1 << 40):
        data = base + struct.pack("<Q", n)
        h = hash_of(data)
        if h % EXPAND_ONE_IN == 0 and wanted(expanded_entries(h)):
            return data
    raise SystemExit("none found")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "merge_sort")
    seeds = (("expands-to-1-run", 1, lambda n: n == RUN),
             ("expands-to-3-runs", 3, lambda n: 2 * RUN < n < 3 * RUN),  # the last run short
             ("expands-to-17-runs", 17, lambda n: n == 17 * RUN),
             ("expands-to-64-runs", 64, lambda n: n == 64 * RUN),
             ("expands-past-64-runs", 65, lambda n: n == 64 * RUN + 1))
    for name, seed, wanted in seeds:
        data = find(seed, wanted)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name, expanded_entries(hash_of(data)), "entries")


main()

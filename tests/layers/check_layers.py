#!/usr/bin/env python3
"""Checks the layering of the sources and the libraries each CMake target names.

The stack, from the top: driver, listing, index, config, host, screen,
platform; the sysop tools stand above it all. A file may include headers of
its own folder and of folders below it, never above; platform's private
header is for platform alone; a tool includes no other tool. Each layer's
library, made with quendrix_subsystem(), names exactly the libraries whose
headers its files include: HEADER_DEPS for those its own headers include
(handed on to whoever includes them), DEPS for those only its sources
include; a tool's CMakeLists.txt names exactly the layers its files include.

The README's source tour names every file of the layers and every tool.

Usage: check_layers.py SOURCE_ROOT. Prints each fault; exits 1 when there is
one, 0 when the tree keeps to the stack.
"""
import os
import re
import sys

STACK = ["platform", "screen", "host", "config", "index", "listing", "driver"]
TOOLS_RANK = len(STACK)
PRIVATE_HEADERS = {"platform/platform_internal.h": "platform"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SUBSYSTEM = re.compile(r"quendrix_subsystem\(([^)]*)\)", re.S)


def folder_of(path):
    """The layer folder of a path relative to the root ("tools/<name>" for a tool)."""
    parts = path.split("/")
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    return parts[0] if len(parts) > 1 else None


def rank(folder):
    if folder in STACK:
        return STACK.index(folder)
    if folder is not None and folder.startswith("tools/"):
        return TOOLS_RANK
    return None


def sources(root, folder):
    base = os.path.join(root, folder)
    for name in sorted(os.listdir(base)):
        if name.endswith((".cpp", ".h")):
            yield folder + "/" + name


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def check_includes(root, folders, faults):
    for folder in folders:
        for path in sources(root, folder):
            for header in includes(root, path):
                target = folder_of(header)
                if target == folder:
                    continue
                if header in PRIVATE_HEADERS and PRIVATE_HEADERS[header] != folder:
                    faults.append(f"{path}: includes {header}, private to {PRIVATE_HEADERS[header]}/")
                    continue
                if rank(target) is None:
                    faults.append(f"{path}: includes {header}, of no layer")
                elif target.startswith("tools/"):
                    faults.append(f"{path}: includes {header}, of another tool")
                elif rank(target) > rank(folder):
                    faults.append(f"{path}: includes {header}, of {target}/ above {folder}/")


def words_after(words, key):
    keys = {"CORE", "DEPS", "HEADER_DEPS", "EXCLUDE"}
    out = []
    if key in words:
        for w in words[words.index(key) + 1:]:
            if w in keys:
                break
            out.append(w)
    return out


def named_libraries(text):
    """The stack's libraries a CMakeLists.txt names anywhere."""
    return {w for w in re.findall(r"\bquendrix_[a-z]+\b", text) if w[len("quendrix_"):] in STACK}


def used_libraries(root, folder, exclude=()):
    """The stack's libraries whose headers the folder's files include: all, and by headers."""
    used, used_by_headers = set(), set()
    for path in sources(root, folder):
        if os.path.basename(path) in exclude:
            continue
        for header in includes(root, path):
            target = folder_of(header)
            if target == folder or target not in STACK:
                continue
            used.add("quendrix_" + target)
            if path.endswith(".h"):
                used_by_headers.add("quendrix_" + target)
    return used, used_by_headers


def compare(where, name, named, used, faults):
    for missing in sorted(used - named):
        faults.append(f"{where}: {name} includes headers of {missing} but does not name it")
    for unused in sorted(named - used):
        faults.append(f"{where}: {name} names {unused} but includes none of its headers")


def check_targets(root, folders, faults):
    for folder in folders:
        where = folder + "/CMakeLists.txt"
        cmake = os.path.join(root, where)
        if not os.path.exists(cmake):
            faults.append(f"{folder}/: no CMakeLists.txt")
            continue
        with open(cmake, encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        if folder.startswith("tools/"):
            # A tool's targets together name what the tool's files include.
            used, _ = used_libraries(root, folder)
            compare(where, folder, named_libraries(text), used, faults)
            continue
        calls = SUBSYSTEM.findall(text)
        if len(calls) != 1 or calls[0].split()[1] != folder:
            faults.append(f"{where}: not one quendrix_subsystem() call for {folder}/")
            continue
        words = calls[0].split()
        name = words[0]
        deps, header_deps = set(words_after(words, "DEPS")), set(words_after(words, "HEADER_DEPS"))
        used, used_by_headers = used_libraries(root, folder, set(words_after(words, "EXCLUDE")))
        compare(where, name, deps | header_deps, used, faults)
        for hidden in sorted(used_by_headers - header_deps):
            faults.append(f"{where}: {name}'s headers include {hidden}: name it in HEADER_DEPS")
        for loose in sorted((header_deps - used_by_headers) & used):
            faults.append(f"{where}: {name} hands on {loose}, which only its sources include")


# Within platform the console drives the terminal backend, never the reverse.
CALLED_ONLY_DOWN = [("platform/terminal.cpp", "platform/console.cpp"),
                    ("platform/terminal_keys.cpp", "platform/console.cpp")]
DEFINITION = re.compile(r"^[A-Za-z][\w:<>*& ]*?[ *&](\w+)\([^;]*\)\s*(?:const\s*)?\{", re.M)


def check_calls(root, faults):
    """The lower file of each pair calls none of the procedures the upper one defines."""
    for lower, upper in CALLED_ONLY_DOWN:
        if not (os.path.exists(os.path.join(root, lower)) and os.path.exists(os.path.join(root, upper))):
            continue
        with open(os.path.join(root, upper), encoding="utf-8") as f:
            defined = set(DEFINITION.findall(f.read()))
        with open(os.path.join(root, lower), encoding="utf-8") as f:
            text = re.sub(r"//.*", "", f.read())
        for name in sorted(defined):
            if re.search(r"\b" + re.escape(name) + r"\s*\(", text):
                faults.append(f"{lower}: calls {name}, of {upper}, which calls it")


def check_tour(root, folders, faults):
    """The README's source tour names every layer's files and every tool, and no file that is gone."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.find("## Source tour")
    if start < 0:
        faults.append("README.md: no source tour")
        return
    end = text.find("\n## ", start + 1)
    tour = text[start:end if end >= 0 else len(text)]
    named = set(re.findall(r"`([^`\n]+)`", re.sub(r"```.*?```", "", tour, flags=re.S)))
    present = set()
    for folder in folders:
        if folder + "/" not in named and folder + "/" not in tour:
            faults.append(f"README.md: the source tour does not name {folder}/")
        if folder.startswith("tools/"):
            continue
        for path in sources(root, folder):
            name = os.path.basename(path)
            present.add(name)
            if name not in named:
                faults.append(f"README.md: the source tour does not name {path}")
    for name in sorted(n for n in named if re.fullmatch(r"[a-z0-9_]+\.(cpp|h)", n)):
        if name not in present:
            faults.append(f"README.md: the source tour names {name}, which no layer holds")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    tools = sorted("tools/" + d for d in os.listdir(os.path.join(root, "tools"))
                   if os.path.isdir(os.path.join(root, "tools", d)))
    folders = [f for f in STACK if os.path.isdir(os.path.join(root, f))] + tools
    faults = []
    check_includes(root, folders, faults)
    check_targets(root, folders, faults)
    check_calls(root, faults)
    if os.path.exists(os.path.join(root, "README.md")):
        check_tour(root, folders, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering faults")
        return 1
    print(f"layers kept: {', '.join(reversed(STACK))} and {len(tools)} tools")
    return 0


if __name__ == "__main__":
    sys.exit(main())

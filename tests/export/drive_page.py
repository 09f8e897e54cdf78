#!/usr/bin/env python3
"""quendrix-export's pages driven in headless Chromium through ChromeDriver.

  drive_page.py cases BOARD      the filter, the sorting, the views, the phone
                                 layout and the set of pages, on the fixture
                                 board (check_export.py fixture) exported to
                                 BOARD/files.html, BOARD/files.json, BOARD/site/
  drive_page.py axe BOARD AXE_JS axe-core's report of those pages: no serious
                                 or critical violation

What a case expects is worked out here from the fixture's table and the
document, never read back from the page. Exit status 77 (skipped) when
Selenium, ChromeDriver or Chromium is missing or cannot start.
"""
import datetime
import json
import os
import shutil
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_export import FIXTURE, FIXTURE_DAY, count_text  # noqa: E402

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def skip(message):
    print("SKIP:", message)
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")


def start_browser():
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not os.path.exists(driver_path):
        skip("chromedriver is not installed (Debian: chromium-driver)")
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1280,900"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # the sandbox cannot start as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    for attempt in (1, 2):
        try:
            return webdriver.Chrome(service=Service(driver_path), options=options)
        except WebDriverException as error:
            if attempt == 2:
                skip("Chromium does not start under ChromeDriver: %s" % str(error).splitlines()[0])


# ---------------------------------------------------------------- the fixture's expectations

DAY = datetime.date(1600, 1, 1) + datetime.timedelta(days=FIXTURE_DAY)


def fixture_files():
    files = []
    for position, (area, name, size, before, hits, d1, d2, extra) in enumerate(FIXTURE):
        date = "none" if before is None else (DAY - datetime.timedelta(days=before)).isoformat()
        files.append({"area": area, "name": name, "size": size, "date": date, "hits": hits,
                      "texts": [name, d1, d2, extra], "record": position})
    return files


FILES = fixture_files()


def passes(f, query, days):
    """The page's rule: every typed word in one of the file's texts (its
    name, a description line, the extra text), case-insensitive; and for a
    view of n days, a date no more than n days before the export's day."""
    for word in query.lower().split():
        if not any(word in t.lower() for t in f["texts"]):
            return False
    if days:
        cut = (DAY - datetime.timedelta(days=days)).isoformat()
        return f["date"] != "none" and f["date"] >= cut
    return True


def expected(query, days):
    shown = [f for f in FILES if passes(f, query, days)]
    return sorted(f["name"] for f in shown), shown


def as_records(files):
    return [{"size": f["size"]} for f in files]


# ---------------------------------------------------------------- reading the page

STATE = """
var shown = function (e) { return e.offsetParent !== null || e.getClientRects().length > 0; };
var rows = [].slice.call(document.querySelectorAll('main tbody tr')).filter(shown);
var out = {rows: rows.map(function (r) { return r.cells[0].textContent; }),
  sections: [].slice.call(document.querySelectorAll('main section')).filter(shown).map(function (s) { return s.id; }),
  nav: [].slice.call(document.querySelectorAll('nav li')).filter(shown).map(function (l) { return l.id; }),
  counts: {}, total: document.getElementById('total').textContent,
  bytes: document.getElementById('bytes').textContent,
  nomatch: shown(document.getElementById('nomatch')), box: document.getElementById('filter').value};
[].slice.call(document.querySelectorAll('main section')).forEach(function (s) {
  var c = s.querySelector('.count'); if (c) out.counts[s.id] = c.textContent; });
[].slice.call(document.querySelectorAll('nav li')).forEach(function (l) {
  out.counts[l.id] = l.querySelector('.count').textContent; });
return out;
"""


def page_state(driver):
    return driver.execute_script(STATE)


def wait_for(driver, condition, what):
    try:
        WebDriverWait(driver, 10).until(lambda d: condition(d))
        return True
    except TimeoutException:
        fail("timed out waiting for %s" % what)
        return False


def type_filter(driver, text):
    box = driver.find_element(By.ID, "filter")
    box.clear()
    driver.execute_script("arguments[0].dispatchEvent(new Event('input'))", box)
    if text:
        box.send_keys(text)


def check_state(driver, query, days, label):
    names, shown = expected(query, days)
    state = page_state(driver)
    if sorted(state["rows"]) != names:
        fail("%s: rows %s, not %s" % (label, sorted(state["rows"]), names))
    areas = sorted({f["area"] for f in shown})
    filtering = bool(query.split()) or bool(days)
    want_sections = ["area-" + a for a in areas] if filtering else ["area-A", "area-B", "area-C"]
    if state["sections"] != want_sections:
        fail("%s: areas shown %s, not %s" % (label, state["sections"], want_sections))
    if state["nav"] != ["nav-" + s for s in want_sections]:
        fail("%s: the area list shows %s" % (label, state["nav"]))
    for area in "ABC":
        want = count_text(as_records([f for f in shown if f["area"] == area]))
        for key in ("area-" + area, "nav-area-" + area):
            if state["counts"].get(key) != want:
                fail("%s: %s counts %r, not %r" % (label, key, state["counts"].get(key), want))
    want_total = count_text(as_records(shown))
    if "%s, %s" % (state["total"], state["bytes"]) != want_total:
        fail("%s: the page counts %s, %s, not %s" % (label, state["total"], state["bytes"], want_total))
    if state["nomatch"] != (filtering and not shown):
        fail("%s: the no-match line %s" % (label, "shows" if state["nomatch"] else "is hidden"))
    return state


# ---------------------------------------------------------------- the cases

FILTERS = [
    # typed, why
    ("zip19", "a name ending in ZIP and a size beginning with 19 are no match; UNZIP19.EXE is"),
    ("zoo", "nothing: no name or text holds it"),
    ("mousedriver", "the two description lines are not run together"),
    ("mouse driver", "every word, each in a line of its own"),
    ("ChEsS", "case-insensitive, over several areas"),
    ("chess board", "both words, in the name, the lines or both"),
    ("zed", "the extra text"),
    ("  go  ", "blanks around a word"),
    ("7", "numbers are never matched: the hits and the size hold 7"),
    ("", "nothing typed: every file"),
]


def filter_cases(driver, base):
    driver.get(base + "files.html")
    wait_for(driver, lambda d: d.find_element(By.ID, "tools").is_displayed(), "the tools")
    for text, why in FILTERS:
        type_filter(driver, text)
        names, _ = expected(text, 0)
        wait_for(driver, lambda d: sorted(page_state(d)["rows"]) == names, "the filter %r (%s)" % (text, why))
        check_state(driver, text, 0, "filter %r (%s)" % (text, why))
    # The address follows what is typed, so that a filter can be shared.
    type_filter(driver, "chess board")
    wait_for(driver, lambda d: "q=chess+board" in d.current_url or "q=chess%20board" in d.current_url,
             "the address to carry the filter")
    # ?q= sets the filter (and ?days= the view).
    for query, days in (("chess board", 0), ("zip19", 0), ("chess", 7), ("", 30)):
        params = {k: v for k, v in (("q", query), ("days", days)) if v}
        driver.get(base + "files.html?" + urllib.parse.urlencode(params))
        wait_for(driver, lambda d: d.find_element(By.ID, "tools").is_displayed(), "the tools")
        state = check_state(driver, query, days, "?%s" % urllib.parse.urlencode(params))
        if state["box"] != query:
            fail("?q=%s: the box holds %r" % (query, state["box"]))


KEYS = ["name", "size", "date", "hits"]


def sort_cases(driver, base):
    driver.get(base + "files.html")
    wait_for(driver, lambda d: d.find_element(By.ID, "tools").is_displayed(), "the tools")
    area = [f for f in FILES if f["area"] == "A"]
    listed = sorted(area, key=lambda f: f["name"])  # the list's own order
    for column, key in enumerate(KEYS):
        for direction in ("ascending", "descending"):
            driver.find_element(By.CSS_SELECTOR, "#area-A th:nth-child(%d) button" % (column + 1)).click()
            got = driver.execute_script(
                "return [].map.call(document.querySelectorAll('#area-A tbody tr'),"
                " function (r) { return r.cells[0].textContent; })")
            # Stable: files of equal keys keep the list's order either way
            # (as Python's sort keeps them, reversed or not).
            want = [f["name"] for f in sorted(listed, key=lambda f: f[key], reverse=direction == "descending")]
            if got != want:
                fail("sort by %s, %s: %s, not %s" % (key, direction, got, want))
            sorts = driver.execute_script(
                "return [].map.call(document.querySelectorAll('#area-A th'),"
                " function (t) { return t.getAttribute('aria-sort'); })")
            want_sorts = [direction if i == column else None for i in range(8)]
            if sorts != want_sorts:
                fail("sort by %s, %s: aria-sort %s" % (key, direction, sorts))
    # A sorted table still filters.
    type_filter(driver, "zip")
    wait_for(driver, lambda d: sorted(page_state(d)["rows"]) == expected("zip", 0)[0], "the filter of a sorted table")


def view_cases(driver, base):
    driver.get(base + "files.html")
    wait_for(driver, lambda d: d.find_element(By.ID, "tools").is_displayed(), "the tools")
    day = driver.execute_script("return document.body.getAttribute('data-day')")
    if day != DAY.isoformat():
        fail("the page's export day is %r, not %s" % (day, DAY))
    for days, query in ((7, ""), (30, ""), (7, "chess"), (30, "zed"), (0, "zed"), (0, "")):
        type_filter(driver, query)
        driver.find_element(By.CSS_SELECTOR, "button[data-days='%d']" % days).click()
        names, _ = expected(query, days)
        wait_for(driver, lambda d: sorted(page_state(d)["rows"]) == names, "the %d-day view with %r" % (days, query))
        check_state(driver, query, days, "the %d-day view with %r" % (days, query))
        pressed = driver.execute_script(
            "return [].map.call(document.querySelectorAll('button[data-days]'),"
            " function (b) { return b.getAttribute('data-days') + b.getAttribute('aria-pressed'); })")
        want = ["%d%s" % (n, "true" if n == days else "false") for n in (7, 30, 0)]
        if pressed != want:
            fail("the %d-day view: aria-pressed %s" % (days, pressed))


def layout_cases(driver, base):
    for width in (400, 360):
        driver.set_window_size(width, 900)
        driver.get(base + "files.html")
        wait_for(driver, lambda d: d.find_element(By.ID, "tools").is_displayed(), "the tools")
        inner, scroll = driver.execute_script(
            "return [window.innerWidth, document.documentElement.scrollWidth]")
        if scroll > inner:
            fail("%d pixels: the page scrolls sideways (%d wide in %d)" % (width, scroll, inner))
        low = driver.execute_script(
            "return [].slice.call(document.querySelectorAll('th button, nav a, p.top a, .tools button, #filter'))"
            ".filter(function (e) { return e.getClientRects().length > 0; })"
            ".map(function (e) { return [e.textContent || e.id, e.getBoundingClientRect().height]; })"
            ".filter(function (p) { return p[1] < 44; })")
        if low:
            fail("%d pixels: touch targets under 44 pixels high: %s" % (width, low[:5]))
        # The filter stays in reach, at the top, when the page is scrolled.
        driver.execute_script("window.scrollTo(0, document.documentElement.scrollHeight)")
        top = driver.execute_script("return document.getElementById('filter').getBoundingClientRect().top")
        if not 0 <= top < 200:
            fail("%d pixels: scrolled down, the filter is at %r" % (width, top))
    driver.set_window_size(1280, 900)


def set_cases(driver, base):
    driver.get(base + "site/index.html")
    wait_for(driver, lambda d: d.find_element(By.ID, "tools").is_displayed(), "the index's tools")
    links = driver.execute_script("return [].map.call(document.querySelectorAll('nav li a'),"
                                  " function (a) { return a.getAttribute('href'); })")
    if links != ["area-A.html", "area-B.html", "area-C.html"]:
        fail("the index links to %s" % links)
    for text in ("chess", "zip19", "zoo", "mousedriver"):
        type_filter(driver, text)
        names, shown = expected(text, 0)
        got = lambda d: sorted(d.execute_script(  # noqa: E731
            "var f = document.getElementById('found'); if (f.hidden) return [];"
            "return [].map.call(f.querySelectorAll('tbody tr'), function (r) { return r.cells[0].textContent; })"))
        wait_for(driver, lambda d: got(d) == names, "the index's filter %r" % text)
        nomatch = driver.find_element(By.ID, "nomatch").is_displayed()
        if nomatch != (not shown):
            fail("the index's filter %r: the no-match line %s" % (text, "shows" if nomatch else "is hidden"))
        for area in "ABC":
            li = driver.find_element(By.ID, "nav-area-" + area)
            want = [f for f in shown if f["area"] == area]
            if li.is_displayed() != bool(want):
                fail("the index's filter %r: area %s %s" % (text, area, "shown" if li.is_displayed() else "hidden"))
            if want and li.find_element(By.CSS_SELECTOR, ".count").text != count_text(as_records(want)):
                fail("the index's filter %r: area %s counts %r" % (text, area, li.text))
    # A file found leads to its row on its area's page, and back.
    type_filter(driver, "lessons")
    wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#found tbody a"), "a file found")
    link = driver.find_element(By.CSS_SELECTOR, "#found tbody a")
    if link.get_attribute("href") != base + "site/area-B.html#B-CHESSTUT.ARC":
        fail("the file found links to %s" % link.get_attribute("href"))
    link.click()
    wait_for(driver, lambda d: d.current_url.endswith("area-B.html#B-CHESSTUT.ARC"), "the area's page")
    target = driver.execute_script("var t = document.querySelector(':target'); return t && t.cells[0].textContent")
    if target != "CHESSTUT.ARC":
        fail("the file's anchor on its page is %r" % target)
    # The area's link carries the filter to its page, which filters alike.
    driver.get(base + "site/index.html?q=chess")
    wait_for(driver, lambda d: d.find_element(By.ID, "nav-area-A").find_element(By.TAG_NAME, "a")
             .get_attribute("href").endswith("area-A.html?q=chess"), "the area's link with the filter")
    driver.find_element(By.ID, "nav-area-A").find_element(By.TAG_NAME, "a").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "tools").is_displayed(), "the area's page's tools")
    got = sorted(page_state(driver)["rows"])
    if got != [f["name"] for f in expected("chess", 0)[1] if f["area"] == "A"]:
        fail("area A's page with ?q=chess shows %s" % got)
    driver.find_element(By.LINK_TEXT, "All areas").click()
    wait_for(driver, lambda d: d.current_url.endswith("site/index.html"), "the index again")


def console_errors(driver):
    try:
        entries = driver.get_log("browser")
    except WebDriverException:
        return
    for entry in entries:
        if entry.get("level") == "SEVERE":
            fail("the console: %s" % entry.get("message"))


def axe_cases(driver, base, axe_path):
    source = open(axe_path, encoding="utf-8").read()
    pages = [("files.html", 1280, ""), ("files.html", 400, ""), ("files.html", 1280, "chess"),
             ("site/index.html", 1280, ""), ("site/index.html", 400, "chess"), ("site/area-B.html", 400, "")]
    for page, width, query in pages:
        driver.set_window_size(width, 900)
        driver.get(base + page + ("?q=" + query if query else ""))
        wait_for(driver, lambda d: d.find_element(By.ID, "tools").is_displayed(), "the tools of %s" % page)
        if query and "index" in page:
            wait_for(driver, lambda d: d.find_element(By.ID, "found").is_displayed(), "the files found")
        driver.execute_script(source)
        driver.set_script_timeout(60)
        result = driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "axe.run(document, {resultTypes: ['violations']}).then(function (r) { done(r.violations); },"
            " function (e) { done('error: ' + e); });")
        if isinstance(result, str):
            fail("axe-core on %s: %s" % (page, result))
            continue
        label = "%s at %d pixels%s" % (page, width, " with ?q=" + query if query else "")
        for v in result:
            nodes = [n.get("target") for n in v.get("nodes", [])][:3]
            said = "axe-core, %s: %s (%s): %s %s" % (label, v["id"], v.get("impact"), v["help"], nodes)
            if v.get("impact") in ("serious", "critical"):
                fail(said)
            else:
                print("note:", said)
        print("axe-core, %s: %d violations" % (label, len(result)))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("cases", "axe"):
        print(__doc__)
        sys.exit(2)
    board = os.path.abspath(sys.argv[2])
    base = "file://" + board + "/"
    driver = start_browser()
    try:
        if sys.argv[1] == "cases":
            for case in (filter_cases, sort_cases, view_cases, layout_cases, set_cases):
                case(driver, base)
                console_errors(driver)
        else:
            axe_cases(driver, base, sys.argv[3])
            console_errors(driver)
    finally:
        driver.quit()
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("drive_page %s: all passed" % sys.argv[1])


if __name__ == "__main__":
    main()

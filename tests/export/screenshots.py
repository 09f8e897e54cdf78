#!/usr/bin/env python3
"""The screenshots of the exported page in docs/, made afresh:

  screenshots.py BUILD [DOCS]

makes a sample board with BUILD/quendrix-sample, exports its page with
BUILD/quendrix-export (at a fixed moment), and takes, in headless Chromium
through ChromeDriver, DOCS/export-page-1280.png (the page as it opens, at
1280 pixels) and DOCS/export-page-400.png (at 400 pixels, filtered by a
typed word and sorted by size). DOCS defaults to the repository's docs/.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_page  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    build = os.path.abspath(sys.argv[1])
    docs = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(SOURCE, "docs")
    with tempfile.TemporaryDirectory() as work:
        board = os.path.join(work, "board")
        subprocess.run([os.path.join(build, "quendrix-sample"), board, "--records", "400", "--seed", "3"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "quendrix-export"), "--html", "files.html"], cwd=board, check=True,
                       env=dict(os.environ, TZ="GMT0", SOURCE_DATE_EPOCH="1700000000"))
        driver = drive_page.start_browser()
        try:
            driver.set_window_size(1280, 900)
            driver.get("file://%s/files.html" % board)
            driver.save_screenshot(os.path.join(docs, "export-page-1280.png"))
            driver.set_window_size(400, 900)
            driver.get("file://%s/files.html?q=chess" % board)
            driver.find_element(By.CSS_SELECTOR, "main section:not([hidden]) th:nth-child(2) button").click()
            driver.execute_script("document.querySelector('main section:not([hidden])').scrollIntoView()")
            driver.save_screenshot(os.path.join(docs, "export-page-400.png"))
        finally:
            driver.quit()
    print("screenshots in %s: export-page-1280.png, export-page-400.png" % docs)


if __name__ == "__main__":
    main()

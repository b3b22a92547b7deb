#!/usr/bin/python3
"""Opens a report in headless Chromium and checks what a reader would meet.

Usage: browser_check.py REPORT_DIR SCREENSHOT_DIR

For index.html and every motif page: no console error, no request for anything but a
file:// URL, every figure present with a non-zero size, no sideways scrolling at a laptop's
width (1280 px); the index names the run's inputs and has the column "expected by chance";
every link of the index opens its motif page; every page of the directory is linked. A full-page screenshot of each page goes to SCREENSHOT_DIR.

Exit status 0 when all checks pass, 1 on a failure, 77 (skipped) when Chromium, its driver or
Selenium is missing, unless CI=true, where a missing tool is a failure.
"""
import json
import os
import re
import shutil
import sys
import tempfile
import urllib.parse

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
LAPTOP_WIDTH = 1280

MOTIF_FIGURES = ["fig-logo", "fig-heatmap", "fig-order", "fig-selection", "fig-sites"]
SCAN_FIGURES = ["fig-hit-scores", "fig-hit-positions"]


def missing_tools():
    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.access(p, os.X_OK)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    return missing


class Checker:
    def __init__(self, driver, screenshot_dir):
        self.driver = driver
        self.screenshot_dir = screenshot_dir
        self.failures = []

    def fail(self, page, text):
        self.failures.append(f"{page}: {text}")

    def open(self, url):
        self.driver.get_log("browser")  # drop what earlier pages left
        self.driver.get_log("performance")
        self.driver.get(url)

    def check_loaded_cleanly(self, page):
        for entry in self.driver.get_log("browser"):
            if entry.get("level") in ("SEVERE", "ERROR"):
                self.fail(page, "console error: " + entry.get("message", ""))
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                # Only what a report page asks for: the browser's own start-up pages
                # (chrome://new-tab-page) load their resources too.
                if not message["params"].get("documentURL", "").startswith("file://"):
                    continue
                url = message["params"]["request"]["url"]
                if not url.startswith("file://"):
                    self.fail(page, "request leaving the file: " + url)
        names = self.driver.execute_script(
            "return performance.getEntries().map(e => e.name).filter(n => n.includes(':'));")
        for name in names:
            if not name.startswith("file://"):
                self.fail(page, "resource not from a file: " + name)
        if self.driver.execute_script("return document.scripts.length") != 0:
            self.fail(page, "page holds a script")
        overflow = self.driver.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        if overflow > 0:
            self.fail(page, f"scrolls sideways by {overflow} px at {LAPTOP_WIDTH} px width")

    def check_figure(self, page, figure_id):
        from selenium.webdriver.common.by import By
        found = self.driver.find_elements(By.ID, figure_id)
        if not found:
            self.fail(page, f"figure {figure_id} missing")
            return
        svgs = found[0].find_elements(By.TAG_NAME, "svg")
        if not svgs:
            self.fail(page, f"figure {figure_id} holds no drawing")
        for svg in svgs:
            size = svg.size
            if size["width"] <= 0 or size["height"] <= 0:
                self.fail(page, f"figure {figure_id} has a drawing of size {size}")
            if not svg.find_elements(By.CSS_SELECTOR, "rect, path, circle, line, polyline, text"):
                self.fail(page, f"figure {figure_id} has an empty drawing")

    def screenshot(self, file_name):
        height = self.driver.execute_script("return document.documentElement.scrollHeight")
        self.driver.set_window_size(LAPTOP_WIDTH, max(600, height + 140))
        self.driver.save_screenshot(os.path.join(self.screenshot_dir, file_name))
        self.driver.set_window_size(LAPTOP_WIDTH, 900)


def screenshot_name(page_file):
    stem = os.path.splitext(page_file)[0]
    return re.sub(r"[^A-Za-z0-9_.-]", "_", stem) + ".png"


def run(report_dir, screenshot_dir):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    os.makedirs(screenshot_dir, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="report-browser-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--hide-scrollbars", f"--user-data-dir={profile}",
                f"--window-size={LAPTOP_WIDTH},900"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    try:
        checker = Checker(driver, screenshot_dir)
        report_dir = os.path.abspath(report_dir)
        index_url = "file://" + urllib.parse.quote(os.path.join(report_dir, "index.html"))

        checker.open(index_url)
        checker.check_loaded_cleanly("index.html")
        rows = driver.find_elements(By.CSS_SELECTOR, "#motifs tbody tr")
        if not rows:
            checker.fail("index.html", "no motif rows")
        for row in rows:
            logos = row.find_elements(By.CSS_SELECTOR, "td.logo svg")
            if not logos or logos[0].size["width"] <= 0 or logos[0].size["height"] <= 0:
                checker.fail("index.html", "a row without a visible logo: " + row.text[:60])
        # What the run used, and the hits expected by chance beside those found.
        inputs = [th.text for th in driver.find_elements(By.CSS_SELECTOR, "#run th")]
        if inputs != ["Sequence file", "Settings file", "Background file", "Program"]:
            checker.fail("index.html", f"the run's inputs are not named: {inputs}")
        headers = [th.text for th in driver.find_elements(By.CSS_SELECTOR, "#motifs thead th")]
        if "expected by chance" not in headers:
            checker.fail("index.html", f"no column 'expected by chance' among {headers}")
        links = [(a.text, a.get_attribute("href")) for a in driver.find_elements(By.CSS_SELECTOR, "#motifs a")]
        checker.screenshot("index.png")

        pages = sorted(f for f in os.listdir(report_dir) if f.endswith(".html") and f != "index.html")
        linked = set()
        for position, (name, href) in enumerate(links):
            # Open each page the way a reader does: by clicking its link on the index.
            checker.open(index_url)
            driver.find_elements(By.CSS_SELECTOR, "#motifs a")[position].click()
            url = driver.current_url
            page_file = urllib.parse.unquote(urllib.parse.urlparse(url).path)
            label = os.path.basename(page_file)
            linked.add(label)
            if os.path.dirname(page_file) != report_dir or not os.path.isfile(page_file):
                checker.fail("index.html", f"link to {name!r} opens {url}, not a page of the report")
                continue
            heading = driver.find_elements(By.TAG_NAME, "h1")
            if not heading or heading[0].text != "Motif " + name:
                checker.fail(label, f"heading {heading[0].text if heading else None!r} does not name {name!r}")
            checker.check_loaded_cleanly(label)
            expected = MOTIF_FIGURES + (SCAN_FIGURES if driver.find_elements(By.ID, "scan") else [])
            for figure_id in expected:
                checker.check_figure(label, figure_id)
            back = driver.find_elements(By.CSS_SELECTOR, "nav a")
            if not back or back[0].get_attribute("href") != index_url:
                checker.fail(label, "no link back to the index")
            checker.screenshot(screenshot_name(label))
        for page in pages:
            if page not in linked:
                checker.fail("index.html", f"{page} is not linked")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

    for failure in checker.failures:
        print("FAIL " + failure)
    print(f"checked index.html and {len(links)} motif pages; screenshots in {screenshot_dir}")
    return 1 if checker.failures else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 1
    missing = missing_tools()
    if missing:
        text = "browser check: missing " + ", ".join(missing) + " (scripts/install-test-deps.sh installs them)"
        if os.environ.get("CI") == "true":
            print(text, file=sys.stderr)
            return 1
        print("SKIPPED " + text)
        return 77
    return run(sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())

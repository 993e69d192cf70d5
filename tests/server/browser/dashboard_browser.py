#!/usr/bin/env python3
"""The dashboard in a real browser: headless Chromium, driven over the WebDriver
protocol through chromedriver, against a real qwserver filled by the example
hosts. Signs in (after a wrong password), compares every page's numbers with
the admin reports, changes a setting and sees a host apply it at its next
sync, has a change without the CSRF token refused, and saves a screenshot of
each page in OUT-FOLDER.

usage: dashboard_browser.py QWSERVER CPP-HOST C-HOST OUT-FOLDER
"""
import base64
import http.cookiejar
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

PRODUCT = "demo-product"
PASSWORD = "browser test password"
PAGES = ["overview", "events", "exceptions", "versions", "sysinfo", "installations", "refusals", "settings"]
WAIT_SECONDS = 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class WebDriver:
    """The few WebDriver commands the test needs, over plain HTTP."""

    def __init__(self, chromedriver, folder):
        self.port = free_port()
        self.process = subprocess.Popen([chromedriver, f"--port={self.port}"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_for("chromedriver", self._ready)
        options = {"binary": shutil.which("chromium") or "/usr/bin/chromium",
                   "args": ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                            "--window-size=1280,1000", "--no-first-run", f"--user-data-dir={folder}/profile"]}
        answer = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": options}}})
        self.session = answer["sessionId"]

    def _ready(self):
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=2) as answer:
                return json.load(answer)["value"]["ready"]
        except (OSError, ValueError, KeyError):
            return False

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                return json.load(answer)["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError(f"WebDriver {method} {path}: {error.read().decode()}") from None

    def command(self, method, path, body=None):
        return self.call(method, f"/session/{self.session}{path}", body)

    def go(self, url):
        self.command("POST", "/url", {"url": url})

    def url(self):
        return self.command("GET", "/url")

    def script(self, code, *args):
        return self.command("POST", "/execute/sync", {"script": code, "args": list(args)})

    def find(self, css):
        found = self.command("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def type(self, css, text):
        element = self.find(css)
        self.command("POST", f"/element/{element}/clear", {})
        self.command("POST", f"/element/{element}/value", {"text": text})

    def click(self, css):
        self.command("POST", f"/element/{self.find(css)}/click", {})

    def dark(self, on):
        """Emulates the system's dark scheme (prefers-color-scheme) through Chromium's DevTools."""
        self.command("POST", "/goog/cdp/execute", {"cmd": "Emulation.setEmulatedMedia", "params": {
            "features": [{"name": "prefers-color-scheme", "value": "dark" if on else "light"}]}})

    def size(self, width, height):
        self.command("POST", "/window/rect", {"width": width, "height": height})

    def cookies(self):
        return self.command("GET", "/cookie")

    def screenshot(self, file):
        with open(file, "wb") as out:
            out.write(base64.b64decode(self.command("GET", "/screenshot")))

    def quit(self):
        try:
            self.call("DELETE", f"/session/{self.session}")
        except (AssertionError, OSError):
            pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Server:
    def __init__(self, binary, folder):
        self.binary, self.data = binary, os.path.join(folder, "server")
        self.output = open(os.path.join(folder, "server.out"), "w+")
        self.process = subprocess.Popen([binary, "--data", self.data, "--listen", "127.0.0.1:0", "--dashboard",
                                         "127.0.0.1:0"], stdout=self.output, stderr=subprocess.STDOUT)
        text = wait_for("qwserver", lambda: self._lines())
        self.call_home = "http://" + re.search(r"^listening on (\S+)$", text, re.M).group(1) + "/kt.req"
        self.dashboard = re.search(r"^dashboard on (\S+)$", text, re.M).group(1)

    def _lines(self):
        if self.process.poll() is not None:
            raise AssertionError("qwserver stopped: " + open(self.output.name).read())
        text = open(self.output.name).read()
        return text if "dashboard on " in text else None

    def admin(self, *args):
        run = subprocess.run([self.binary, "admin", "--data", self.data, *args], capture_output=True, text=True,
                             timeout=60)
        if run.returncode != 0:
            raise AssertionError(f"qwserver admin {' '.join(args)}: {run.stdout}{run.stderr}")
        return run.stdout

    def report(self, name):
        return json.loads(self.admin("--json", "report", name, "--product", PRODUCT))["rows"]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def run_host(program, server, folder):
    os.makedirs(folder, exist_ok=True)
    run = subprocess.run([program, server.call_home, folder + "/"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError(f"{program}: {run.stdout}{run.stderr}")


def settled(server):
    """Waits until the reports stop changing: a server may store an upload's
    lines after it has answered it."""
    last = None
    def same():
        nonlocal last
        now = [server.report(name) for name in ("daily", "events", "exceptions")]
        done, last = now == last, now
        if not done:
            time.sleep(0.2)
        return done
    wait_for("the reports to settle", same)


def table_rows(driver, name):
    """The rows of a page's table, as {column: text} by its data-column cells."""
    return driver.script(
        "const rows = document.querySelectorAll(`table[data-table='${arguments[0]}'] tbody tr`);"
        "return Array.from(rows, (row) => Object.fromEntries(Array.from(row.cells,"
        " (cell) => [cell.dataset.column, cell.textContent])));", name)


def show(driver, page):
    driver.script("location.hash = arguments[0];", page)
    wait_for(f"the {page} page", lambda: driver.script(
        "const main = document.getElementById('page');"
        "return main.dataset.loaded === arguments[0] && !main.hasAttribute('aria-busy');", "#" + page))
    errors = driver.script("return Array.from(document.querySelectorAll('#page .error'), (e) => e.textContent);")
    assert not errors, f"{page}: {errors}"


def expect_equal(what, seen, wanted):
    if seen != wanted:
        raise AssertionError(f"{what}: the dashboard shows {seen!r}, the admin report {wanted!r}")


def check_numbers(driver, server):
    show(driver, "overview")
    daily = {row["day"]: row for row in server.report("daily")}
    shown = {row["day"]: row for row in table_rows(driver, "daily")}
    expect_equal("days", sorted(shown), sorted(daily))
    for day, row in daily.items():
        for column, value in row.items():
            expect_equal(f"{day} {column}", shown[day][column], str(value))
    totals = driver.script("return Object.fromEntries(Array.from(document.querySelectorAll('[data-total]'),"
                           " (e) => [e.dataset.total, e.textContent]));")
    expect_equal("sessions", totals["sessions"], str(sum(r["sessions"] for r in daily.values())))
    expect_equal("syncs", totals["syncs"], str(sum(r["syncs"] for r in daily.values())))
    canvases = driver.script("return document.querySelectorAll('#page canvas').length;")
    assert canvases >= 5, f"overview draws {canvases} charts"

    show(driver, "events")
    wanted = {(r["event"], r["code"]): (str(r["count"]), str(r["installations"])) for r in server.report("events")}
    seen = {(r["event"], r["code"]): (r["count"], r["installations"]) for r in table_rows(driver, "events")}
    expect_equal("events", seen, wanted)
    never = driver.script("return document.querySelector('[data-never-used]').textContent;")
    expect_equal("never used", never, "Never touched")

    show(driver, "exceptions")
    wanted = {(r["class"], r["method"], r["message"]): str(r["count"]) for r in server.report("exceptions")}
    seen = {(r["class"], r["method"], r["message"]): r["count"] for r in table_rows(driver, "exceptions")}
    expect_equal("exceptions", seen, wanted)
    assert wanted, "the hosts reported no exception"

    show(driver, "sysinfo")
    for row in server.report("sysinfo"):
        shown = {r["value"]: (r["installations"], r["share"]) for r in table_rows(driver, f"sysinfo-{row['category']}")}
        expect_equal(f"sysinfo {row['category']} {row['value']}", shown.get(row["value"]),
                     (str(row["installations"]), row["share"]))

    show(driver, "installations")
    wanted = {r["client id"]: (r["version"], r["OS"], str(r["syncs"])) for r in server.report("installations")}
    seen = {r["client id"]: (r["version"], r["OS"], r["syncs"]) for r in table_rows(driver, "installations")}
    expect_equal("installations", seen, wanted)
    return sorted(wanted)


def post(url, fields, cookie, headers=None):
    request = urllib.request.Request(url, data=urllib.parse.urlencode(fields).encode(), method="POST",
                                     headers={"Cookie": cookie, **(headers or {})})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    qwserver, cpp_host, c_host, out = sys.argv[1:]
    chromedriver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not os.path.exists(chromedriver):
        print("chromedriver is missing (Debian's chromium-driver)", file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="qw-dashboard-browser.")
    server = driver = None
    try:
        server = Server(qwserver, folder)
        server.admin("set", PRODUCT, "ftflag", "1")
        server.admin("set", PRODUCT, "ftwhitelist", "Opened project;Export|PDF;Zoom level;View|Zoom level;Never touched")
        server.admin("version", PRODUCT, "1.5.0", "1.5 (spring)", "https://example.com/download",
                     "https://example.com/changes")
        server.admin("message", PRODUCT, "--text", "Welcome to the dashboard test")
        with open(os.path.join(folder, "password"), "w") as file:
            file.write(PASSWORD + "\n")
        server.admin("user", "add", "tester", "--password-file", os.path.join(folder, "password"))
        run_host(cpp_host, server, os.path.join(folder, "cpp-host"))
        run_host(c_host, server, os.path.join(folder, "c-host"))

        settled(server)
        driver = WebDriver(chromedriver, folder)
        driver.go(server.dashboard)
        wait_for("the sign-in page", lambda: driver.url().endswith("/signin"))
        driver.screenshot(os.path.join(out, "dashboard-signin.png"))
        driver.type("#name", "tester")
        driver.type("#password", "not the password")
        driver.click("#signin-button")
        wait_for("the refusal", lambda: "error=refused" in driver.url())
        expect_equal("refusal text", driver.script("return document.getElementById('signin-error').textContent;"),
                     "Wrong user name or password.")
        assert not driver.cookies(), "a wrong password got a cookie"

        driver.type("#name", "tester")
        driver.type("#password", PASSWORD)
        driver.click("#signin-button")
        wait_for("the overview", lambda: driver.url().rstrip("/") + "/" == server.dashboard)
        cookie = next(c for c in driver.cookies() if c["name"] == "qwdash")
        assert cookie["httpOnly"] and cookie["sameSite"] == "Strict", cookie

        clients = check_numbers(driver, server)
        for page in PAGES:
            show(driver, page)
            driver.screenshot(os.path.join(out, f"dashboard-{page}.png"))
        # Dark, as the system prefers it, and on a phone's width.
        light = driver.script("return getComputedStyle(document.body).backgroundColor;")
        driver.dark(True)
        show(driver, "events")
        show(driver, "overview")
        dark = driver.script("return getComputedStyle(document.body).backgroundColor;")
        assert dark != light, f"the dark scheme left the background {light}"
        driver.screenshot(os.path.join(out, "dashboard-overview-dark.png"))
        driver.dark(False)
        driver.size(390, 844)
        show(driver, "events")
        show(driver, "overview")
        width = driver.script("return document.documentElement.scrollWidth;")
        assert width <= 390, f"the overview is {width} pixels wide on a 390-pixel screen"
        driver.screenshot(os.path.join(out, "dashboard-overview-phone.png"))
        driver.size(1280, 1000)
        driver.script("location.hash = arguments[0];", "installation/" + clients[0])
        wait_for("one installation", lambda: driver.script(
            # The page drops the mark while it loads: absent is "not yet".
            "return (document.getElementById('page').dataset.loaded || '').startsWith('#installation/');"))
        driver.screenshot(os.path.join(out, "dashboard-installation.png"))

        # A change without the session's CSRF token is refused; through the page it is made.
        session = f"qwdash={cookie['value']}"
        change = {"product": PRODUCT, "key": "synctimethreshold", "value": "7"}
        expect_equal("change without token", post(server.dashboard + "api/set", change, session), 403)
        expect_equal("change with a wrong token",
                     post(server.dashboard + "api/set", change, session, {"X-CSRF-Token": "0" * 64}), 403)
        assert "synctimethreshold" not in server.admin("settings", PRODUCT)
        show(driver, "settings")
        driver.script("document.getElementById('key').value = 'synctimethreshold';")
        driver.type("#value", "42")
        driver.click("form[data-action='set'] button")
        wait_for("the change", lambda: driver.script(
            "const s = document.querySelector(\"form[data-action='set'] .status\");"
            "return s !== null && s.textContent.startsWith('set synctimethreshold');"))
        assert re.search(r"^synctimethreshold\s+42\s", server.admin("settings", PRODUCT), re.M)
        # The page shows it again, with the change recorded.
        changes = wait_for("the recorded change", lambda: table_rows(driver, "changes"))
        expect_equal("recorded change", (changes[0]["user"], changes[0]["detail"]),
                     ("tester", f"set synctimethreshold of {PRODUCT} to 42"))
        # The host applies it at its next sync.
        run_host(cpp_host, server, os.path.join(folder, "cpp-host"))
        config = open(os.path.join(folder, "cpp-host", "qwconfig.xml")).read()
        assert "<SyncTimeThreshold>42</SyncTimeThreshold>" in config, "the host kept its old sync threshold"
        print(f"dashboard_browser: every check passed; screenshots in {out}")
        return 0
    finally:
        if driver:
            driver.quit()
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

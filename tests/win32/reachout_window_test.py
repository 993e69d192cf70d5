#!/usr/bin/env python3
"""The reach-out window of the Windows build under Wine, on a private X server.

Wine draws the windows of a prefix of this test's own on an Xvfb of its own
(no window manager: the X window is the client area, the frame is Wine's), and
qw_reachout_host.exe opens and closes reach-out windows on command. What is
seen from the X side (xwininfo, xprop) is checked against what the host reads
from Win32 and against the placing rules worked out here on their own. Wine
has no browser engine here, so no page loads: the caption stays empty, and
the control's new-window event is raised through the window's test seam. The
links handed to the shell reach Wine's winebrowser, which the prefix's
HKCU\\Software\\Wine\\WineBrowser points at a recorder script.

usage: reachout_window_test.py WINE HOST_EXE PREFIX_DIR WORK_DIR
"""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WINE, HOST, PREFIX, WORK = (os.path.abspath(a) for a in sys.argv[1:5]) if len(sys.argv) >= 5 else ("", "", "", "")
SCREEN = (1920, 1080)
TITLE = "Quenwick reach-out page"
HOST_CLASS = os.path.basename(HOST)
ENV = {}
XVFB = None


def wine_env(display):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("WAYLAND_DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def wait_until(condition, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def expected_outer(size, code, area, frame):
    """The outer rectangle by the placing rules: percentages of the working area
    rounded half to even with the frame inside, pixel counts plus the frame
    limited to the area, thirds truncated toward zero."""

    def length(text, extent, border):
        if text.endswith("%"):
            return round(extent / 100 * int(text[:-1]))
        return min(int(text) + border, extent)

    width_text, height_text = size.split("x", 1)
    width = length(width_text, area[0], frame[0])
    height = length(height_text, area[1], frame[1])
    if not 1 <= code <= 9:
        return (0, 0, width, height)
    column, row = (code - 1) % 3, (code - 1) // 3

    def along(step, free):
        return 0 if step == 0 else int(free / 2) if step == 1 else free

    return (along(column, area[0] - width), along(row, area[1] - height), width, height)


class Host:
    """qw_reachout_host.exe under Wine: one command a line, one answer a line."""

    def __init__(self, data, display):
        self.log = open(os.path.join(data, "host-stderr.txt"), "wb")
        self.process = subprocess.Popen([WINE, HOST, windows_path(data)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log, env=wine_env(display))
        self.buffer = b""

    def ask(self, command, seconds=45.0):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        deadline = time.monotonic() + seconds
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError(f"no answer to {command!r}")
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                raise AssertionError(f"the host ended on {command!r} (status {self.process.wait()})")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode().rstrip("\r")

    def close(self):
        try:
            if self.process.poll() is None:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.flush()
                self.process.stdin.close()
            return self.process.wait(timeout=30)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            self.process.kill()
            return self.process.wait()
        finally:
            self.process.stdout.close()
            self.log.close()


class XWindow:
    def __init__(self, ident, name, left, top, width, height):
        self.id, self.name, self.left, self.top, self.width, self.height = ident, name, left, top, width, height


TREE_LINE = re.compile(r'^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \("([^"]*)" "([^"]*)"\)\s+'
                       r'(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)')


def x_output(*command):
    return subprocess.run(command, env=dict(os.environ, DISPLAY=XVFB.display), capture_output=True,
                          text=True, timeout=30).stdout


def host_windows():
    """The shown top-level X windows of the host program, but its input method's."""
    found = []
    for line in x_output("xwininfo", "-root", "-tree").splitlines():
        m = TREE_LINE.match(line)
        if not m or m.group(3) != HOST_CLASS or m.group(2) == "Default IME":
            continue
        if "IsViewable" not in x_output("xwininfo", "-id", m.group(1)):
            continue
        found.append(XWindow(m.group(1), m.group(2) or "", int(m.group(7)), int(m.group(8)), int(m.group(5)),
                             int(m.group(6))))
    return found


def the_window():
    """The one shown X window of the host, once there is exactly one."""
    seen = {}

    def one():
        shown = host_windows()
        seen["window"] = shown[0] if len(shown) == 1 else None
        return seen["window"] is not None

    wait_until(one)
    return seen.get("window")


class XServer:
    def __init__(self, xvfb):
        read_end, write_end = os.pipe()
        # -noreset: the server would otherwise reset whenever its last client
        # leaves, refusing whoever connects meanwhile.
        self.process = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0",
                                         f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                                        pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write_end)
        text = b""
        deadline = time.monotonic() + 20
        while b"\n" not in text and time.monotonic() < deadline:
            if select.select([read_end], [], [], 0.2)[0]:
                chunk = os.read(read_end, 32)
                if not chunk:
                    break
                text += chunk
        os.close(read_end)
        self.display = ":" + text.split(b"\n")[0].decode() if b"\n" in text else ""

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def wine_tool(name):
    for candidate in (shutil.which(name), f"/usr/lib/wine/{name}"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise unittest.SkipTest(f"{name} is not installed")


def setUpModule():
    global XVFB
    xvfb = shutil.which("Xvfb")
    if not xvfb or not shutil.which("xwininfo") or not shutil.which("xprop"):
        raise unittest.SkipTest("Xvfb, xwininfo or xprop is not installed")
    os.makedirs(WORK, exist_ok=True)
    if not os.path.isfile(os.path.join(PREFIX, "system.reg")):
        # A prefix of its own: the test prefix draws on no display (Wine's null driver).
        subprocess.run([wine_tool("wineboot"), "-i"], env=wine_env(None), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)
    XVFB = XServer(xvfb)
    if not XVFB.display:
        raise AssertionError("Xvfb did not start")
    # Wine's desktop belongs to the first program of a wineserver's run: a
    # server still running for this prefix (made without a display just now, or
    # left over) would keep a desktop that draws nowhere.
    subprocess.run([wine_tool("wineserver"), "-k"], env=wine_env(None), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run([wine_tool("wineserver"), "-w"], env=wine_env(None), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    ENV["recorder"] = os.path.join(WORK, "browser-recorder.sh")
    ENV["links"] = os.path.join(WORK, "browser-links.txt")
    with open(ENV["recorder"], "w") as script:
        script.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{ENV['links']}'\n")
    os.chmod(ENV["recorder"], 0o755)
    # The shell's open verb for http and https starts winebrowser, which starts
    # the first of these programs.
    subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", ENV["recorder"],
                    "/f"], env=wine_env(XVFB.display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                   check=True)


def tearDownModule():
    if XVFB:
        XVFB.stop()
    # This prefix's wineserver (and its explorer, drawing on the Xvfb) is this test's own.
    subprocess.run([wine_tool("wineserver"), "-k"], env=wine_env(None), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


class ReachOutWindowUnderWine(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(dir=WORK, prefix="data-")
        self.host = None

    def tearDown(self):
        if self.host:
            status = self.host.close()
            self.assertEqual(status, 0, "the host did not end cleanly")
        self.assertTrue(wait_until(lambda: not host_windows(), 20), "a window outlived its host")
        shutil.rmtree(self.data, ignore_errors=True)

    def start(self, display=True):
        self.host = Host(self.data, XVFB.display if display else None)
        return self.host

    def diagnostic_lines(self):
        path = os.path.join(self.data, "qwDebug.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as log:
            return [line for line in log.read().splitlines() if line]

    def open_window(self, host, size, code):
        self.assertEqual(host.ask(f"open 2|{size}|{code}|127.0.0.1:9/page"), "started 1")
        answer = host.ask("window").split()
        self.assertNotEqual(answer, ["window", "none"], f"no window for {size} at {code}")
        return [int(value) for value in answer[1:]]

    def test_sized_and_placed_with_the_frame_wine_draws(self):
        host = self.start()
        cases = [("800x600", 5), ("50%x25%", 9), ("300x200", 1), ("150%x100", 2), ("3000x600", 3), ("640x480", 10)]
        for size, code in cases:
            with self.subTest(size=size, code=code):
                try:
                    left, top, width, height, client_left, client_top, client_width, client_height, topmost, caption = (
                        self.open_window(host, size, code))
                    frame = (width - client_width, height - client_height)
                    self.assertGreater(frame[0], 0, "no frame measured")
                    self.assertGreater(frame[1], frame[0], "no caption in the frame")
                    self.assertEqual((left, top, width, height), expected_outer(size, code, SCREEN, frame))
                    self.assertEqual(topmost, 1)
                    self.assertEqual(caption, 0, "a caption before any page has loaded")

                    # Without a window manager Wine's X window is the client area, where Win32 has it.
                    window = the_window()
                    self.assertIsNotNone(window, "no X window of the host shown")
                    self.assertEqual((window.left, window.top, window.width, window.height),
                                     (client_left, client_top, client_width, client_height))
                    self.assertEqual(window.name, "")
                    self.assertIn("_NET_WM_STATE_ABOVE", x_output("xprop", "-id", window.id, "_NET_WM_STATE"))
                finally:
                    # Closed also after a failure, so that the next case can open its window.
                    self.assertEqual(host.ask("close"), "closed 1")
                    self.assertTrue(wait_until(lambda: not host_windows(), 20), "the window stayed on the screen")
        self.assertEqual(self.diagnostic_lines(), [])

    def test_one_window_at_a_time_and_stop_leaves_it_to_the_user(self):
        host = self.start()
        self.open_window(host, "400x300", 1)
        self.assertEqual(host.ask("open 2|800x600|5|127.0.0.1:9/second"), "started 0")
        self.assertEqual(host.ask("flag"), "opened 1")
        time.sleep(0.5)
        self.assertEqual(len(host_windows()), 1)

        self.assertEqual(host.ask("stop"), "stopped")
        self.assertEqual(host.ask("flag"), "opened 0")
        self.assertEqual(len(host_windows()), 1, "the stop closed the window")
        self.assertEqual(host.ask("close"), "closed 1")
        self.assertTrue(wait_until(lambda: not host_windows(), 20))
        self.assertEqual(self.diagnostic_lines(), [])

    def test_caption_is_the_title_once_the_page_has_loaded(self):
        host = self.start()
        self.open_window(host, "400x300", 5)
        steps = [
            ("title Loading", "caption "),  # before the page has loaded
            ("loaded frame", "caption "),
            ("title Frame title", "caption "),  # a frame's load is not the page's
            ("loaded page", "caption "),  # no document under Wine, so no title yet
            (f"title {TITLE}", f"caption {TITLE}"),
        ]
        for command, caption in steps:
            host.ask(command)
            self.assertEqual(host.ask("caption"), caption, f"after {command!r}")
        # Wine gives the caption to the X window: found by it.
        self.assertTrue(wait_until(lambda: [w.name for w in host_windows()] == [TITLE]),
                        [w.name for w in host_windows()])
        self.assertEqual(host.ask("close"), "closed 1")

    def test_window_from_a_thread_of_the_multithreaded_apartment(self):
        # No browser control lives there: the window gets a thread of its own.
        host = self.start()
        self.assertEqual(host.ask("load-mta 2|640x480|5|127.0.0.1:9/"), "started")
        answer = host.ask("window").split()
        self.assertNotEqual(answer, ["window", "none"], self.diagnostic_lines())
        self.assertEqual(host.ask("flag"), "opened 1")
        self.assertIsNotNone(the_window())
        self.assertEqual(host.ask("close"), "closed 1")
        self.assertEqual(self.diagnostic_lines(), [])

    def test_new_window_links_go_to_the_default_browser(self):
        if os.path.exists(ENV["links"]):
            os.remove(ENV["links"])
        host = self.start()
        self.open_window(host, "400x300", 5)
        refused = ["ftp://example.test/file", "javascript:alert(1)", "file:///etc/passwd", "http://", "mailto:a@b.test",
                   "http://example.test/a b"]
        handed = ["http://example.test/page?a=1&b=2", "https://example.test/secure#part"]
        for address in refused + handed:
            with self.subTest(address=address):
                self.assertEqual(host.ask(f"newwindow {address}"), "refused 1", "the control's own window was let open")

        def recorded():
            if not os.path.exists(ENV["links"]):
                return []
            with open(ENV["links"]) as links:
                return links.read().splitlines()

        self.assertTrue(wait_until(lambda: len(recorded()) >= len(handed), 30), f"recorded: {recorded()}")
        time.sleep(1.0)  # anything refused but started anyway has arrived by now
        self.assertEqual(sorted(recorded()), sorted(handed))
        self.assertEqual(len(host_windows()), 1, "a second window opened")
        self.assertEqual(host.ask("close"), "closed 1")

    def test_size_out_of_range_shows_nothing(self):
        host = self.start()
        self.assertEqual(host.ask("load 2|2147483647%x10|1|127.0.0.1:9/"), "done")
        self.assertEqual(host.ask("flag"), "opened 0")
        self.assertEqual(host_windows(), [])
        lines = self.diagnostic_lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(':> Method: LoadReachOutWindow :> Error Message: window size "2147483647%x10" is out of range',
                      lines[0])

    def test_no_display_leaves_one_diagnostic_line(self):
        host = self.start(display=False)
        self.assertEqual(host.ask("load 2|800x600|5|127.0.0.1:9/"), "done")
        self.assertEqual(host.ask("flag"), "opened 0")
        lines = self.diagnostic_lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(":> Method: LoadReachOutWindow :> Error Message: the window cannot be created", lines[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

#!/usr/bin/env python3
"""Runs a Windows test program under Wine with the real qwserver beside it.

    qwserver_driver.py QWSERVER -- WINE PROGRAM.exe [ARGS...]

qwserver is a Linux program, which a Windows program under Wine can start but
neither wait for nor signal. So this driver, on the Linux side, starts and
stops the servers the Windows program asks for and runs their admin commands,
over a loopback socket whose port it hands the program in QW_SERVER_DRIVER.
One request per connection: items separated by NUL, ended by the client's
shutdown; the answer is a first line, then bytes until the driver closes.

  start DATA DB PORT THREADS EXTRA...  -> "ok ID PORT WINDOWS-DATA-FOLDER"
  admin DATA DB ARGS...                -> "STATUS" and the output
  stop ID                              -> "STATUS"
  query DATA SQL                       -> "ok" and rows (fields split by US,
                                          rows ended by RS) of a read-only
                                          query on DATA/qwserver.db

DATA is a Windows path (mapped through the Wine prefix's drives) or empty for
a fresh folder of the driver's. Every server still running when the program
ends is stopped; the driver exits with the program's exit code.
"""
import os
import re
import shutil
import signal
import socket
import socketserver
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ADMIN_LIMIT = 120
START_LIMIT = 30
STOP_LIMIT = 20


def unix_path(windows):
    """A Windows path of the Wine prefix as the Linux path it stands for."""
    match = re.match(r"^([A-Za-z]):[\\/]?(.*)$", windows)
    if not match:
        return windows
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", match.group(1).lower() + ":"))
    rest = match.group(2).replace("\\", "/")
    return os.path.join(drive, rest) if rest else drive


def windows_path(unix):
    """A Linux path as Wine's Z: drive (the file system's root) shows it."""
    return "Z:" + os.path.abspath(unix).replace("/", "\\")


class Driver:
    def __init__(self, qwserver):
        self.qwserver = qwserver
        self.lock = threading.Lock()
        self.servers = {}
        self.folders = []
        self.next_id = 1

    def data_folder(self, given):
        if given:
            return unix_path(given)
        folder = tempfile.mkdtemp(prefix="qwserver-")
        with self.lock:
            self.folders.append(folder)
        return folder

    def start(self, data, db, port, threads, extra):
        folder = self.data_folder(data)
        argv = [self.qwserver, "--data", folder, "--listen", "127.0.0.1:" + port, "--threads", threads]
        if db:
            argv += ["--db", db]
        argv += extra
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        line = read_line(process.stdout, START_LIMIT)
        prefix = "listening on 127.0.0.1:"
        if not line.startswith(prefix):
            stop(process)
            return "error qwserver did not start: " + line + "\n"
        with self.lock:
            number = self.next_id
            self.next_id += 1
            self.servers[number] = process
        return "ok %d %s %s\n" % (number, line[len(prefix):], windows_path(folder))

    def admin(self, data, db, args):
        argv = [self.qwserver, "admin", "--data", unix_path(data)]
        if db:
            argv += ["--db", db]
        # A machine busy with a whole parallel test run may refuse a new process
        # for a moment (EAGAIN): tried again, a few times, before it counts.
        for attempt in range(4):
            try:
                run = subprocess.run(argv + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=ADMIN_LIMIT)
                return "%d\n" % run.returncode, run.stdout
            except subprocess.TimeoutExpired as timeout:
                return "-1000\n", timeout.stdout or b""
            except OSError as error:
                if attempt == 3:
                    return "-1001\n", ("the driver could not run qwserver admin: %s\n" % error).encode()
                time.sleep(0.5)

    def stop(self, number):
        with self.lock:
            process = self.servers.pop(number, None)
        return "%d\n" % (stop(process) if process else 0)

    @staticmethod
    def query(data, sql):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(unix_path(data), "qwserver.db"), uri=True,
                             timeout=10)
        try:
            rows = db.execute(sql).fetchall()
        finally:
            db.close()
        body = "".join("\x1f".join("" if v is None else str(v) for v in row) + "\x1e" for row in rows)
        return body.encode()

    def stop_all(self):
        with self.lock:
            servers, self.servers = list(self.servers.values()), {}
            folders, self.folders = self.folders, []
        for process in servers:
            stop(process)
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)


def read_line(stream, limit):
    """The first line of a child's output within `limit` seconds, "" if none."""
    result = []
    reader = threading.Thread(target=lambda: result.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(limit)
    return result[0].decode(errors="replace").rstrip("\r\n") if result else ""


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        code = process.wait(STOP_LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait()
    process.stdout.close()
    return code  # the exit code, or -signal as the tests' ChildProcess reports it


def make_handler(driver):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            data = b""
            while True:
                chunk = self.request.recv(65536)
                if not chunk:
                    break
                data += chunk
            items = data.decode().split("\0")
            op, args = items[0], items[1:]
            try:
                if op == "start":
                    answer, body = driver.start(args[0], args[1], args[2], args[3], args[4:]), b""
                elif op == "admin":
                    answer, body = driver.admin(args[0], args[1], args[2:])
                elif op == "stop":
                    answer, body = driver.stop(int(args[0])), b""
                elif op == "query":
                    answer, body = "ok\n", driver.query(args[0], args[1])
                else:
                    answer, body = "error unknown request " + op + "\n", b""
            except Exception as error:  # the program's request failed; the driver goes on
                answer, body = "error %s\n" % str(error).replace("\n", " "), b""
                print("qwserver_driver: %s request: %s" % (op, answer.strip()), file=sys.stderr, flush=True)
            self.request.sendall(answer.encode() + body)

    return Handler


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit("usage: qwserver_driver.py QWSERVER -- PROGRAM [ARGS...]")
    driver = Driver(sys.argv[1])
    listener = Server(("127.0.0.1", 0), make_handler(driver))
    threading.Thread(target=listener.serve_forever, daemon=True).start()
    environment = dict(os.environ, QW_SERVER_DRIVER=str(listener.server_address[1]))
    try:
        code = subprocess.call(sys.argv[3:], env=environment)
    finally:
        listener.shutdown()
        driver.stop_all()
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()

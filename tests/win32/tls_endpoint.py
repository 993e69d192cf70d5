#!/usr/bin/env python3
"""Two https endpoints on 127.0.0.1 for the Windows tests, run on the build
machine beside Wine: a certificate authority made here, one server whose
certificate names localhost and 127.0.0.1, and one whose certificate names
another host. Each answers every GET and POST with 200 "secure".

usage: tls_endpoint.py start DIR | stop DIR
start makes DIR/ca.pem, starts the servers in the background and writes
DIR/port-good, DIR/port-wrong-name and DIR/pid; stop ends them.
"""
import http.server
import os
import signal
import ssl
import subprocess
import sys
import threading
import time


def openssl(*args, folder):
    subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)


def make_certificates(folder):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quenwick Test CA",
            "-keyout", "ca.key", "-out", "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", folder=folder)
    for name, alt in (("good", "DNS:localhost,IP:127.0.0.1"), ("wrong-name", "DNS:other.invalid")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={alt.split(',')[0][4:]}",
                "-keyout", f"{name}.key", "-out", f"{name}.csr", folder=folder)
        with open(os.path.join(folder, f"{name}.ext"), "w") as ext:
            ext.write(f"subjectAltName={alt}\nextendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem", folder=folder)


class Secure(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        body = b"secure"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


def serve(folder):
    servers = []
    for name in ("good", "wrong-name"):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Secure)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        with open(os.path.join(folder, f"port-{name}.tmp"), "w") as port:
            port.write(str(server.server_address[1]))
        os.replace(os.path.join(folder, f"port-{name}.tmp"), os.path.join(folder, f"port-{name}"))
    # Bounded: a run that never stops the endpoints does not leave them for ever.
    time.sleep(1800)


def main():
    command, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    if command == "serve":
        serve(folder)
        return 0
    if command == "stop":
        try:
            with open(os.path.join(folder, "pid")) as pid:
                os.kill(int(pid.read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        return 0
    os.makedirs(folder, exist_ok=True)
    for stale in ("port-good", "port-wrong-name"):
        if os.path.exists(os.path.join(folder, stale)):
            os.remove(os.path.join(folder, stale))
    make_certificates(folder)
    child = subprocess.Popen([sys.executable, __file__, "serve", folder], start_new_session=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, "pid"), "w") as pid:
        pid.write(str(child.pid))
    for _ in range(600):
        if all(os.path.exists(os.path.join(folder, f"port-{n}")) for n in ("good", "wrong-name")):
            return 0
        time.sleep(0.05)
    child.kill()
    print("tls_endpoint: the servers did not start")
    return 1


if __name__ == "__main__":
    sys.exit(main())

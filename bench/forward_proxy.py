#!/usr/bin/env python3
"""A plain-http forwarding proxy for bench/soak.sh: it fetches whatever it is
asked for (so only the client's own checks keep an address from being
fetched), writes one line "HOST:PORT TARGET" per request to LOG, and prints
"listening on 127.0.0.1:PORT" once it serves. *.localhost names go to the
loopback address, as the sandbox's hosts do. Usage: forward_proxy.py LOG"""
import http.client
import http.server
import socket
import sys
import threading
import urllib.parse

log_path = sys.argv[1]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        host, port = target.hostname or "", target.port or 80
        with log_lock, open(log_path, "a") as log:
            log.write(f"{host}:{port} {self.path}\n")
        address = "127.0.0.1" if host == "localhost" or host.endswith(".localhost") else host
        path = target.path + ("?" + target.query if target.query else "")
        try:
            upstream = http.client.HTTPConnection(address, port, timeout=300)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-connection", "connection")}
            upstream.request("GET", path or "/", headers=headers)
            answer = upstream.getresponse()
            body = answer.read()
            status, reason, their_headers = answer.status, answer.reason, answer.getheaders()
            upstream.close()
        except (OSError, http.client.HTTPException):
            # Reset or cut short upstream: the client sees the connection go.
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        self.send_response(status, reason)
        for name, value in their_headers:
            if name.lower() not in ("content-length", "connection", "transfer-encoding"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(f"listening on 127.0.0.1:{server.server_address[1]}", flush=True)
server.serve_forever()

#!/usr/bin/env python3
"""A small RTSP server for the tests and benchmarks: ffmpeg publishes to it
(ANNOUNCE and RECORD, RTP interleaved over TCP: `ffmpeg ... -f rtsp
-rtsp_transport tcp rtsp://127.0.0.1:PORT/PATH`) and cameras' clients play
from it (DESCRIBE, SETUP over TCP interleaved or UDP, PLAY), as an IP
camera serves them. Every RTP and RTCP packet the publisher sends goes on
to each client that plays the same path, unchanged.

    rtsp_relay.py PORT [--auth USER:PASSWORD] [--refuse-tcp]

--auth: DESCRIBE without those Basic credentials is answered 401 with a
challenge (a wrong password gets 401 again). --refuse-tcp: SETUP over TCP is
answered 461 Unsupported Transport, as a UDP-only camera does. A DESCRIBE
of a path nobody publishes (after waiting a second for a publisher) is
answered 404. Prints "ready" on standard output once it listens, and
"publishing PATH" when a publisher starts recording. Local
addresses only: it binds 127.0.0.1.
"""
import base64
import socket
import sys
import threading
import time

lock = threading.Lock()
streams = {}  # path -> {"sdp": str, "clients": [Client]}


def path_of(url):
    rest = url.split("://", 1)[-1]
    slash = rest.find("/")
    path = rest[slash:] if slash >= 0 else "/"
    return path.split("?", 1)[0].rstrip("/") or "/"


class Client:
    """A player: where its packets go, by the publisher's channel."""

    def __init__(self, conn):
        self.conn = conn
        self.send_lock = threading.Lock()
        self.tcp = {}  # publisher channel -> client channel
        self.udp = {}  # publisher channel -> (socket, address)
        self.playing = False
        self.alive = True

    def forward(self, channel, data):
        if not self.playing or not self.alive:
            return
        try:
            if channel in self.tcp:
                frame = b"$" + bytes([self.tcp[channel]]) + len(data).to_bytes(2, "big") + data
                with self.send_lock:
                    self.conn.sendall(frame)
            elif channel in self.udp:
                sock, addr = self.udp[channel]
                sock.sendto(data, addr)
        except OSError:
            self.alive = False


def read_request(f):
    """One request (method, url, headers, body), skipping interleaved frames;
    None at the end of the connection."""
    while True:
        first = f.read(1)
        if not first:
            return None
        if first == b"$":
            head = f.read(3)
            if len(head) < 3:
                return None
            f.read(int.from_bytes(head[1:3], "big"))
            continue
        if first in b"\r\n":
            continue
        line = first + f.readline()
        break
    parts = line.decode("latin-1").strip().split()
    headers = {}
    while True:
        h = f.readline()
        if not h or h in (b"\r\n", b"\n"):
            break
        name, _, value = h.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    body = f.read(int(headers.get("content-length", "0"))) if "content-length" in headers else b""
    return (parts[0] if parts else "", parts[1] if len(parts) > 1 else "", headers, body)


def reply(conn, cseq, status="200 OK", headers=(), body=b""):
    text = "RTSP/1.0 %s\r\nCSeq: %s\r\nServer: pelmora-test-relay\r\n" % (status, cseq)
    for name, value in headers:
        text += "%s: %s\r\n" % (name, value)
    if body:
        text += "Content-Length: %d\r\n" % len(body)
    conn.sendall(text.encode("latin-1") + b"\r\n" + body)


def serve(conn, options):
    f = conn.makefile("rb")
    client = Client(conn)
    publishing = None
    channels = {}  # publisher: control -> its channel pair
    try:
        while True:
            req = read_request(f)
            if req is None:
                return
            method, url, headers, body = req
            cseq = headers.get("cseq", "0")
            path = path_of(url)
            if method == "OPTIONS" or method == "GET_PARAMETER" or method == "SET_PARAMETER":
                reply(conn, cseq, headers=[("Public", "OPTIONS, DESCRIBE, ANNOUNCE, SETUP, PLAY, RECORD, TEARDOWN")])
            elif method == "ANNOUNCE":
                publishing = path
                with lock:
                    streams[path] = {"sdp": body.decode("latin-1"), "clients": []}
                reply(conn, cseq)
            elif method == "DESCRIBE":
                if options.get("auth"):
                    expected = "Basic " + base64.b64encode(options["auth"].encode()).decode()
                    if headers.get("authorization", "") != expected:
                        reply(conn, cseq, "401 Unauthorized", [("WWW-Authenticate", 'Basic realm="pelmora-test"')])
                        continue
                deadline = time.time() + 1.0
                sdp = None
                while sdp is None and time.time() < deadline:
                    with lock:
                        sdp = streams.get(path, {}).get("sdp")
                    if sdp is None:
                        time.sleep(0.05)
                if sdp is None:
                    reply(conn, cseq, "404 Not Found")
                    continue
                base = url.split("?", 1)[0].rstrip("/") + "/"
                reply(conn, cseq, headers=[("Content-Base", base), ("Content-Type", "application/sdp")],
                      body=sdp.encode("latin-1"))
            elif method == "SETUP":
                transport = headers.get("transport", "")
                control = url.rstrip("/").rsplit("/", 1)[-1]
                if publishing is not None:
                    low = transport.split("interleaved=", 1)[1].split(";")[0] if "interleaved=" in transport else "0-1"
                    first = int(low.split("-")[0])
                    channels[control] = first
                    reply(conn, cseq, headers=[("Transport", transport), ("Session", "1")])
                    continue
                stream_path = path_of(url.rstrip("/").rsplit("/", 1)[0])
                # Publisher channels by control: ffmpeg's streamid=N uses 2N, 2N+1.
                try:
                    index = int(control.split("=")[-1])
                except ValueError:
                    index = 0
                data_channel = 2 * index
                if "TCP" in transport.upper() and "interleaved" in transport:
                    if options.get("refuse_tcp"):
                        reply(conn, cseq, "461 Unsupported Transport")
                        continue
                    low = transport.split("interleaved=", 1)[1].split(";")[0]
                    first = int(low.split("-")[0])
                    client.tcp[data_channel] = first
                    client.tcp[data_channel + 1] = first + 1
                    reply(conn, cseq, headers=[("Transport", "RTP/AVP/TCP;unicast;interleaved=%d-%d" % (first, first + 1)),
                                               ("Session", "2")])
                elif "client_port=" in transport:
                    ports = transport.split("client_port=", 1)[1].split(";")[0].split("-")
                    rtp_port = int(ports[0])
                    rtcp_port = int(ports[1]) if len(ports) > 1 else rtp_port + 1
                    peer = conn.getpeername()[0]
                    rtp_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    rtp_sock.bind(("127.0.0.1", 0))
                    rtcp_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    rtcp_sock.bind(("127.0.0.1", 0))
                    client.udp[data_channel] = (rtp_sock, (peer, rtp_port))
                    client.udp[data_channel + 1] = (rtcp_sock, (peer, rtcp_port))
                    reply(conn, cseq, headers=[
                        ("Transport", "RTP/AVP/UDP;unicast;client_port=%d-%d;server_port=%d-%d" %
                         (rtp_port, rtcp_port, rtp_sock.getsockname()[1], rtcp_sock.getsockname()[1])),
                        ("Session", "2")])
                else:
                    reply(conn, cseq, "461 Unsupported Transport")
                    continue
                with lock:
                    entry = streams.get(stream_path)
                    if entry is not None and client not in entry["clients"]:
                        entry["clients"].append(client)
            elif method == "PLAY":
                client.playing = True
                reply(conn, cseq, headers=[("Session", "2"), ("Range", "npt=0.000-")])
            elif method == "RECORD":
                reply(conn, cseq, headers=[("Session", "1")])
                print("publishing " + publishing, flush=True)
                relay(f, publishing)
                return
            elif method == "TEARDOWN":
                reply(conn, cseq)
                return
            else:
                reply(conn, cseq, "405 Method Not Allowed")
    except (OSError, ValueError):
        pass
    finally:
        client.alive = False
        conn.close()
        if publishing is not None:
            with lock:
                entry = streams.pop(publishing, None)
            for c in (entry or {}).get("clients", []):
                try:
                    c.conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def relay(f, path):
    """The publisher's packets to every client of its path, until it ends."""
    while True:
        first = f.read(1)
        if not first:
            return
        if first != b"$":
            # A request inside the recording (a keep-alive): read it off.
            f.readline()
            continue
        head = f.read(3)
        if len(head) < 3:
            return
        data = f.read(int.from_bytes(head[1:3], "big"))
        with lock:
            clients = list(streams.get(path, {}).get("clients", []))
        for c in clients:
            c.forward(head[0], data)


def main():
    port = int(sys.argv[1])
    options = {}
    args = sys.argv[2:]
    if "--auth" in args:
        options["auth"] = args[args.index("--auth") + 1]
    options["refuse_tcp"] = "--refuse-tcp" in args
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(16)
    print("ready", flush=True)
    while True:
        conn, _ = server.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn, options), daemon=True).start()


if __name__ == "__main__":
    main()

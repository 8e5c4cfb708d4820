#!/usr/bin/python3
"""A loopback HTTPS server for tests: HTTP/2 (Debian's python3-h2) and
HTTP/1.1 over TLS, with a certificate authority made for this run.

Each request is answered as the test scripted it, or as an upstream HTTP/1.1
server answers it (an in-process stand-in of the test), with the ways real
servers and networks fail on the way: a stream reset with a given code after
some of the body, a GOAWAY that leaves the connection open (naming no
stream at all, if told), a close at a frame or chunk boundary, a stall, a
body that never ends, an HTTP/1.1 status line that names another protocol. It records every
request: its head, the body bytes it received and whether the body ended as
its protocol marks an end.

Started with a folder for the certificates; prints one JSON line on standard
output ({"port", "control", "ca"}) once it listens, then takes JSON lines on
the control port (one answer line each). Ends when standard input closes.
"""

import argparse
import asyncio
import base64
import http.client
import json
import os
import ssl
import subprocess
import sys

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings
from hyperframe.frame import GoAwayFrame

PATTERN = bytes(range(256)) * 512  # 128 KiB; slices of up to 64 KiB at any offset mod 64 KiB
KEPT_BODY_LIMIT = 16 << 20
MAX_STREAM_ID = 2**31 - 1
HOP_BY_HOP = {b"connection", b"keep-alive", b"transfer-encoding", b"te", b"upgrade", b"proxy-connection",
              b"content-length", b"host", b"expect"}


def make_certificates(folder):
    """A CA and a server certificate for 127.0.0.1 and localhost, signed by it (the ones made
    before in the folder, when there are)."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    if os.path.exists(cert):
        return ca, cert, key
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Loopback test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert + ".new",
        "-days", "2", "-extfile", extensions)
    os.replace(cert + ".new", cert)
    return ca, cert, key


class Server:
    def __init__(self, args):
        self.args = args
        self.upstream = args.upstream
        self.scripts = []
        self.requests = []
        self.connections = []
        self.held = []  # exchanges whose request body is held until "release"
        self.goaway_on_connect = False

    # --- Scripting
    def take_script(self, method, path):
        for i, entry in enumerate(self.scripts):
            if entry.get("method", "*") not in ("*", method):
                continue
            wanted = entry["path"]
            if path == wanted or (entry.get("prefix") and path.startswith(wanted)):
                if not entry.get("repeat"):
                    del self.scripts[i]
                return entry["reply"]
        return {"forward": True} if self.upstream else {"status": 404, "body_text": '{"detail":"not scripted"}'}

    def new_exchange(self, conn, stream, method, target, headers):
        record = {"id": len(self.requests) + 1, "connection": conn.record["id"], "protocol": conn.alpn,
                  "stream": stream, "method": method, "target": target,
                  "headers": [[k, v] for k, v in headers], "body_bytes": 0, "body_kept": True,
                  "ended": False, "reset": None, "cut": False, "ignored": False, "forwarded": False,
                  "status": None, "sent": 0, "done": False, "outcome": None}
        self.requests.append(record)
        path = target.split("?", 1)[0]
        return Exchange(record, self.take_script(method, path))

    def release(self):
        held, self.held = self.held, []
        for ex in held:
            ex.pace = None
            ex.resume_reading()

    # --- Control channel
    def control(self, command):
        op = command.get("op")
        if op == "script":
            self.scripts.append(command)
            return {"ok": True}
        if op == "requests":
            with_bodies = command.get("bodies", False)
            listed = []
            for r in self.requests:
                item = {k: v for k, v in r.items() if not k.startswith("_")}
                if with_bodies:
                    item["body"] = base64.b64encode(bytes(r.get("_body", b""))).decode()
                listed.append(item)
            return {"requests": listed}
        if op == "connections":
            return {"connections": self.connections}
        if op == "goaway_on_connect":
            # Every new HTTP/2 connection says goodbye at once, naming no stream, and stays open.
            self.goaway_on_connect = bool(command.get("on", True))
            return {"ok": True}
        if op == "clear":
            self.requests.clear()
            return {"ok": True}
        if op == "release":
            self.release()
            return {"ok": True}
        return {"error": "unknown op %r" % op}


class Exchange:
    """One request and the reply it gets."""

    def __init__(self, record, plan):
        self.record = record
        self.plan = plan
        self.body = bytearray()
        self.closed = False  # the client reset the stream or the connection went
        self.wake = asyncio.Event()  # window opened, writing resumed, stream closed
        read = plan.get("read")  # {"bytes": N, "interval_ms": M}; bytes 0 holds until "release"
        self.pace = dict(read) if read else None
        self.expects_continue = False
        self.resume_reading = lambda: None

    def add_body(self, data):
        self.record["body_bytes"] += len(data)
        if not self.record["body_kept"]:
            return
        if len(self.body) + len(data) <= KEPT_BODY_LIMIT:
            self.body += data
            self.record["_body"] = self.body
        else:
            self.record["body_kept"] = False

    def close(self, outcome=None):
        self.closed = True
        if outcome and not self.record["done"]:
            self.record["outcome"] = outcome
        self.wake.set()


def parse_point(value, total):
    if value is None:
        return None
    if value == "half":
        return total // 2 if total is not None else 0
    if value in ("before", "end"):
        return value
    return int(value)


async def reply_content(server, ex):
    """The status, headers and body (bytes, or None with a length for generated bytes) of the reply."""
    plan = ex.plan
    status, headers, body, total = plan.get("status", 200), [], None, 0
    if plan.get("forward"):
        ex.record["forwarded"] = True
        status, headers, body = await asyncio.get_running_loop().run_in_executor(None, forward, server, ex)
        status = plan.get("status", status)
    elif "body_b64" in plan:
        body = base64.b64decode(plan["body_b64"])
    elif "body_text" in plan:
        body = plan["body_text"].encode()
    elif "body_file" in plan:
        with open(plan["body_file"], "rb") as f:
            body = f.read()
    elif plan.get("endless"):
        total = None
    else:
        total = int(plan.get("body_size", 0))
    if body is not None:
        total = len(body)
    headers += [(k.encode().lower(), v.encode()) for k, v in plan.get("headers", [])]
    return status, headers, body, total


def forward(server, ex):
    host, port = server.upstream.split("//", 1)[-1].rsplit(":", 1)
    headers = {}
    for k, v in ex.record["headers"]:
        if k.lower().encode() not in HOP_BY_HOP:
            headers[k] = v
    if not ex.record["body_kept"]:
        return 413, [(b"content-type", b"application/json")], b'{"detail":"too large to forward"}'
    try:
        upstream = http.client.HTTPConnection(host, int(port), timeout=60)
        upstream.request(ex.record["method"], ex.record["target"], body=bytes(ex.body), headers=headers)
        answer = upstream.getresponse()
        body = answer.read()
        kept = [(k.lower().encode(), v.encode()) for k, v in answer.getheaders()
                if k.lower().encode() not in HOP_BY_HOP]
        upstream.close()
        return answer.status, kept, body
    except (OSError, http.client.HTTPException) as error:
        return 502, [(b"content-type", b"text/plain")], str(error).encode()


def body_slice(body, offset, n):
    if body is not None:
        return bytes(body[offset:offset + n])
    start = offset % 65536
    return PATTERN[start:start + min(n, 65536)]


def take_action(sink, ex, action):
    """Ends the reply as scripted: a stream reset, a close, or a stall (nothing more)."""
    ex.record["outcome"] = {"reset": "reset", "close": "closed", "stall": "stalled"}[action]
    if action == "reset":
        sink.reset(int(ex.plan.get("code", 0)))
    elif action == "close":
        sink.close()
    ex.record["done"] = True


async def run_reply(server, ex, sink):
    """Sends the scripted reply through `sink` (one protocol's framing), misbehaving where told."""
    plan = ex.plan
    goaway = plan.get("goaway")
    action = plan.get("action")
    # What comes before any answer comes before a forwarded request reaches the upstream server.
    if action and plan.get("after") == "before":
        # Refused before any answer (a reset stream, or a close), the request unprocessed.
        take_action(sink, ex, action)
        return
    if goaway and goaway.get("at") == "before":
        sink.goaway(goaway)
        if sink.refused():
            # The GOAWAY left this stream out: it is never answered.
            ex.record["ignored"] = True
            ex.record["done"] = True
            return
    status, headers, body, total = await reply_content(server, ex)
    if ex.closed:
        return
    length = plan.get("length", "actual")
    declared = total if length == "actual" else (None if length == "none" else int(length))
    goaway_at = parse_point(goaway.get("at"), total) if goaway else None
    if goaway_at == "before":
        goaway_at = None  # sent above
        goaway_sent = True
    else:
        goaway_sent = False
    action_at = parse_point(plan.get("after", "half"), total) if action else None
    ex.record["status"] = status
    sink.head(status, headers, declared,
              body_ends_at_once=(total == 0 and action is None and goaway_at is None and not goaway_sent))
    offset = 0
    while True:
        if goaway_at == offset:
            sink.goaway(goaway)
            goaway_at = None
        if action_at == offset:
            take_action(sink, ex, action)
            return
        if offset == total:
            sink.end()
            if goaway_at == "end":
                sink.goaway(goaway)
            ex.record["outcome"] = "whole"
            ex.record["done"] = True
            return
        stops = [p for p in (goaway_at, action_at, total) if isinstance(p, int) and p > offset]
        limit = min(stops) - offset if stops else 1 << 62
        sent = await sink.send(lambda start, n: body_slice(body, offset + start, n), limit)
        if sent is None:
            ex.close("abandoned")
            return
        offset += sent
        ex.record["sent"] = offset


class Connection(asyncio.Protocol):
    """One TLS connection; speaks what ALPN chose."""

    def __init__(self, server):
        self.server = server
        self.transport = None
        self.writable = asyncio.Event()
        self.writable.set()
        self.exchanges = {}
        self.tasks = set()

    def connection_made(self, transport):
        self.transport = transport
        ssl_object = transport.get_extra_info("ssl_object")
        self.alpn = (ssl_object.selected_alpn_protocol() if ssl_object else None) or "http/1.1"
        self.record = {"id": len(self.server.connections) + 1, "alpn": self.alpn, "goaway": False, "open": True}
        self.server.connections.append(self.record)
        self.handler = Http2(self) if self.alpn == "h2" else Http1(self)
        self.handler.start()

    def data_received(self, data):
        self.handler.data_received(data)

    def connection_lost(self, exc):
        self.record["open"] = False
        for ex in self.exchanges.values():
            if not ex.record["ended"] and not ex.record["ignored"]:
                ex.record["cut"] = True
            ex.close("abandoned")
        self.writable.set()

    def pause_writing(self):
        self.writable.clear()

    def resume_writing(self):
        self.writable.set()
        for ex in self.exchanges.values():
            ex.wake.set()

    def spawn(self, coroutine):
        task = asyncio.get_running_loop().create_task(coroutine)
        self.tasks.add(task)
        task.add_done_callback(self.tasks.discard)
        return task


class Http2:
    def __init__(self, connection):
        self.c = connection
        self.conn = h2.connection.H2Connection(
            h2.config.H2Configuration(client_side=False, header_encoding=None))
        self.goaway_stream = None  # streams after this one are never answered
        self.unacked = {}

    def start(self):
        self.conn.initiate_connection()
        window = self.c.server.args.window
        if window:
            self.conn.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: window})
        self.conn.increment_flow_control_window(2**30)
        self.flush()
        if self.c.server.goaway_on_connect:
            self.c.transport.write(GoAwayFrame(stream_id=0, last_stream_id=0, error_code=0).serialize())
            self.goaway_stream = 0
            self.c.record["goaway"] = True

    def flush(self):
        data = self.conn.data_to_send()
        if data and not self.c.transport.is_closing():
            self.c.transport.write(data)

    def data_received(self, data):
        try:
            events = self.conn.receive_data(data)
        except h2.exceptions.ProtocolError:
            self.flush()
            self.c.transport.close()
            return
        for event in events:
            self.handle(event)
        self.flush()

    def handle(self, event):
        exchanges = self.c.exchanges
        if isinstance(event, h2.events.RequestReceived):
            pseudo = {k: v for k, v in event.headers if k.startswith(b":")}
            plain = [(k.decode(), v.decode("latin-1")) for k, v in event.headers if not k.startswith(b":")]
            ex = self.c.server.new_exchange(self.c, event.stream_id, pseudo.get(b":method", b"").decode(),
                                            pseudo.get(b":path", b"").decode(), plain)
            exchanges[event.stream_id] = ex
            if self.goaway_stream is not None and event.stream_id > self.goaway_stream:
                ex.record["ignored"] = True
            ex.resume_reading = lambda sid=event.stream_id: self.ack(sid)
            if event.stream_ended:
                self.request_ended(ex)
        elif isinstance(event, h2.events.DataReceived):
            ex = exchanges.get(event.stream_id)
            if ex is None:
                return
            ex.add_body(event.data)
            self.unacked[event.stream_id] = self.unacked.get(event.stream_id, 0) + event.flow_controlled_length
            self.ack(event.stream_id)
            if event.stream_ended:
                self.request_ended(ex)
        elif isinstance(event, h2.events.StreamEnded):
            ex = exchanges.get(event.stream_id)
            if ex is not None and not ex.record["ended"]:
                self.request_ended(ex)
        elif isinstance(event, h2.events.StreamReset):
            ex = exchanges.get(event.stream_id)
            if ex is not None:
                ex.record["reset"] = event.error_code
                ex.close("abandoned")
        elif isinstance(event, (h2.events.WindowUpdated, h2.events.RemoteSettingsChanged)):
            for ex in exchanges.values():
                ex.wake.set()

    def ack(self, stream_id):
        """Hands the peer back the window of what it sent, at the request's reading pace."""
        ex = self.c.exchanges[stream_id]
        pending = self.unacked.get(stream_id, 0)
        if not pending or ex.closed:
            return
        if ex.pace is None:
            amount = pending
        elif ex.pace["bytes"] == 0:
            if ex not in self.c.server.held:
                self.c.server.held.append(ex)
            return
        else:
            if ex.pace.get("_waiting"):
                return
            amount = min(pending, ex.pace["bytes"])
            ex.pace["_waiting"] = True

            def later():
                ex.pace["_waiting"] = False
                self.ack(stream_id)
                self.flush()
            asyncio.get_running_loop().call_later(ex.pace.get("interval_ms", 10) / 1000, later)
        self.unacked[stream_id] = pending - amount
        try:
            self.conn.acknowledge_received_data(amount, stream_id)
        except h2.exceptions.StreamClosedError:
            pass
        self.flush()

    def request_ended(self, ex):
        ex.record["ended"] = True
        if not ex.record["ignored"]:
            self.c.spawn(run_reply(self.c.server, ex, Http2Sink(self, ex)))


class Http2Sink:
    def __init__(self, handler, ex):
        self.h, self.ex, self.sid = handler, ex, ex.record["stream"]

    def head(self, status, headers, declared, body_ends_at_once):
        fields = [(b":status", str(status).encode())] + headers
        if declared is not None:
            fields.append((b"content-length", str(declared).encode()))
        self.h.conn.send_headers(self.sid, fields, end_stream=body_ends_at_once)
        self.h.flush()

    async def send(self, piece, limit):
        conn, c, ex = self.h.conn, self.h.c, self.ex
        while True:
            if ex.closed or c.transport.is_closing():
                return None
            try:
                window = conn.local_flow_control_window(self.sid)
            except h2.exceptions.StreamClosedError:
                return None
            if window > 0 and c.writable.is_set():
                break
            ex.wake.clear()
            await ex.wake.wait()
        frame = min(int(ex.plan.get("frame", 16384)), conn.max_outbound_frame_size)
        budget = min(window, limit, 256 << 10)
        sent = 0
        while sent < budget:
            data = piece(sent, min(frame, budget - sent))
            conn.send_data(self.sid, data)
            sent += len(data)
        self.h.flush()
        await asyncio.sleep(0)
        return sent

    def end(self):
        if not self.ex.closed:
            self.h.conn.end_stream(self.sid)
            self.h.flush()

    def reset(self, code):
        self.h.conn.reset_stream(self.sid, code)
        self.h.flush()

    def close(self):
        self.h.flush()
        self.h.c.transport.close()

    def goaway(self, goaway):
        last = goaway.get("last_stream", "this")
        last_id = {"this": self.sid, "max": MAX_STREAM_ID, "previous": max(self.sid - 2, 0), "none": 0}[last]
        self.h.flush()
        # Written past the state machine, which takes no frame after its own GOAWAY: this
        # connection stays open and keeps serving the streams the GOAWAY lets finish.
        self.h.c.transport.write(GoAwayFrame(stream_id=0, last_stream_id=last_id,
                                             error_code=int(goaway.get("code", 0))).serialize())
        # Streams past the last one it names are never answered, as by a server on its way down;
        # the ones up to it are served, as the GOAWAY promised.
        self.h.goaway_stream = last_id if self.h.goaway_stream is None else min(self.h.goaway_stream, last_id)
        self.h.c.record["goaway"] = True

    def refused(self):
        return self.h.goaway_stream is not None and self.sid > self.h.goaway_stream


class Http1:
    def __init__(self, connection):
        self.c = connection
        self.buffer = bytearray()
        self.ex = None  # the request whose body is coming in
        self.remaining = 0  # its body bytes still to come; None: chunked
        self.chunk_left = 0
        self.busy = False  # a reply is under way; later requests wait in the buffer
        self.paused = False

    def start(self):
        pass

    def data_received(self, data):
        ex = self.ex
        if ex is not None and self.remaining and ex.pace is None and not self.buffer:
            # The bulk of an upload: taken as it comes, without a copy through the buffer.
            n = min(self.remaining, len(data))
            ex.add_body(data if n == len(data) else data[:n])
            self.remaining -= n
            data = data[n:]
        self.buffer += data
        self.parse()

    def parse(self):
        while not self.busy:
            if self.ex is None:
                end = self.buffer.find(b"\r\n\r\n")
                if end < 0:
                    return
                head = bytes(self.buffer[:end]).decode("latin-1").split("\r\n")
                del self.buffer[:end + 4]
                method, target, _ = (head[0].split(" ", 2) + ["", ""])[:3]
                headers = [tuple(part.strip() for part in line.split(":", 1)) for line in head[1:] if ":" in line]
                self.ex = self.c.server.new_exchange(self.c, 0, method, target, headers)
                self.c.exchanges[self.ex.record["id"]] = self.ex
                self.ex.resume_reading = self.resume
                lowered = {k.lower(): v for k, v in headers}
                if lowered.get("transfer-encoding", "").lower() == "chunked":
                    self.remaining = None
                else:
                    self.remaining = int(lowered.get("content-length", "0") or 0)
                self.ex.expects_continue = lowered.get("expect", "").lower() == "100-continue"
                if self.ex.expects_continue and not self.holding():
                    self.ex.expects_continue = False
                    self.c.transport.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            if not self.read_body():
                return

    def holding(self):
        return self.ex.pace is not None and self.ex.pace["bytes"] == 0

    def read_body(self):
        """Takes what the pace allows of the body in the buffer; true once the whole request is in."""
        ex = self.ex
        while True:
            if self.remaining is None:
                if not self.take_chunked():
                    return False
                break
            allowed = self.allowance() if self.remaining else 0
            n = min(self.remaining, len(self.buffer), allowed)
            if n:
                ex.add_body(self.buffer[:n])
                del self.buffer[:n]
                self.remaining -= n
                self.spend(n)
            if self.remaining == 0:
                break
            return False
        ex.record["ended"] = True
        self.ex = None
        self.busy = True
        self.c.spawn(self.answer(ex))
        return True

    def take_chunked(self):
        while True:
            if self.chunk_left == 0:
                line_end = self.buffer.find(b"\r\n")
                if line_end < 0:
                    return False
                size = int(bytes(self.buffer[:line_end]).split(b";")[0] or b"0", 16)
                if size == 0:
                    if self.buffer.find(b"\r\n\r\n", line_end) != line_end:
                        return False
                    del self.buffer[:line_end + 4]
                    return True
                if len(self.buffer) < line_end + 2 + size + 2:
                    return False
                self.ex.add_body(self.buffer[line_end + 2:line_end + 2 + size])
                del self.buffer[:line_end + 2 + size + 2]

    def allowance(self):
        pace = self.ex.pace
        if pace is None:
            return 1 << 62
        if pace["bytes"] == 0:
            if self.ex not in self.c.server.held:
                self.c.server.held.append(self.ex)
            self.pause()
            return 0
        return max(pace["bytes"] - pace.get("_spent", 0), 0)

    def spend(self, n):
        pace = self.ex.pace
        if pace is None or pace["bytes"] == 0:
            return
        pace["_spent"] = pace.get("_spent", 0) + n
        if pace["_spent"] >= pace["bytes"] and not pace.get("_waiting"):
            pace["_waiting"] = True
            self.pause()

            def later():
                pace["_spent"] = 0
                pace["_waiting"] = False
                self.resume()
            asyncio.get_running_loop().call_later(pace.get("interval_ms", 10) / 1000, later)

    def pause(self):
        # While reading waits, a client that goes unseen: its FIN queues behind the body
        # bytes our closed window keeps out, until reading goes on.
        if not self.paused:
            self.paused = True
            self.c.transport.pause_reading()

    def resume(self):
        if self.c.transport.is_closing():
            return
        self.paused = False
        self.c.transport.resume_reading()
        if self.ex is not None and self.ex.expects_continue and not self.holding():
            self.ex.expects_continue = False
            self.c.transport.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        self.parse()

    async def answer(self, ex):
        sink = Http1Sink(self.c, ex)
        await run_reply(self.c.server, ex, sink)
        if sink.keep_alive and not self.c.transport.is_closing() and ex.record["outcome"] == "whole":
            self.busy = False
            self.parse()


class Http1Sink:
    def __init__(self, connection, ex):
        self.c, self.ex = connection, ex
        self.chunk = int(ex.plan.get("chunk", 0))
        self.keep_alive = True

    def head(self, status, headers, declared, body_ends_at_once):
        reason = http.client.responses.get(status, "Unknown")
        lines = ["%s %d %s" % (self.ex.plan.get("protocol_word", "HTTP/1.1"), status, reason)]
        lines += ["%s: %s" % (k.decode(), v.decode("latin-1")) for k, v in headers]
        if self.chunk:
            lines.append("Transfer-Encoding: chunked")
        elif declared is not None:
            lines.append("Content-Length: %d" % declared)
        else:
            lines.append("Connection: close")
            self.keep_alive = False
        self.c.transport.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    async def send(self, piece, limit):
        if self.ex.closed or self.c.transport.is_closing():
            return None
        if not self.c.writable.is_set():
            self.ex.wake.clear()
            await self.ex.wake.wait()
            return 0
        size = min(limit, self.chunk or (64 << 10))
        data = piece(0, size)
        if self.chunk:
            self.c.transport.write(b"%x\r\n" % len(data) + data + b"\r\n")
        else:
            self.c.transport.write(data)
        await asyncio.sleep(0)
        return len(data)

    def end(self):
        if self.chunk:
            self.c.transport.write(b"0\r\n\r\n")
        if not self.keep_alive:
            self.c.transport.close()

    def reset(self, code):
        self.close()

    def close(self):
        self.keep_alive = False
        self.c.transport.close()

    def goaway(self, goaway):
        pass

    def refused(self):
        return False


async def serve_control(server, reader, writer):
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            answer = server.control(json.loads(line))
        except (ValueError, KeyError, TypeError) as error:
            answer = {"error": str(error)}
        writer.write(json.dumps(answer).encode() + b"\n")
        await writer.drain()
    writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True, help="where the certificates are made")
    parser.add_argument("--alpn", default="h2,http/1.1", help="the protocols offered, in order")
    parser.add_argument("--upstream", help="http://127.0.0.1:PORT answering what is not scripted")
    parser.add_argument("--window", type=int, default=0, help="each stream's receive window (HTTP/2)")
    args = parser.parse_args()

    ca, cert, key = make_certificates(args.folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(args.alpn.split(","))

    server = Server(args)
    loop = asyncio.get_running_loop()
    listener = await loop.create_server(lambda: Connection(server), "127.0.0.1", 0, ssl=context)
    control = await asyncio.start_server(lambda r, w: serve_control(server, r, w), "127.0.0.1", 0)

    stopped = loop.create_future()

    def on_stdin():
        if not os.read(0, 4096) and not stopped.done():
            stopped.set_result(None)
    loop.add_reader(0, on_stdin)

    print(json.dumps({"port": listener.sockets[0].getsockname()[1],
                      "control": control.sockets[0].getsockname()[1], "ca": ca}), flush=True)
    await stopped
    listener.close()
    control.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    sys.exit(0)

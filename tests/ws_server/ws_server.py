#!/usr/bin/env python3
"""WebSocket test server on loopback (python3-websockets).

usage: ws_server.py PORT [CERT KEY [legacy]]

Paths: /echo echoes every message as it came (text stays text); /text sends one
text message then echoes; /ping pings, then sends b"after-ping"; /close closes with
code 1011; /paced echoes with a short pause after every eighth message; /headers answers with the request's header names as one text message;
/big sends one binary message of 64 MiB + 1 byte; /silent stops reading the socket
after the upgrade (the client's sends back up); /moved answers the upgrade with
301, /missing with 404. With "legacy" the TLS side speaks only TLS 1.2 with a CBC
suite (ECDHE-ECDSA-AES128-SHA).
"""
import asyncio
import http
import os
import ssl
import sys

import websockets


async def handler(ws, path=None):
    path = ws.path
    if path == "/text":
        await ws.send("hello")
        async for msg in ws:
            await ws.send(msg)
            await ws.send("late")
        return
    elif path == "/ping":
        await ws.ping()
        await ws.send(b"after-ping")
    elif path == "/close":
        await ws.close(code=1011, reason="going away")
        return
    elif path == "/headers":
        await ws.send(",".join(k.lower() for k in ws.request_headers.keys()))
    elif path == "/big":
        await ws.send(b"\0" * (64 * 1024 * 1024 + 1))
    elif path == "/paced":
        n = 0
        async for msg in ws:
            await ws.send(msg)
            n += 1
            if n % 8 == 0:
                await asyncio.sleep(0.0005)
        return
    elif path == "/silent":
        ws.transport.pause_reading()
        await asyncio.Future()
    async for msg in ws:
        await ws.send(msg)


def process_request(path, headers):
    if path == "/moved":
        return http.HTTPStatus.MOVED_PERMANENTLY, [("Location", "http://127.0.0.1/")], b""
    if path == "/missing":
        return http.HTTPStatus.NOT_FOUND, [], b"no such endpoint\n"
    return None


async def main():
    port = int(sys.argv[1])
    ctx = None
    if len(sys.argv) > 3:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
        if len(sys.argv) > 4 and sys.argv[4] == "legacy":
            ctx.maximum_version = ssl.TLSVersion.TLSv1_2
            ctx.set_ciphers("ECDHE-ECDSA-AES128-SHA")
    async with websockets.serve(handler, "127.0.0.1", port, ssl=ctx, process_request=process_request,
                                max_size=None, ping_interval=None) as server:
        # Port 0 lets the system choose; the chosen port goes to WS_PORT_FILE, written
        # whole before it appears, so no other process can take it in between.
        port_file = os.environ.get("WS_PORT_FILE")
        if port_file:
            with open(port_file + ".tmp", "w") as f:
                f.write(str(server.sockets[0].getsockname()[1]))
            os.rename(port_file + ".tmp", port_file)
        await asyncio.Future()


asyncio.run(main())

// The anchor of the WebRTC frame benchmark: two @roamhq/wrtc peers in this process on
// loopback, one sending `bytes` in 60001-byte messages (the fragments of 1 MiB frames) on
// an ordered, reliable channel. Prints {"ms": <transfer time>}.
//
//   node bench.js <bytes>
'use strict';
const { RTCPeerConnection } = require('@roamhq/wrtc');
const FRAGMENT = 60001;
const HIGH_WATER = 1 << 20;
const total = Number(process.argv[2] || 16 << 20);

const loopback = (c) => c && c.candidate && c.candidate.split(' ')[4] === '127.0.0.1';

async function main() {
  const a = new RTCPeerConnection({ iceServers: [] });
  const b = new RTCPeerConnection({ iceServers: [] });
  a.onicecandidate = (e) => { if (loopback(e.candidate)) b.addIceCandidate(e.candidate); };
  b.onicecandidate = (e) => { if (loopback(e.candidate)) a.addIceCandidate(e.candidate); };
  const ch = a.createDataChannel('bootstrap');
  ch.binaryType = 'arraybuffer';
  let received = 0;
  let done;
  const finished = new Promise((r) => { done = r; });
  b.ondatachannel = (e) => {
    e.channel.binaryType = 'arraybuffer';
    e.channel.onmessage = (m) => {
      received += m.data.byteLength;
      if (received >= total) done();
    };
  };
  const opened = new Promise((r) => { ch.onopen = r; });
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  await opened;
  const msg = Buffer.alloc(FRAGMENT, 7);
  const start = process.hrtime.bigint();
  for (let sent = 0; sent < total; sent += FRAGMENT) {
    // The low-threshold event stalls transfers; the amount is polled.
    while (ch.bufferedAmount > HIGH_WATER) await new Promise((r) => setImmediate(r));
    ch.send(msg);
  }
  await finished;
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  process.stdout.write(JSON.stringify({ ms }) + '\n');
  a.close();
  b.close();
  process.exit(0);
}
main().catch((e) => { console.error(e); process.exit(1); });

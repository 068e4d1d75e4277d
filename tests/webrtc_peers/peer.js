// A WebRTC peer of another stack (@roamhq/wrtc or werift), driven by the transport tests
// over JSON lines on stdio: one command per input line, one event per output line.
//
//   node peer.js wrtc|werift
//
// Commands: {"op":"start","ice":[...],"relay":bool}   a peer connection
//           {"op":"offer","channels":[{"label","ordered","maxRetransmits"}]}
//           {"op":"remote","type","sdp"}               a remote description (answers an offer)
//           {"op":"candidate","candidate":{...}}       a trickled remote candidate
//           {"op":"channel","label","ordered","maxRetransmits"}  one more channel of ours
//           {"op":"close"}
// Events:   {"ev":"description","type","sdp"}, {"ev":"candidate","candidate":{...}},
//           {"ev":"state","state"}, {"ev":"channel","label","ordered","maxRetransmits"},
//           {"ev":"open","label"}, {"ev":"frame","label","length","sha256"},
//           {"ev":"message","label","length"}, {"ev":"closed","label"}, {"ev":"error","message"}
//
// Every frame on "bootstrap" (fragments of at most 60000 bytes behind a one-byte header, 1:
// more follow) is reported with its hash and sent back the same way. The other channels'
// messages are reported and echoed as they are. Only loopback and relay candidates leave,
// so the tests stay on loopback.
'use strict';
const crypto = require('crypto');
const readline = require('readline');

const kind = process.argv[2];
const lib = kind === 'werift' ? require('werift') : require('@roamhq/wrtc');
const FRAGMENT = 60000;
const HIGH_WATER = 1 << 20;

function emit(ev) { process.stdout.write(JSON.stringify(ev) + '\n'); }

let pc = null;
let relay = false;
const channels = new Map();

function keepCandidate(c) {
  if (!c || !c.candidate) return false;
  const words = c.candidate.split(' ');
  const address = words[4];
  const type = words[7];
  if (relay) return type === 'relay';
  return address === '127.0.0.1' || address === '::1';
}

// Waits until the channel's queue has room; the low-threshold event stalls transfers, so
// the amount is polled.
async function room(ch) {
  while (ch.bufferedAmount > HIGH_WATER) await new Promise((r) => setTimeout(r, 1));
}

async function sendFrame(ch, frame) {
  let offset = 0;
  do {
    const end = Math.min(offset + FRAGMENT, frame.length);
    const msg = Buffer.alloc(1 + end - offset);
    msg[0] = end < frame.length ? 1 : 0;
    frame.copy(msg, 1, offset, end);
    await room(ch);
    ch.send(msg);
    offset = end;
  } while (offset < frame.length);
}

function toBuffer(data) {
  if (Buffer.isBuffer(data)) return data;
  if (data instanceof ArrayBuffer) return Buffer.from(data);
  if (ArrayBuffer.isView(data)) return Buffer.from(data.buffer, data.byteOffset, data.byteLength);
  return Buffer.from(String(data));
}

function wire(ch) {
  const label = ch.label;
  channels.set(label, ch);
  ch.binaryType = 'arraybuffer';
  let parts = [];
  let chain = Promise.resolve();
  const onMessage = (data) => {
    const m = toBuffer(data);
    if (label !== 'bootstrap') {
      emit({ ev: 'message', label, length: m.length });
      chain = chain.then(() => room(ch)).then(() => ch.send(m)).catch((e) => emit({ ev: 'error', message: String(e) }));
      return;
    }
    if (m.length === 0 || m[0] > 1) {
      emit({ ev: 'error', message: 'bad fragment' });
      return;
    }
    parts.push(m.subarray(1));
    if (m[0] === 1) return;
    const frame = Buffer.concat(parts);
    parts = [];
    emit({ ev: 'frame', label, length: frame.length, sha256: crypto.createHash('sha256').update(frame).digest('hex') });
    chain = chain.then(() => sendFrame(ch, frame)).catch((e) => emit({ ev: 'error', message: String(e) }));
  };
  if (ch.onMessage && typeof ch.onMessage.subscribe === 'function') {
    // werift's events
    ch.onMessage.subscribe(onMessage);
    ch.stateChanged.subscribe((s) => {
      if (s === 'open') emit({ ev: 'open', label });
      if (s === 'closed') emit({ ev: 'closed', label });
    });
    if (ch.readyState === 'open') emit({ ev: 'open', label });
  } else {
    ch.onmessage = (e) => onMessage(e.data);
    ch.onopen = () => emit({ ev: 'open', label });
    ch.onclose = () => emit({ ev: 'closed', label });
    if (ch.readyState === 'open') emit({ ev: 'open', label });
  }
}

function channelInfo(ch) {
  const max = ch.maxRetransmits;
  return { label: ch.label, ordered: ch.ordered, maxRetransmits: max === undefined || max === null ? null : max };
}

function start(cmd) {
  relay = !!cmd.relay;
  const config = { iceServers: cmd.ice || [] };
  if (relay) config.iceTransportPolicy = 'relay';
  // werift leaves loopback out of its host candidates unless told.
  if (kind === 'werift') config.iceAdditionalHostAddresses = ['127.0.0.1'];
  pc = new lib.RTCPeerConnection(config);
  const onCandidate = (c) => {
    if (!c) return;
    const init = typeof c.toJSON === 'function' ? c.toJSON() : c;
    if (keepCandidate(init)) emit({ ev: 'candidate', candidate: init });
  };
  const onState = (s) => emit({ ev: 'state', state: s });
  const onChannel = (ch) => {
    emit(Object.assign({ ev: 'channel' }, channelInfo(ch)));
    wire(ch);
  };
  if (pc.onIceCandidate && typeof pc.onIceCandidate.subscribe === 'function') {
    pc.onIceCandidate.subscribe(onCandidate);
    pc.connectionStateChange.subscribe(onState);
    pc.onDataChannel.subscribe(onChannel);
  } else {
    pc.onicecandidate = (e) => onCandidate(e.candidate);
    pc.onconnectionstatechange = () => onState(pc.connectionState);
    pc.ondatachannel = (e) => onChannel(e.channel);
  }
}

function openChannel(c) {
  const opts = { ordered: c.ordered !== false };
  if (c.maxRetransmits !== undefined && c.maxRetransmits !== null) opts.maxRetransmits = c.maxRetransmits;
  wire(pc.createDataChannel(c.label, opts));
}

async function handle(cmd) {
  switch (cmd.op) {
    case 'start':
      start(cmd);
      break;
    case 'offer': {
      for (const c of cmd.channels || [{ label: 'bootstrap' }]) openChannel(c);
      const offer = await pc.createOffer();
      await pc.setLocalDescription(offer);
      emit({ ev: 'description', type: pc.localDescription.type, sdp: pc.localDescription.sdp });
      break;
    }
    case 'remote':
      await pc.setRemoteDescription({ type: cmd.type, sdp: cmd.sdp });
      if (cmd.type === 'offer') {
        const answer = await pc.createAnswer();
        await pc.setLocalDescription(answer);
        emit({ ev: 'description', type: pc.localDescription.type, sdp: pc.localDescription.sdp });
      }
      break;
    case 'candidate':
      await pc.addIceCandidate(cmd.candidate);
      break;
    case 'channel':
      openChannel(cmd);
      break;
    case 'close':
      for (const ch of channels.values()) ch.close();
      pc.close();
      emit({ ev: 'state', state: 'closed' });
      break;
    default:
      emit({ ev: 'error', message: 'unknown op ' + cmd.op });
  }
}

let queue = Promise.resolve();
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  let cmd;
  try {
    cmd = JSON.parse(line);
  } catch (e) {
    emit({ ev: 'error', message: 'bad command: ' + e.message });
    return;
  }
  queue = queue.then(() => handle(cmd)).catch((e) => emit({ ev: 'error', message: String(e && e.message || e) }));
}).on('close', () => {
  queue.then(() => {
    if (pc) pc.close();
    process.exit(0);
  });
});

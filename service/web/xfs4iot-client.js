// A small XFS4IoT client for kiosk pages: one WebSocket per service endpoint.
//
//   import { connect } from '/xfs4iot-client.js';
//   const reader = await connect('ws://127.0.0.1:5846/xfs4iot/v1.0/cardreader');
//   const read = reader.command('CardReader.ReadRawData', { track2: true },
//                               { onEvent: (e) => console.log(e.header.name) });
//   reader.cancel([read.requestId]);          // or reader.cancel() for all of this client's
//   const done = await read.completion;       // { header: {completionCode, ...}, payload }
//   reader.on('CardReader.MediaRemovedEvent', (m) => ...);   // unsolicited events ('*': all)
//
// A completion resolves the promise whatever its completionCode; a refused command (the
// acknowledge carries a status) or a closed connection rejects it.

export class ServiceError extends Error {
  constructor(message, header) {
    super(message);
    this.header = header;
  }
}

export class Client {
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Map();
    socket.addEventListener('message', (e) => this.#receive(JSON.parse(e.data)));
    socket.addEventListener('close', () => {
      for (const p of this.pending.values()) p.reject(new ServiceError('connection closed'));
      this.pending.clear();
      this.#emit('close', null);
    });
  }

  // Sends a command; returns { requestId, completion: Promise }.
  command(name, payload = {}, { timeout = 0, onEvent = null } = {}) {
    const requestId = this.nextId++;
    const completion = new Promise((resolve, reject) => {
      this.pending.set(requestId, { resolve, reject, onEvent });
    });
    const header = { name, requestId, type: 'command', version: '1.0', timeout };
    this.socket.send(JSON.stringify({ header, payload }));
    return { requestId, completion };
  }

  // Sends a command and waits for its completion.
  call(name, payload = {}, options = {}) {
    return this.command(name, payload, options).completion;
  }

  // Cancels the given commands of this client, or all of them.
  cancel(requestIds) {
    return this.call('Common.Cancel', requestIds ? { requestIds } : {});
  }

  // Unsolicited events by name ('*' for every one, 'close' when the connection ends).
  on(name, handler) {
    if (!this.listeners.has(name)) this.listeners.set(name, new Set());
    this.listeners.get(name).add(handler);
    return () => this.listeners.get(name).delete(handler);
  }

  close() {
    this.socket.close();
  }

  #emit(name, message) {
    for (const key of [name, '*'])
      for (const handler of this.listeners.get(key) ?? []) handler(message);
  }

  #receive(message) {
    const { header } = message;
    if (header.type === 'unsolicited') return this.#emit(header.name, message);
    const p = this.pending.get(header.requestId);
    if (!p) return;
    if (header.type === 'acknowledge' && header.status) {
      this.pending.delete(header.requestId);
      p.reject(new ServiceError(`${header.status}: ${header.errorDescription}`, header));
    } else if (header.type === 'event') {
      p.onEvent?.(message);
    } else if (header.type === 'completion') {
      this.pending.delete(header.requestId);
      p.resolve(message);
    }
  }
}

// Opens a connection to one service endpoint.
export function connect(url) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    socket.addEventListener('open', () => resolve(new Client(socket)), { once: true });
    socket.addEventListener('error', () => reject(new ServiceError(`cannot connect to ${url}`)),
      { once: true });
  });
}

// The services a publisher endpoint lists, by their last path part ({cardreader: url, ...}); an
// address may carry a query (the token).
export async function discover(publisherUrl) {
  const publisher = await connect(publisherUrl);
  try {
    const done = await publisher.call('ServicePublisher.GetServices');
    return Object.fromEntries(done.payload.services.map(
      (s) => [new URL(s.serviceURI).pathname.split('/').filter(Boolean).pop(), s.serviceURI]));
  } finally {
    publisher.close();
  }
}

export const succeeded = (done) => done.header.completionCode === 'success';
export const decodeText = (base64) =>
  new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
export const encodeText = (text) =>
  btoa(String.fromCharCode(...new TextEncoder().encode(text)));

// A stand-in for the native bridge in tests: a handler per command, every
// call recorded. A handler that throws (a text, as the native side does)
// rejects the call.
import type { Bridge, InvokeOptions } from './ipc';

export type FakeHandler = (payload: any, options?: InvokeOptions) => unknown;

export interface FakeCall {
  cmd: string;
  payload: any;
  options?: InvokeOptions;
}

export interface FakeIpc {
  calls: FakeCall[];
  on(cmd: string, handler: FakeHandler): FakeIpc;
  off(cmd: string): FakeIpc;
  callsOf(cmd: string): FakeCall[];
  uninstall(): void;
}

export function installFakeIpc(handlers: Record<string, FakeHandler> = {}): FakeIpc {
  const table = new Map<string, FakeHandler>(Object.entries(handlers));
  const calls: FakeCall[] = [];
  const previous = window.__TERRANOX_IPC__;
  const bridge: Bridge = {
    invoke(cmd, payload, options) {
      calls.push({ cmd, payload, options });
      const handler = table.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not allowed by ACL`);
      try {
        return Promise.resolve(handler(payload, options));
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };
  window.__TERRANOX_IPC__ = bridge;
  const fake: FakeIpc = {
    calls,
    on(cmd, handler) {
      table.set(cmd, handler);
      return fake;
    },
    off(cmd) {
      table.delete(cmd);
      return fake;
    },
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    uninstall() {
      if (window.__TERRANOX_IPC__ === bridge) window.__TERRANOX_IPC__ = previous;
    },
  };
  return fake;
}

// ---- fake HTTP service -------------------------------------------------

export interface FakeRequest {
  method: string;
  url: string;
  /** Header pairs as sent. */
  headerPairs: [string, string][];
  /** Headers by lower-case name. */
  headers: Record<string, string>;
  body: string | null;
}

export interface FakeAnswer {
  status?: number;
  /** A text or bytes as they come, anything else as its JSON text. */
  body?: unknown;
  headers?: [string, string][];
  /** Body split into chunks of this many bytes (default: one chunk). */
  chunkSize?: number;
  /** Reading the body rejects with this text after the first chunk. */
  failRead?: string;
}

/** Answers a request; throwing a text makes fetch_send reject (no connection). */
export type FakeService = (req: FakeRequest) => FakeAnswer | Promise<FakeAnswer>;

export interface FakeHttp {
  requests: FakeRequest[];
  /** Body handles that were closed with fetch_cancel_body. */
  cancelledBodies: number[];
}

function answerBytes(body: unknown): Uint8Array {
  if (body === undefined) return new Uint8Array(0);
  if (body instanceof Uint8Array) return body;
  if (typeof body === 'string') return new TextEncoder().encode(body);
  return new TextEncoder().encode(JSON.stringify(body));
}

export function fakeHttp(ipc: FakeIpc, service: FakeService): FakeHttp {
  let next = 1;
  const pending = new Map<number, FakeRequest>();
  const bodies = new Map<number, { chunks: Uint8Array[]; failRead?: string; served: number }>();
  const state: FakeHttp = { requests: [], cancelledBodies: [] };

  ipc.on('plugin:http|fetch', ({ clientConfig }) => {
    const headerPairs = clientConfig.headers as [string, string][];
    const req: FakeRequest = {
      method: clientConfig.method,
      url: clientConfig.url,
      headerPairs,
      headers: Object.fromEntries(headerPairs.map(([n, v]) => [n.toLowerCase(), v])),
      body: clientConfig.data == null ? null : new TextDecoder().decode(Uint8Array.from(clientConfig.data)),
    };
    state.requests.push(req);
    const rid = next++;
    pending.set(rid, req);
    return rid;
  });
  ipc.on('plugin:http|fetch_send', async ({ rid }) => {
    const req = pending.get(rid);
    pending.delete(rid);
    if (!req) throw 'unknown request';
    const answer = await service(req);
    const bytes = answerBytes(answer.body);
    const size = answer.chunkSize ?? Math.max(bytes.length, 1);
    const chunks: Uint8Array[] = [];
    for (let at = 0; at < bytes.length; at += size) chunks.push(bytes.subarray(at, at + size));
    const bodyRid = next++;
    bodies.set(bodyRid, { chunks, failRead: answer.failRead, served: 0 });
    const status = answer.status ?? 200;
    return { status, statusText: '', url: req.url, headers: answer.headers ?? [], rid: bodyRid };
  });
  ipc.on('plugin:http|fetch_read_body', ({ rid }) => {
    const body = bodies.get(rid);
    if (!body) throw 'unknown body';
    if (body.failRead && body.served >= 1) throw body.failRead;
    const chunk = body.chunks.shift();
    body.served++;
    if (!chunk) {
      bodies.delete(rid);
      return Uint8Array.of(1);
    }
    const out = new Uint8Array(chunk.length + 1);
    out.set(chunk);
    out[chunk.length] = 0;
    return out;
  });
  ipc.on('plugin:http|fetch_cancel_body', ({ rid }) => {
    state.cancelledBodies.push(rid);
    bodies.delete(rid);
    return null;
  });
  ipc.on('plugin:http|fetch_cancel', () => null);
  return state;
}

// ---- fake settings store and credential store --------------------------

export interface FakeStore {
  /** The store's content as the native side holds it. */
  data: Record<string, unknown>;
  /** The file's content at the last save, or null before any save. */
  saved: Record<string, unknown> | null;
}

export function fakeStore(ipc: FakeIpc, initial: Record<string, unknown> = {}): FakeStore {
  const state: FakeStore = { data: structuredClone(initial), saved: null };
  const RID = 7;
  ipc.on('plugin:store|load', () => RID);
  ipc.on('plugin:store|get', ({ key }) =>
    key in state.data ? [structuredClone(state.data[key]), true] : [null, false],
  );
  ipc.on('plugin:store|set', ({ key, value }) => {
    state.data[key] = structuredClone(value);
    return null;
  });
  ipc.on('plugin:store|delete', ({ key }) => {
    const had = key in state.data;
    delete state.data[key];
    return had;
  });
  ipc.on('plugin:store|save', () => {
    state.saved = structuredClone(state.data);
    return null;
  });
  return state;
}

export interface FakeKeyring {
  key: string | null;
}

export function fakeKeyring(ipc: FakeIpc, initial: string | null = null): FakeKeyring {
  const state: FakeKeyring = { key: initial };
  ipc.on('plugin:keyring|get_api_key', () => state.key);
  ipc.on('plugin:keyring|set_api_key', ({ key }) => {
    state.key = key;
    return null;
  });
  return state;
}

import { invoke } from './ipc';

// A fetch-like client over the native HTTP commands: the page has no network
// access of its own, and the native side enforces the URL allow-list.

export interface HttpInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: string | Uint8Array | null;
  signal?: AbortSignal;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  ok: boolean;
  text(): Promise<string>;
  json(): Promise<unknown>;
  bytes(): Promise<Uint8Array>;
  /** Gives the body up unread; the native side closes its handle. */
  cancel(): Promise<void>;
}

interface SendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

// Answers that carry no body; the native side keeps no body handle for them.
function answerHasBody(method: string, status: number): boolean {
  if (method === 'HEAD') return false;
  return !(status >= 100 && status <= 199) && status !== 204 && status !== 205 && status !== 304;
}
const MARKER_CHUNK = 0;
const MARKER_END = 1;

function headerPairs(headers: HttpInit['headers']): [string, string][] {
  const pairs: [string, string][] = Array.isArray(headers)
    ? headers.map(([n, v]) => [String(n), String(v)])
    : Object.entries(headers ?? {}).map(([n, v]) => [n, String(v)]);
  // Let the platform reject names and values a header may not carry,
  // before anything reaches the native side.
  if (typeof Headers === 'function') new Headers(pairs);
  return pairs;
}

function bodyBytes(body: HttpInit['body']): number[] | null {
  if (body == null) return null;
  const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body;
  return Array.from(bytes);
}

function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new TypeError('unexpected body chunk');
}

function concat(chunks: Uint8Array[]): Uint8Array {
  let size = 0;
  for (const c of chunks) size += c.length;
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

async function readWholeBody(bodyRid: number): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  for (;;) {
    let chunk: Uint8Array;
    try {
      chunk = toBytes(await invoke('plugin:http|fetch_read_body', { rid: bodyRid }));
    } catch (e) {
      invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => {});
      throw e;
    }
    if (chunk.length === 0) continue;
    const marker = chunk[chunk.length - 1];
    const data = chunk.subarray(0, chunk.length - 1);
    if (data.length) chunks.push(data);
    if (marker === MARKER_END) return concat(chunks);
    if (marker !== MARKER_CHUNK) {
      invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => {});
      throw new TypeError('malformed body chunk');
    }
  }
}

function abortError(): Error {
  const e = new Error('The operation was aborted.');
  e.name = 'AbortError';
  return e;
}

/** Sends one request through the native HTTP client and answers like fetch. */
export async function httpFetch(input: string, init: HttpInit = {}): Promise<HttpResponse> {
  // The URL as the URL parser writes it (non-ASCII hosts in punycode).
  const url = new URL(input).href;
  const method = (init.method ?? 'GET').toUpperCase();
  const headers = headerPairs(init.headers);
  const data = bodyBytes(init.body);
  const signal = init.signal;
  if (signal?.aborted) throw abortError();

  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: { method, url, headers, data },
  });
  const onAbort = () => {
    invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  };
  signal?.addEventListener('abort', onAbort);
  let sent: SendAnswer;
  try {
    if (signal?.aborted) {
      onAbort();
      throw abortError();
    }
    sent = await invoke<SendAnswer>('plugin:http|fetch_send', { rid });
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
  if (signal?.aborted) throw abortError();

  const hasBody = answerHasBody(method, sent.status);
  let body: Promise<Uint8Array> | null = null;
  let given = false;
  const readBody = (): Promise<Uint8Array> => {
    if (given) return Promise.reject(new TypeError('body was given up'));
    body ??= hasBody ? readWholeBody(sent.rid) : Promise.resolve(new Uint8Array(0));
    return body;
  };

  return {
    status: sent.status,
    statusText: sent.statusText ?? '',
    url: sent.url ?? url,
    headers: sent.headers ?? [],
    ok: sent.status >= 200 && sent.status <= 299,
    bytes: readBody,
    text: async () => new TextDecoder('utf-8').decode(await readBody()),
    json: async () => JSON.parse(new TextDecoder('utf-8').decode(await readBody())),
    cancel: async () => {
      if (body || given || !hasBody) return;
      given = true;
      await invoke('plugin:http|fetch_cancel_body', { rid: sent.rid }).catch(() => {});
    },
  };
}

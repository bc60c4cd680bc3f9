import { afterEach, describe, expect, it } from 'vitest';
import { fakeHttp, installFakeIpc, type FakeIpc } from './fake';
import { httpFetch } from './http';

let ipc: FakeIpc;
afterEach(() => ipc?.uninstall());

describe('httpFetch request', () => {
  it('opens, sends and reads in order with the argument shapes of the native commands', async () => {
    ipc = installFakeIpc();
    fakeHttp(ipc, () => ({ status: 200, body: 'привет' }));
    const res = await httpFetch('https://api.терранокс.рф/api/public/v1/me', {
      method: 'post',
      headers: { Accept: 'application/json', 'X-Api-Key': 'tx_1' },
      body: 'я',
    });
    expect(await res.text()).toBe('привет');
    expect(ipc.calls.map((c) => c.cmd)).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_read_body',
      'plugin:http|fetch_read_body',
    ]);
    const open = ipc.calls[0].payload;
    expect(Object.keys(open)).toEqual(['clientConfig']);
    expect(open.clientConfig).toEqual({
      method: 'POST',
      url: 'https://api.xn--80ajqlfjamb.xn--p1ai/api/public/v1/me',
      headers: [
        ['Accept', 'application/json'],
        ['X-Api-Key', 'tx_1'],
      ],
      data: [0xd1, 0x8f],
    });
    expect(ipc.calls[1].payload).toEqual({ rid: 1 });
    expect(ipc.calls[2].payload).toEqual({ rid: 2 });
  });

  it('sends null data without a body and writes the URL as the parser does', async () => {
    ipc = installFakeIpc();
    const http = fakeHttp(ipc, () => ({ status: 200 }));
    await httpFetch('HTTP://127.0.0.1:8080/a/../b?x=1 2');
    expect(http.requests[0]).toMatchObject({ method: 'GET', url: 'http://127.0.0.1:8080/b?x=1%202', body: null });
    expect(ipc.calls[0].payload.clientConfig.data).toBeNull();
  });

  it.each([
    ['an unparsable URL', 'not a url', {}],
    ['a header value with a line break', 'https://h.example/', { headers: { 'X-Api-Key': 'a\nb' } }],
  ])('rejects %s before any native command', async (_what, url, init) => {
    ipc = installFakeIpc();
    fakeHttp(ipc, () => ({ status: 200 }));
    await expect(httpFetch(url, init)).rejects.toBeInstanceOf(TypeError);
    expect(ipc.calls).toHaveLength(0);
  });

  it('passes on the native refusal text of the open and of the send', async () => {
    ipc = installFakeIpc({
      'plugin:http|fetch': () => {
        throw 'url not allowed on the configured scope: https://evil.example/';
      },
    });
    await expect(httpFetch('https://evil.example/')).rejects.toBe(
      'url not allowed on the configured scope: https://evil.example/',
    );
    ipc.uninstall();
    ipc = installFakeIpc();
    fakeHttp(ipc, () => {
      throw 'error sending request: connection refused';
    });
    await expect(httpFetch('http://localhost:1/')).rejects.toBe('error sending request: connection refused');
  });
});

describe('httpFetch answer', () => {
  it('joins chunks and decodes an invalid UTF-8 sequence as U+FFFD', async () => {
    ipc = installFakeIpc();
    const bytes = Uint8Array.of(0x61, 0xff, 0x62, 0xd0, 0xb0);
    fakeHttp(ipc, () => ({ status: 200, body: bytes, chunkSize: 2 }));
    const res = await httpFetch('https://h.example/');
    expect(await res.text()).toBe('a\uFFFDbа');
    expect(ipc.callsOf('plugin:http|fetch_read_body')).toHaveLength(4);
  });

  it('gives the raw bytes and parsed JSON', async () => {
    ipc = installFakeIpc();
    fakeHttp(ipc, () => ({ status: 201, body: { a: [1, 2] } }));
    const res = await httpFetch('https://h.example/');
    expect(res.ok).toBe(true);
    expect(await res.json()).toEqual({ a: [1, 2] });
    const again = await httpFetch('https://h.example/');
    expect(Array.from(await again.bytes())).toEqual(Array.from(new TextEncoder().encode('{"a":[1,2]}')));
  });

  it.each([
    ['GET', 101],
    ['GET', 102],
    ['GET', 103],
    ['GET', 204],
    ['POST', 205],
    ['GET', 304],
    ['HEAD', 200],
    ['head', 404],
  ])('reads no body for %s %i and gives none up', async (method, status) => {
    ipc = installFakeIpc();
    fakeHttp(ipc, () => ({ status, body: 'ignored' }));
    const res = await httpFetch('https://h.example/', { method });
    expect(await res.text()).toBe('');
    expect(Array.from(await res.bytes())).toEqual([]);
    await res.cancel();
    expect(ipc.callsOf('plugin:http|fetch_read_body')).toHaveLength(0);
    expect(ipc.callsOf('plugin:http|fetch_cancel_body')).toHaveLength(0);
  });

  it.each([
    [199, false],
    [200, true],
    [299, true],
    [300, false],
    [404, false],
  ])('status %i has ok %s', async (status, ok) => {
    ipc = installFakeIpc();
    fakeHttp(ipc, () => ({ status }));
    expect((await httpFetch('https://h.example/')).ok).toBe(ok);
  });

  it('fails a body whose read is refused midway and closes the body handle', async () => {
    ipc = installFakeIpc();
    const http = fakeHttp(ipc, () => ({ status: 200, body: 'abcdef', chunkSize: 2, failRead: 'connection reset' }));
    const res = await httpFetch('https://h.example/');
    await expect(res.text()).rejects.toBe('connection reset');
    expect(ipc.callsOf('plugin:http|fetch_cancel_body').map((c) => c.payload)).toEqual([{ rid: 2 }]);
    expect(http.cancelledBodies).toEqual([2]);
  });

  it('closes the body handle when the body is given up unread', async () => {
    ipc = installFakeIpc();
    const http = fakeHttp(ipc, () => ({ status: 200, body: 'abc' }));
    const res = await httpFetch('https://h.example/');
    await res.cancel();
    expect(http.cancelledBodies).toEqual([2]);
    expect(ipc.callsOf('plugin:http|fetch_read_body')).toHaveLength(0);
  });

  it('sends fetch_cancel only when the caller aborts', async () => {
    ipc = installFakeIpc();
    let release!: () => void;
    fakeHttp(ipc, () => new Promise((resolve) => (release = () => resolve({ status: 200 }))));
    const abort = new AbortController();
    const pending = httpFetch('https://h.example/', { signal: abort.signal });
    await new Promise((r) => setTimeout(r, 0));
    expect(ipc.callsOf('plugin:http|fetch_cancel')).toHaveLength(0);
    abort.abort();
    release();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(ipc.callsOf('plugin:http|fetch_cancel').map((c) => c.payload)).toEqual([{ rid: 1 }]);
  });
});

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { api, ApiError, apiRequest, apiUrl, defaultBaseUrl, statusMessage } from './api';
import { fakeHttp, installFakeIpc, type FakeAnswer, type FakeHttp, type FakeIpc } from './native/fake';

const client = { base: 'https://api.example.ru', key: 'tx_secret' };
let ipc: FakeIpc;
let http: FakeHttp;
let answer: FakeAnswer;

beforeEach(() => {
  ipc = installFakeIpc();
  answer = { status: 200, body: {} };
  http = fakeHttp(ipc, () => answer);
});
afterEach(() => ipc.uninstall());

async function failure(p: Promise<unknown>): Promise<ApiError> {
  const e = await p.then(
    () => null,
    (err) => err,
  );
  expect(e).toBeInstanceOf(ApiError);
  return e as ApiError;
}

describe('apiUrl', () => {
  it.each([
    ['https://a.ru', 'https://a.ru/api/public/v1/me'],
    ['https://a.ru///', 'https://a.ru/api/public/v1/me'],
    ['https://a.ru/stand/', 'https://a.ru/stand/api/public/v1/me'],
    ['', '/api/public/v1/me'],
  ])('%s', (base, url) => {
    expect(apiUrl({ base, key: '' }, '/api/public/v1/me')).toBe(url);
  });

  it('defaults to the API host in ASCII form over HTTPS', () => {
    expect(defaultBaseUrl).toBe('https://api.xn--80ajqlfjamb.xn--p1ai');
  });
});

describe('endpoints', () => {
  it('express encodes every colon of the number', async () => {
    await api.express(client, '50:04:0080501:6165');
    expect(http.requests[0].url).toBe('https://api.example.ru/api/public/v1/parcel/50%3A04%3A0080501%3A6165/express');
  });

  it.each([
    ['me', () => api.me(client), 'GET', '/api/public/v1/me', null],
    ['parcel', () => api.parcel(client, '1:2'), 'GET', '/api/public/v1/parcel/1%3A2', null],
    ['monitorList', () => api.monitorList(client), 'GET', '/api/public/v1/monitor', null],
    ['portfolio', () => api.portfolio(client, ['1:2', '3:4']), 'POST', '/api/public/v1/portfolio', '{"cad_nums":["1:2","3:4"]}'],
    ['monitorAdd', () => api.monitorAdd(client, '1:2'), 'POST', '/api/public/v1/monitor', '{"cad_num":"1:2","email":null,"note":null}'],
    ['monitorAdd with empty e-mail', () => api.monitorAdd(client, '1:2', '', 'n'), 'POST', '/api/public/v1/monitor', '{"cad_num":"1:2","email":null,"note":"n"}'],
  ])('%s sends the key and its method, path and body', async (_name, call, method, path, body) => {
    await call();
    const req = http.requests[0];
    expect(req.method).toBe(method);
    expect(req.url).toBe('https://api.example.ru' + path);
    expect(req.body).toBe(body);
    expect(req.headers['x-api-key']).toBe('tx_secret');
    expect(req.headers.accept).toBe('application/json');
    expect(req.headers['content-type']).toBe(body ? 'application/json' : undefined);
  });

  it('tariffs never sends the key', async () => {
    await api.tariffs(client);
    expect(http.requests[0].headerPairs).toEqual([['Accept', 'application/json']]);
  });

  it('an empty key is not sent', async () => {
    await api.me({ base: client.base, key: '' });
    expect(http.requests[0].headers['x-api-key']).toBeUndefined();
  });

  it('caller headers replace defaults of the same name', async () => {
    await apiRequest(client, '/x', { method: 'POST', body: '1', headers: { accept: 'text/plain', 'content-type': 'text/x' } });
    expect(http.requests[0].headerPairs).toEqual([
      ['accept', 'text/plain'],
      ['content-type', 'text/x'],
      ['X-Api-Key', 'tx_secret'],
    ]);
  });

  it('reportPdf sends exactly the key and Accept application/pdf and yields bytes', async () => {
    answer = { status: 200, body: Uint8Array.of(0x25, 0x50, 0x44, 0x46, 0xff), chunkSize: 2 };
    const bytes = await api.reportPdf(client, '50:04:0080501:6165', true);
    expect(Array.from(bytes)).toEqual([0x25, 0x50, 0x44, 0x46, 0xff]);
    const req = http.requests[0];
    expect(req.url).toBe(
      'https://api.example.ru/api/public/v1/parcel/50%3A04%3A0080501%3A6165/report.pdf?with_egrn=true',
    );
    expect(req.headerPairs).toEqual([
      ['X-Api-Key', 'tx_secret'],
      ['Accept', 'application/pdf'],
    ]);
    await api.reportPdf(client, '1:2');
    expect(http.requests[1].url).toMatch(/report\.pdf\?with_egrn=false$/);
  });
});

describe('answers', () => {
  it.each([
    ['a JSON value', { status: 200, body: [1, 'a'] }, [1, 'a']],
    ['an empty body', { status: 200 }, null],
    ['a body that is not JSON', { status: 200, body: 'plain text' }, 'plain text'],
    ['status 204', { status: 204, body: 'x' }, null],
  ])('%s', async (_what, a, value) => {
    answer = a;
    expect(await api.monitorList(client)).toEqual(value);
  });

  it.each([
    [404, undefined, 'Участок не найден в НСПД', null],
    [404, { detail: 'Нет такого' }, 'Нет такого', { detail: 'Нет такого' }],
    [422, { detail: [{ loc: ['x'] }] }, 'Ошибка 422', { detail: [{ loc: ['x'] }] }],
    [500, { error: 'упало' }, 'упало', { error: 'упало' }],
    [503, '<html>down</html>', 'Сервер недоступен, попробуйте позже', '<html>down</html>'],
    [400, { detail: '', error: 'не то' }, 'Ошибка 400', { detail: '', error: 'не то' }],
    [401, { error: '' }, 'Ключ не принят — проверьте API-ключ', { error: '' }],
    [402, ['detail'], 'Нужна оплата или закончилась квота', ['detail']],
  ])('status %i with %j gives "%s"', async (status, body, message, parsed) => {
    answer = { status, body };
    const e = await failure(api.me(client));
    expect(e.status).toBe(status);
    expect(e.message).toBe(message);
    expect(e.body).toEqual(parsed);
    expect(e.name).toBe('ApiError');
  });

  it('gives the same status message for every endpoint', async () => {
    answer = { status: 404 };
    for (const call of [() => api.me(client), () => api.tariffs(client), () => api.express(client, '1:2')]) {
      expect((await failure(call())).message).toBe('Участок не найден в НСПД');
    }
  });

  it.each([
    [403, { detail: 'Нет модуля' }, 'Нет модуля'],
    [403, { detail: '' }, ''],
    [403, { error: 'x' }, 'Модуль не входит в ваш тариф'],
    [500, 'oops', 'Сервер недоступен, попробуйте позже'],
  ])('the PDF download %i with %j gives "%s" and no body', async (status, body, message) => {
    answer = { status, body };
    const e = await failure(api.reportPdf(client, '1:2'));
    expect(e.message).toBe(message);
    expect('body' in e).toBe(false);
  });

  it('a transport failure stays a plain error', async () => {
    ipc.on('plugin:http|fetch_send', () => {
      throw 'dns error: failed to lookup address';
    });
    await expect(api.me(client)).rejects.toBe('dns error: failed to lookup address');
  });
});

describe('statusMessage', () => {
  it.each([
    [401, 'Ключ не принят — проверьте API-ключ'],
    [402, 'Нужна оплата или закончилась квота'],
    [403, 'Модуль не входит в ваш тариф'],
    [404, 'Участок не найден в НСПД'],
    [429, 'Слишком часто — подождите'],
    [500, 'Сервер недоступен, попробуйте позже'],
    [599, 'Сервер недоступен, попробуйте позже'],
    [418, 'Ошибка 418'],
    [302, 'Ошибка 302'],
  ])('%i', (status, text) => expect(statusMessage(status)).toBe(text));
});

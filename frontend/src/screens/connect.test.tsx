import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultBaseUrl } from '../api';
import { deferred, fakeNative, ME } from '../testkit';
import type { FakeAnswer } from '../native/fake';
import type { AccountInfo, Settings } from '../types';
import { ConnectScreen } from './connect';

afterEach(() => {
  cleanup();
  window.__TERRANOX_IPC__ = undefined;
});

const settings = (patch: Partial<Settings> = {}): Settings => ({
  key: '',
  base: defaultBaseUrl,
  history: [],
  saveDir: '',
  withEgrn: false,
  ...patch,
});

function show(st = settings(), me: AccountInfo | null = null) {
  const update = vi.fn(async (_name: string, _value?: unknown) => {});
  const onDone = vi.fn();
  render(<ConnectScreen st={st} update={update} onDone={onDone} me={me} />);
  const keyField = screen.getByLabelText('API-ключ (X-Api-Key)') as HTMLInputElement;
  const baseField = screen.getByLabelText('Base URL') as HTMLInputElement;
  const button = screen.getByRole('button', { name: 'Проверить и сохранить' }) as HTMLButtonElement;
  return { update, onDone, keyField, baseField, button };
}

const alert = () => document.querySelector('.alert') as HTMLElement | null;

describe('connect screen drawing', () => {
  it('shows the form as drawn', () => {
    const { keyField, baseField, button } = show();
    expect(screen.getByRole('heading', { name: 'Подключение к API' })).toBeTruthy();
    expect(screen.getByText('Приложение работает через API «Терранокс».').className).toBe('lead');
    expect(screen.getByAltText('Тальвера').className).toBe('login-logo');
    expect(keyField.type).toBe('password');
    expect(keyField.placeholder).toBe('tx_…');
    expect(keyField.spellcheck).toBe(false);
    expect(baseField.spellcheck).toBe(false);
    expect(baseField.type).toBe('text');
    expect(screen.getByText('Ключ выдаётся в кабинете партнёра или по тарифу API. Хранится только на этом компьютере.').className).toBe('hint');
    expect(baseField.value).toBe(defaultBaseUrl);
    expect((document.querySelector('details') as HTMLDetailsElement).open).toBe(false);
    expect(screen.getByText('Адрес сервера').tagName).toBe('SUMMARY');
    expect(screen.getByText('По умолчанию — api.терранокс.рф. Менять нужно только для тестового стенда.')).toBeTruthy();
    expect(button.disabled).toBe(true);
    expect(screen.queryByText(/Сейчас:/)).toBeNull();
  });

  it.each([
    [{ ...ME }, 'Сейчас: ООО Ромашка · Профи'],
    [{ ...ME, tier_title: undefined }, 'Сейчас: ООО Ромашка · '],
  ])('notes the current key %#', (me, text) => {
    show(settings({ key: 'tx_k' }), me);
    expect(screen.getByText(text, { normalizer: (s) => s })).toBeTruthy();
  });

  it('starts from the stored key and address; an empty address falls back to the default', () => {
    const { keyField, baseField, button } = show(settings({ key: 'tx_stored', base: '' }));
    expect(keyField.value).toBe('tx_stored');
    expect(baseField.value).toBe(defaultBaseUrl);
    expect(button.disabled).toBe(false);
  });

  it('the button stays disabled for a key of spaces', () => {
    const { keyField, button } = show();
    fireEvent.input(keyField, { target: { value: '   ' } });
    expect(button.disabled).toBe(true);
  });
});

describe('key check', () => {
  it('sends the trimmed key, stores base then key, and calls onDone 500 ms later', async () => {
    const native = fakeNative();
    const { update, onDone, keyField, baseField, button } = show();
    let keyStoredAt = 0;
    update.mockImplementation(async (name: string) => {
      if (name === 'key') keyStoredAt = Date.now();
    });
    fireEvent.input(keyField, { target: { value: '  tx_new  ' } });
    fireEvent.input(baseField, { target: { value: 'http://localhost:8000/' } });
    fireEvent.click(button);
    await screen.findByText('Ключ принят: ООО Ромашка, тариф «Профи»');
    expect(alert()!.className).toBe('alert ok');
    const req = native.http.requests[0];
    expect(req.url).toBe('http://localhost:8000/api/public/v1/me');
    expect(req.headers['x-api-key']).toBe('tx_new');
    expect(update.mock.calls).toEqual([
      ['base', 'http://localhost:8000/'],
      ['key', 'tx_new'],
    ]);
    let doneAt = 0;
    onDone.mockImplementation(() => (doneAt = Date.now()));
    expect(onDone).not.toHaveBeenCalled();
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1), { timeout: 1500 });
    expect(doneAt - keyStoredAt).toBeGreaterThanOrEqual(495);
  });

  it('waits for the stored base before storing the key', async () => {
    fakeNative();
    const base = deferred<void>();
    const update = vi.fn((name: string) => (name === 'base' ? base.promise : Promise.resolve()));
    render(<ConnectScreen st={settings({ key: 'tx_k' })} update={update as never} onDone={() => {}} me={null} />);
    fireEvent.click(screen.getByRole('button', { name: 'Проверить и сохранить' }));
    await waitFor(() => expect(update).toHaveBeenCalledTimes(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(update).toHaveBeenCalledTimes(1);
    base.resolve();
    await waitFor(() => expect(update).toHaveBeenCalledTimes(2));
  });

  it('names the tier id when the answer has no tier title', async () => {
    fakeNative({ route: (_r, p) => (p.endsWith('/me') ? { status: 200, body: { partner: 'ИП Петров', tier: 'free' } } : undefined) });
    const { button } = show(settings({ key: 'tx_k' }));
    fireEvent.click(button);
    await screen.findByText('Ключ принят: ИП Петров, тариф «free»');
  });

  it.each([
    ['status 401', { status: 401 }, 'Ключ не принят — проверьте API-ключ'],
    ['the service text', { status: 403, body: { detail: 'Ключ отозван' } }, 'Ключ отозван'],
  ])('shows %s and stores nothing', async (_what, answer, text) => {
    fakeNative({ route: (_r, p) => (p.endsWith('/me') ? (answer as FakeAnswer) : undefined) });
    const { update, onDone, button } = show(settings({ key: 'tx_k' }));
    fireEvent.click(button);
    await screen.findByText(text);
    expect(alert()!.className).toBe('alert err');
    expect(update).not.toHaveBeenCalled();
    await new Promise((r) => setTimeout(r, 600));
    expect(onDone).not.toHaveBeenCalled();
  });

  it('a refused address shows the native text after "Нет связи с сервером: "', async () => {
    const native = fakeNative();
    native.ipc.on('plugin:http|fetch', ({ clientConfig }) => {
      throw 'url not allowed on the configured scope: ' + clientConfig.url;
    });
    const { update, baseField, button } = show(settings({ key: 'tx_k' }));
    fireEvent.input(baseField, { target: { value: 'https://evil.example' } });
    fireEvent.click(button);
    await screen.findByText('Нет связи с сервером: url not allowed on the configured scope: https://evil.example/api/public/v1/me');
    expect(update).not.toHaveBeenCalled();
  });

  it('an empty address fails with the text form of the parser error', async () => {
    const native = fakeNative();
    const { baseField, button } = show(settings({ key: 'tx_k' }));
    fireEvent.input(baseField, { target: { value: '' } });
    fireEvent.click(button);
    await waitFor(() => expect(alert()?.textContent).toMatch(/^Нет связи с сервером: TypeError: /));
    expect(native.ipc.calls).toHaveLength(0);
  });

  it('while busy the button shows the spinner, is disabled, and a second click sends nothing', async () => {
    const answer = deferred<FakeAnswer>();
    const native = fakeNative({ route: () => answer.promise });
    const { button } = show(settings({ key: 'tx_k' }));
    fireEvent.click(button);
    await waitFor(() => expect(button.disabled).toBe(true));
    expect(button.querySelector('.spin')).toBeTruthy();
    expect(button.textContent).toBe('');
    fireEvent.click(button);
    answer.resolve({ status: 401 });
    await screen.findByText('Ключ не принят — проверьте API-ключ');
    expect(button.disabled).toBe(false);
    expect(native.http.requests).toHaveLength(1);
  });

  it('clears the old message when a new check starts', async () => {
    const answer = deferred<FakeAnswer>();
    let calls = 0;
    fakeNative({ route: () => (++calls === 1 ? { status: 429 } : answer.promise) });
    const { button } = show(settings({ key: 'tx_k' }));
    fireEvent.click(button);
    await screen.findByText('Слишком часто — подождите');
    fireEvent.click(button);
    await waitFor(() => expect(alert()).toBeNull());
    answer.resolve({ status: 200, body: ME });
    await screen.findByText(/Ключ принят/);
  });
});

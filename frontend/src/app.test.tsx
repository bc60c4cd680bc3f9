import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from './app';
import { deferred, fakeNative, ME, SAMPLE } from './testkit';
import type { FakeAnswer } from './native/fake';

afterEach(() => {
  cleanup();
  window.__TERRANOX_IPC__ = undefined;
});

const nav = (label: string) => screen.getByRole('button', { name: new RegExp(label) });
const footer = () => document.querySelector('.foot') as HTMLElement;

describe('shell start', () => {
  it('without a key: loading, then the connect screen locked', async () => {
    const load = deferred<number>();
    const native = fakeNative();
    native.ipc.on('plugin:store|load', () => load.promise);
    render(<App />);
    expect(screen.getByText('Загрузка…')).toHaveProperty('className', 'empty');
    expect(document.querySelector('.side')).toBeNull();
    load.resolve(7);
    await screen.findByText('Подключение к API');
    expect(nav('Настройки').className).toBe('active');
    expect((nav('Настройки') as HTMLButtonElement).disabled).toBe(false);
    for (const label of ['Проверка участка', 'Пакет / сравнение', 'История', 'Аккаунт и квота']) {
      expect((nav(label) as HTMLButtonElement).disabled).toBe(true);
    }
    expect(footer().textContent).toBe('Введите API-ключ в настройках');
    expect(native.http.requests).toHaveLength(0);
  });

  it('draws the sidebar: brand, five items with icons in order', async () => {
    fakeNative({ key: 'tx_k' });
    render(<App />);
    await screen.findByRole('heading', { name: 'Проверка участка' });
    const logo = document.querySelector('.brand img') as HTMLImageElement;
    expect(logo.className).toBe('brand-logo');
    expect(logo.getAttribute('src')).toBe('/qk-logo.png');
    expect(logo.alt).toBe('Тальвера');
    expect(document.querySelector('.brand-sub')!.textContent).toBe('Терранокс · десктоп');
    const items = [...document.querySelectorAll('.nav button')].map((b) => [b.querySelector('.ico')!.textContent, b.textContent]);
    expect(items).toEqual([
      ['◎', '◎Проверка участка'],
      ['☷', '☷Пакет / сравнение'],
      ['⟲', '⟲История'],
      ['◔', '◔Аккаунт и квота'],
      ['⚙', '⚙Настройки'],
    ]);
  });

  it('with a key: the check screen and the footer after the account answer', async () => {
    const me = deferred<FakeAnswer>();
    const native = fakeNative({ key: 'tx_k', route: (_r, path) => (path.endsWith('/me') ? me.promise : undefined) });
    render(<App />);
    await screen.findByRole('heading', { name: 'Проверка участка' });
    expect(footer().textContent).toBe('Ключ проверяется…');
    me.resolve({ status: 200, body: { ...ME, left_month: 0 } });
    await waitFor(() => expect(footer().textContent).toBe('ООО РомашкаПрофиосталось в месяце: 0'));
    expect(footer().querySelector('.pill')!.textContent).toBe('Профи');
    expect(footer().querySelectorAll('b')[1].textContent).toBe('0');
    expect(native.http.requests[0].headers['x-api-key']).toBe('tx_k');
  });

  it.each([
    [{ left_month: undefined }, 'ООО РомашкаПрофи'],
    [{ left_month: null }, 'ООО РомашкаПрофи'],
    [{ left_month: '12' }, 'ООО РомашкаПрофи'],
    [{ left_month: 12345 }, 'ООО РомашкаПрофиосталось в месяце: 12345'],
    [{ tier_title: '' }, 'ООО Ромашкаproосталось в месяце: 42'],
    [{ tier_title: undefined }, 'ООО Ромашкаproосталось в месяце: 42'],
  ])('footer for %j', async (patch, text) => {
    fakeNative({ key: 'tx_k', route: (_r, p) => (p.endsWith('/me') ? { status: 200, body: { ...ME, ...patch } } : undefined) });
    render(<App />);
    await waitFor(() => expect(footer().textContent).toBe(text));
  });

  it('a failed account request leaves the footer checking and is not retried', async () => {
    const native = fakeNative({ key: 'tx_k', route: (_r, p) => (p.endsWith('/me') ? { status: 401 } : undefined) });
    render(<App />);
    await waitFor(() => expect(native.http.requests).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(footer().textContent).toBe('Ключ проверяется…');
    fireEvent.click(nav('История'));
    fireEvent.click(nav('Проверка участка'));
    await new Promise((r) => setTimeout(r, 10));
    expect(native.http.requests).toHaveLength(1);
  });
});

describe('shell navigation', () => {
  it('the connect screen stays after success when "Настройки" was pressed while locked, until onDone', async () => {
    const native = fakeNative();
    render(<App />);
    await screen.findByText('Подключение к API');
    fireEvent.click(nav('Настройки'));
    fireEvent.input(screen.getByLabelText('API-ключ (X-Api-Key)'), { target: { value: 'tx_new' } });
    fireEvent.click(screen.getByRole('button', { name: 'Проверить и сохранить' }));
    await screen.findByText('Ключ принят: ООО Ромашка, тариф «Профи»');
    expect((nav('История') as HTMLButtonElement).disabled).toBe(false);
    expect(nav('Настройки').className).toBe('active');
    await screen.findByRole('heading', { name: 'Проверка участка' }, { timeout: 2000 });
    expect(native.keyring.key).toBe('tx_new');
  });

  it('a first connection shows the check screen at once', async () => {
    fakeNative();
    render(<App />);
    await screen.findByText('Подключение к API');
    fireEvent.input(screen.getByLabelText('API-ключ (X-Api-Key)'), { target: { value: 'tx_new' } });
    fireEvent.click(screen.getByRole('button', { name: 'Проверить и сохранить' }));
    await screen.findByRole('heading', { name: 'Проверка участка' });
    expect(screen.queryByText(/Ключ принят/)).toBeNull();
    await waitFor(() => expect(footer().textContent).toContain('ООО Ромашка'));
  });

  it('a new address and key take effect together without a restart', async () => {
    const native = fakeNative({ key: 'tx_k', route: (_r, p) => (p.endsWith('/express') ? { status: 200, body: SAMPLE } : undefined) });
    render(<App />);
    await screen.findByRole('heading', { name: 'Проверка участка' });
    fireEvent.click(nav('Настройки'));
    fireEvent.input(screen.getByLabelText('Base URL'), { target: { value: 'http://127.0.0.1:8080/' } });
    fireEvent.input(screen.getByLabelText('API-ключ (X-Api-Key)'), { target: { value: 'tx_second' } });
    fireEvent.click(screen.getByRole('button', { name: 'Проверить и сохранить' }));
    await screen.findByRole('heading', { name: 'Проверка участка' }, { timeout: 2000 });
    fireEvent.input(screen.getByPlaceholderText('50:04:0080501:6165'), { target: { value: '50:04:0080501:6165' } });
    fireEvent.click(screen.getByRole('button', { name: 'Проверить' }));
    await screen.findByText('Можно брать с оговорками');
    const last = native.http.requests.at(-1)!;
    expect(last.url).toBe('http://127.0.0.1:8080/api/public/v1/parcel/50%3A04%3A0080501%3A6165/express');
    // Both updates took effect: the new base and the new key.
    expect(last.headers['x-api-key']).toBe('tx_second');
    expect(native.keyring.key).toBe('tx_second');
    expect(native.store.saved).toMatchObject({ base: 'http://127.0.0.1:8080/' });
  });

  it('an account answer for a key that is no longer current does not replace the current one', async () => {
    const answers: Record<string, ReturnType<typeof deferred<FakeAnswer>>[]> = { tx_old: [], tx_new: [] };
    fakeNative({
      key: 'tx_old',
      route: (req, p) => {
        if (!p.endsWith('/me')) return undefined;
        const d = deferred<FakeAnswer>();
        answers[req.headers['x-api-key']].push(d);
        return d.promise;
      },
    });
    render(<App />);
    await screen.findByRole('heading', { name: 'Проверка участка' });
    await waitFor(() => expect(answers.tx_old).toHaveLength(1));
    fireEvent.click(nav('Настройки'));
    fireEvent.input(screen.getByLabelText('API-ключ (X-Api-Key)'), { target: { value: 'tx_new' } });
    fireEvent.click(screen.getByRole('button', { name: 'Проверить и сохранить' }));
    await waitFor(() => expect(answers.tx_new).toHaveLength(1));
    answers.tx_new[0].resolve({ status: 200, body: { ...ME, partner: 'Новый' } });
    // The shell's own request for the new key, then the stale one for the old key.
    await waitFor(() => expect(answers.tx_new).toHaveLength(2));
    answers.tx_new[1].resolve({ status: 200, body: { ...ME, partner: 'Новый' } });
    await waitFor(() => expect(footer().textContent).toContain('Новый'));
    answers.tx_old[0].resolve({ status: 200, body: { ...ME, partner: 'Старый' } });
    await new Promise((r) => setTimeout(r, 20));
    expect(footer().textContent).toContain('Новый');
  });
});

describe('shell and the screens', () => {
  const withExpress = () =>
    fakeNative({
      key: 'tx_k',
      route: (req, p) =>
        p.endsWith('/express')
          ? { status: 200, body: { ...SAMPLE, cadastral_number: decodeURIComponent(p.split('/')[5]) } }
          : undefined,
    });

  it('a check shows at once in the history; a number opened from the history is checked each time', async () => {
    const native = withExpress();
    render(<App />);
    await screen.findByRole('heading', { name: 'Проверка участка' });
    fireEvent.input(screen.getByPlaceholderText('50:04:0080501:6165'), { target: { value: '50:04:0080501:6165' } });
    fireEvent.keyDown(screen.getByPlaceholderText('50:04:0080501:6165'), { key: 'Enter' });
    await screen.findByText('Можно брать с оговорками');
    await waitFor(() => expect(native.store.saved?.history).toHaveLength(1));
    fireEvent.click(nav('История'));
    const cell = await screen.findByText('50:04:0080501:6165');
    for (let round = 1; round <= 2; round++) {
      fireEvent.click(round === 1 ? cell : await screen.findByText('50:04:0080501:6165'));
      await screen.findByText('Можно брать с оговорками');
      expect((screen.getByPlaceholderText('50:04:0080501:6165') as HTMLInputElement).value).toBe('50:04:0080501:6165');
      await waitFor(() => expect(native.http.requests.filter((r) => r.url.endsWith('/express'))).toHaveLength(1 + round));
      fireEvent.click(nav('История'));
    }
  });

  it('leaving a check under way discards the screen but keeps the history entry', async () => {
    const answer = deferred<FakeAnswer>();
    const native = fakeNative({ key: 'tx_k', route: (_r, p) => (p.endsWith('/express') ? answer.promise : undefined) });
    render(<App />);
    await screen.findByRole('heading', { name: 'Проверка участка' });
    fireEvent.input(screen.getByPlaceholderText('50:04:0080501:6165'), { target: { value: '50:04:0080501:6165' } });
    fireEvent.click(screen.getByRole('button', { name: 'Проверить' }));
    await waitFor(() => expect(native.http.requests.some((r) => r.url.endsWith('/express'))).toBe(true));
    fireEvent.click(nav('Пакет / сравнение'));
    answer.resolve({ status: 200, body: SAMPLE });
    await waitFor(() => expect(native.store.saved?.history).toHaveLength(1));
    fireEvent.click(nav('Проверка участка'));
    expect((screen.getByPlaceholderText('50:04:0080501:6165') as HTMLInputElement).value).toBe('');
    expect(screen.queryByText('Можно брать с оговорками')).toBeNull();
    fireEvent.click(nav('История'));
    await screen.findByText('50:04:0080501:6165');
  });

  it('the account screen receives the account information', async () => {
    fakeNative({ key: 'tx_k', route: (_r, p) => (p.endsWith('/tariffs') ? { status: 200, body: { tiers: {}, modules: {} } } : undefined) });
    render(<App />);
    await waitFor(() => expect(footer().textContent).toContain('ООО Ромашка'));
    fireEvent.click(nav('Аккаунт и квота'));
    expect(nav('Аккаунт и квота').className).toBe('active');
    await waitFor(() => expect(within(document.querySelector('.main') as HTMLElement).getAllByText(/ООО Ромашка/).length).toBeGreaterThan(0));
  });
});

describe('page start', () => {
  it('a failure while the first rendering starts is reported as RENDER', async () => {
    fakeNative();
    document.body.innerHTML = '';
    vi.resetModules();
    const render = vi.fn(() => {
      throw new TypeError('no root');
    });
    vi.doMock('preact', async (orig) => ({ ...(await orig<typeof import('preact')>()), render }));
    await import('./main');
    expect(render).toHaveBeenCalled();
    expect(document.title).toBe('RENDER: TypeError: no root');
    vi.doUnmock('preact');
  });
});

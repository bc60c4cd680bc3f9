import { cleanup, fireEvent, render, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeHttp, installFakeIpc, type FakeAnswer, type FakeHttp, type FakeIpc } from '../native/fake';
import type { AccountInfo, Client, Tariffs } from '../types';
import { AccountScreen } from './account';

const NBSP = '\u00a0';

function account(fields: Record<string, unknown> = {}): AccountInfo {
  return {
    partner: 'ООО Ромашка',
    prefix: 'tx_live_ab12',
    tier: 'pro',
    tier_title: 'Профи',
    price_year: 120000,
    active: true,
    created: '2025-02-01T10:00:00Z',
    note: 'служебная заметка',
    modules: [
      { key: 'egrn', title: 'ЕГРН', enabled: true },
      { key: 'zouit', title: 'ЗОУИТ', enabled: false },
    ],
    ...fields,
  };
}

const TARIFFS: Tariffs = {
  tiers: {
    free: { title: 'Бесплатный', price_year: 0, monthly_limit: 0, modules: ['egrn'] },
    pro: { title: 'Профи', price_year: 120000.5, monthly_limit: 1000, modules: ['egrn', 'zouit', 'x_new'] },
    corp: { title: 'Корпоративный', monthly_limit: null, modules: [], modules_titles: ['Всё', 'И ещё'] },
  },
  modules: { egrn: 'ЕГРН', zouit: 'ЗОУИТ' },
};

let ipc: FakeIpc;
beforeEach(() => {
  ipc = installFakeIpc();
});
afterEach(() => {
  cleanup();
  ipc.uninstall();
});

function serveTariffs(answer: FakeAnswer | (() => FakeAnswer | Promise<FakeAnswer>)): FakeHttp {
  return fakeHttp(ipc, (req) => {
    if (!req.url.endsWith('/api/public/v1/tariffs')) throw 'unexpected ' + req.url;
    return typeof answer === 'function' ? answer() : answer;
  });
}

const client = (): Client => ({ base: 'http://127.0.0.1:8787', key: 'secret-key' });

function renderAccount(me: AccountInfo | null, refresh = vi.fn()) {
  const view = render(<AccountScreen client={client()} me={me} refresh={refresh} />);
  const kv = () =>
    [...view.container.querySelectorAll('dl.kv dt')].map((dt) => [dt.textContent, dt.nextElementSibling!.textContent]);
  const tariffCard = () => [...view.container.querySelectorAll('.card')].find((c) => c.querySelector('h3')?.textContent === 'Тарифы API');
  return { ...view, refresh, kv, tariffCard };
}

describe('account screen without account information', () => {
  it('shows only the placeholder card, even with the tariff table', async () => {
    const http = serveTariffs({ body: TARIFFS });
    const { container } = renderAccount(null);
    await waitFor(() => expect(http.requests).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(container.querySelector('h1')!.textContent).toBe('Аккаунт и квота');
    expect(container.querySelector('.lead')!.textContent).toBe(
      'Тариф, подключённые модули и расход. Запрос квоту не тратит.',
    );
    const cards = container.querySelectorAll('.card');
    expect(cards).toHaveLength(1);
    expect(cards[0].innerHTML).toBe(
      '<div class="empty">Данные аккаунта недоступны — проверьте ключ в настройках</div>',
    );
  });
});

describe('card "Ключ"', () => {
  it('lists the fixed rows, then the further scalar fields in answer order', () => {
    serveTariffs({ status: 500 });
    const me = account({
      monthly_limit: 1000,
      contact: 'ivan@example.ru',
      used_month: 12,
      history: [1, 2],
      left_month: 988,
      limits: { a: 1 },
      nothing: null,
      ratio: 0.25,
      big: 1e21,
      trial: false,
      balance: 1234567.5,
      requests: 0,
    });
    const { kv, container } = renderAccount(me);
    expect(kv()).toEqual([
      ['Владелец', 'ООО Ромашка'],
      ['Ключ', 'tx_live_ab12'],
      ['Тариф', 'Профи'],
      ['Цена в год', `120${NBSP}000 ₽`],
      ['Активен', 'да'],
      ['Выдан', '2025-02-01T10:00:00Z'],
      ['Лимит в месяц', '1000'],
      ['contact', 'ivan@example.ru'],
      ['Израсходовано', '12'],
      ['Осталось', '988'],
      ['ratio', '0.25'],
      ['big', '1000000000000000000000'],
      ['trial', 'false'],
      ['Баланс', '1234567.5'],
      ['Запросов', '0'],
    ]);
    expect(container.textContent).not.toContain('служебная заметка');
    expect(container.textContent).not.toContain('secret-key');
    expect(container.querySelector('dl')!.className).toBe('kv sel');
    expect(container.querySelector('dl dd .badge')!.className).toBe('badge ok');
  });

  it.each<[string, Record<string, unknown>, string, string]>([
    ['a zero price', { price_year: 0 }, 'Цена в год', 'бесплатно'],
    ['no price', { price_year: undefined }, 'Цена в год', 'бесплатно'],
    ['a null price', { price_year: null }, 'Цена в год', 'бесплатно'],
    ['a fractional price', { price_year: 1234.5678 }, 'Цена в год', `1${NBSP}234,568 ₽`],
    ['an empty tier title', { tier_title: '' }, 'Тариф', 'pro'],
    ['no tier title', { tier_title: undefined }, 'Тариф', 'pro'],
    ['a field named constructor', { constructor: 'c' }, 'constructor', 'c'],
    ['a field named toString', { toString: 't' }, 'toString', 't'],
    ['a field named valueOf', { valueOf: 2 }, 'valueOf', '2'],
    ['a field named hasOwnProperty', { hasOwnProperty: true }, 'hasOwnProperty', 'true'],
    ['a field named __proto__', JSON.parse('{"__proto__": "p"}'), '__proto__', 'p'],
  ])('%s', (_name, fields, term, value) => {
    serveTariffs({ status: 500 });
    const { kv } = renderAccount(account(fields));
    expect(kv().find(([t]) => t === term)![1]).toBe(value);
  });

  it('marks an inactive key with a red badge', () => {
    serveTariffs({ status: 500 });
    const { container } = renderAccount(account({ active: false }));
    const dd = [...container.querySelectorAll('dt')].find((dt) => dt.textContent === 'Активен')!.nextElementSibling!;
    expect(dd.innerHTML).toBe('<span class="badge fail">нет</span>');
  });

  it('"Обновить" calls refresh', () => {
    serveTariffs({ status: 500 });
    const { container, refresh } = renderAccount(account());
    const button = container.querySelector('.row button') as HTMLButtonElement;
    expect(button.className).toBe('btn sm');
    expect(button.textContent).toBe('Обновить');
    fireEvent.click(button);
    expect(refresh).toHaveBeenCalledTimes(1);
  });
});

describe('card "Модули"', () => {
  it('marks included modules with ✓ and the others with – at lower opacity', () => {
    serveTariffs({ status: 500 });
    const { container } = renderAccount(account());
    const items = [...container.querySelectorAll('ul.risks li')] as HTMLElement[];
    expect(
      items.map((li) => [
        li.className,
        li.querySelector('.ic')!.textContent,
        li.querySelector('.t')!.textContent,
        (li.querySelector('.t') as HTMLElement).style.opacity,
      ]),
    ).toEqual([
      ['ok', '✓', 'ЕГРН', '1'],
      ['info', '–', 'ЗОУИТ', '0.55'],
    ]);
    expect(container.querySelector('.grid2')!.children).toHaveLength(2);
  });

  it.each<[string, unknown, string]>([
    ['true', true, 'ok'],
    ['false', false, 'info'],
    ['the text "false"', 'false', 'info'],
    ['the text "true"', 'true', 'info'],
    ['1', 1, 'info'],
    ['absent', undefined, 'info'],
  ])('a module whose enabled is %s', (_name, enabled, cls) => {
    serveTariffs({ status: 500 });
    const { container } = renderAccount(account({ modules: [{ key: 'm', title: 'М', enabled }] }));
    const li = container.querySelector('ul.risks li') as HTMLElement;
    expect([li.className, li.querySelector('.ic')!.textContent]).toEqual([cls, cls === 'ok' ? '✓' : '–']);
  });

  it('draws an empty list when the account has no module list', () => {
    serveTariffs({ status: 500 });
    const { container } = renderAccount(account({ modules: undefined }));
    expect(container.querySelectorAll('ul.risks li')).toHaveLength(0);
    expect(container.querySelectorAll('dl.kv dt').length).toBeGreaterThan(0);
  });
});

describe('card "Тарифы API"', () => {
  it('asks for the table without the key and lists the tiers in answer order', async () => {
    const http = serveTariffs({ body: TARIFFS });
    const { tariffCard } = renderAccount(account());
    await waitFor(() => expect(tariffCard()).toBeTruthy());
    expect(http.requests[0].url).toBe('http://127.0.0.1:8787/api/public/v1/tariffs');
    expect(http.requests[0].headers['x-api-key']).toBeUndefined();

    const card = tariffCard()!;
    expect([...card.querySelectorAll('th')].map((th) => [th.textContent, th.className])).toEqual([
      ['Тариф', ''],
      ['₽ / год', 'num'],
      ['Запросов в месяц', 'num'],
      ['Модули', ''],
    ]);
    const rows = [...card.querySelectorAll('tbody tr')] as HTMLElement[];
    expect(rows.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent))).toEqual([
      ['Бесплатный', '—', '0', 'ЕГРН'],
      ['Профи ваш', `120${NBSP}000,5`, '1000', 'ЕГРН · ЗОУИТ · x_new'],
      ['Корпоративный', '—', '—', 'Всё · И ещё'],
    ]);
    expect(rows.map((tr) => tr.style.fontWeight)).toEqual(['', '700', '']);
    expect(rows[1].querySelector('td')!.innerHTML).toBe('Профи <span class="badge ok">ваш</span>');
    expect([...rows[0].querySelectorAll('td')].map((td) => td.className)).toEqual(['', 'num', 'num', 'sel']);
    expect(card.querySelector('.tbl-wrap > table.tbl')).not.toBeNull();
    expect(card.querySelector('.hint')!.textContent).toBe('Смена тарифа и пополнение — в кабинете партнёра на сайте.');
  });

  it('marks no tier when the account tier matches none', async () => {
    serveTariffs({ body: TARIFFS });
    const { tariffCard } = renderAccount(account({ tier: 'legacy' }));
    await waitFor(() => expect(tariffCard()).toBeTruthy());
    expect(tariffCard()!.querySelector('.badge')).toBeNull();
    expect([...tariffCard()!.querySelectorAll('tbody tr')].every((tr) => (tr as HTMLElement).style.fontWeight === '')).toBe(true);
  });

  it.each<[string, FakeAnswer]>([
    ['a service failure', { status: 503, body: '<html>down</html>' }],
    ['an answer that is not JSON', { status: 200, body: 'not json' }],
  ])('shows the account cards but no tariff card after %s', async (_name, answer) => {
    const http = serveTariffs(answer);
    const { container, tariffCard } = renderAccount(account());
    await waitFor(() => expect(http.requests).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(tariffCard()).toBeUndefined();
    expect(container.querySelector('.grid2')).not.toBeNull();
  });

  it('shows no tariff card when the native side refuses the request', async () => {
    serveTariffs({ body: TARIFFS });
    ipc.on('plugin:http|fetch', () => {
      throw 'url not allowed on the configured scope: http://127.0.0.1:8787/api/public/v1/tariffs';
    });
    const { container, tariffCard } = renderAccount(account());
    await waitFor(() => expect(ipc.callsOf('plugin:http|fetch')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(tariffCard()).toBeUndefined();
    expect(container.querySelector('.grid2')).not.toBeNull();
  });

  it('survives a table without tiers, module titles or module lists', async () => {
    serveTariffs({ body: { tiers: { bare: { title: 'Голый' } } } });
    const { tariffCard } = renderAccount(account());
    await waitFor(() => expect(tariffCard()).toBeTruthy());
    expect([...tariffCard()!.querySelectorAll('tbody td')].map((td) => td.textContent)).toEqual([
      'Голый',
      '—',
      '—',
      '',
    ]);
    cleanup();
    serveTariffs({ body: { modules: {} } });
    const second = renderAccount(account());
    await waitFor(() => expect(second.tariffCard()).toBeTruthy());
    expect(second.tariffCard()!.querySelectorAll('tbody tr')).toHaveLength(0);
  });

  it('asks again at every change of the shell and keeps the table when a later request fails', async () => {
    let fail = false;
    const http = serveTariffs(() => (fail ? { status: 500 } : { body: TARIFFS }));
    const refresh = vi.fn();
    const view = render(<AccountScreen client={client()} me={account()} refresh={refresh} />);
    await waitFor(() => expect(view.container.querySelectorAll('tbody tr')).toHaveLength(3));
    fail = true;
    view.rerender(<AccountScreen client={client()} me={account({ used_month: 13 })} refresh={refresh} />);
    await waitFor(() => expect(http.requests).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 10));
    expect(view.container.querySelectorAll('tbody tr')).toHaveLength(3);
  });

  it('drops an answer that arrives after the screen is left', async () => {
    let release: (a: FakeAnswer) => void = () => {};
    const http = serveTariffs(() => new Promise<FakeAnswer>((r) => (release = r)));
    const errors = vi.spyOn(console, 'error');
    const { unmount } = renderAccount(account());
    await waitFor(() => expect(http.requests).toHaveLength(1));
    unmount();
    release({ body: TARIFFS });
    await new Promise((r) => setTimeout(r, 10));
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

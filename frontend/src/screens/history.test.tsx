// A zone far from UTC, so a UTC instant and its local time fall on different days.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const previousZone = env.TZ;
env.TZ = 'Asia/Vladivostok';

import { cleanup, fireEvent, render, waitFor } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStore, installFakeIpc, type FakeIpc } from '../native/fake';
import { resetSettingsForTests } from '../settings';
import type { HistoryEntry, Settings } from '../types';
import { formatWhen, HistoryScreen } from './history';

const A = '50:04:0080501:6165';
const B = '77:01:0001008:1013';

function entry(fields: Partial<HistoryEntry>): HistoryEntry {
  return {
    cad: A,
    address: 'д. Ивановка',
    score: 7.5,
    level: 'yellow',
    status_label: 'Проверить',
    at: new Date(2026, 2, 3, 9, 5).getTime(),
    ...fields,
  };
}

function settings(history: HistoryEntry[]): Settings {
  return { key: 'k', base: 'http://127.0.0.1:1', history, saveDir: '', withEgrn: false };
}

let ipc: FakeIpc;
beforeEach(() => {
  resetSettingsForTests();
  ipc = installFakeIpc();
});
afterEach(() => {
  cleanup();
  ipc.uninstall();
});
afterAll(() => {
  if (previousZone === undefined) delete env.TZ;
  else env.TZ = previousZone;
});

function renderHistory(history: HistoryEntry[]) {
  const setSt = vi.fn();
  const openCad = vi.fn();
  const view = render(<HistoryScreen st={settings(history)} setSt={setSt} openCad={openCad} />);
  const rows = () => [...view.container.querySelectorAll('tbody tr')].map((tr) => [...tr.querySelectorAll('td')]);
  return { ...view, setSt, openCad, rows };
}

describe('formatWhen', () => {
  it.each([
    ['09:05 on 3 March, local time', new Date(2026, 2, 3, 9, 5).getTime(), '03.03, 09:05'],
    ['midnight, 24-hour clock', new Date(2026, 0, 1, 0, 0).getTime(), '01.01, 00:00'],
    ['an afternoon', new Date(2025, 11, 14, 17, 45).getTime(), '14.12, 17:45'],
    ['a UTC instant shown in the local zone', Date.UTC(2026, 11, 13, 23, 5), '14.12, 09:05'],
    ['a damaged time', NaN, '—'],
    ['a time beyond the calendar', 8.64e15 + 1, '—'],
    ['a text instead of a time', 'вчера' as unknown as number, '—'],
  ])('%s', (_name, at, text) => {
    expect(formatWhen(at)).toBe(text);
  });
});

describe('history screen', () => {
  it('shows the placeholder and no clear button for an empty list', () => {
    const { container } = renderHistory([]);
    expect(container.querySelector('h1')!.textContent).toBe('История проверок');
    expect(container.querySelector('.lead')!.textContent).toBe(
      'Хранится только на этом компьютере. Нажмите номер, чтобы открыть участок снова.',
    );
    const card = container.querySelector('.card')!;
    expect(card.className).toBe('card tbl-wrap');
    expect(card.innerHTML).toBe('<div class="empty">Пока пусто — проверьте первый участок</div>');
    expect(container.querySelector('button')).toBeNull();
  });

  it('draws one row per entry in the list order', () => {
    const { container, rows } = renderHistory([
      entry({ cad: A, score: 7.5, level: 'yellow' }),
      entry({ cad: B, score: null, level: '', status_label: 'Нет данных', address: '' }),
      entry({ cad: '50:28:0010506:12', score: 10, level: 'ok', status_label: 'Норма' }),
    ]);
    expect([...container.querySelectorAll('th')].map((th) => [th.textContent, th.className])).toEqual([
      ['Когда', ''],
      ['Кадастровый №', ''],
      ['Адрес', ''],
      ['Балл', 'num'],
      ['Статус', ''],
    ]);
    const [a, b, c] = rows();
    expect(a.map((td) => td.className)).toEqual(['', 'cad', 'sel', 'num', '']);
    expect(a.map((td) => td.textContent)).toEqual(['03.03, 09:05', A, 'д. Ивановка', '7,5', 'Проверить']);
    expect(a[3].innerHTML).toBe('<b>7,5</b>');
    expect(a[4].innerHTML).toBe('<span class="badge yellow"><span class="dot"></span>Проверить</span>');
    expect(b[3].textContent).toBe('—');
    expect(b[4].querySelector('span')!.className).toBe('badge');
    expect(b[4].textContent).toBe('Нет данных');
    expect(c[3].textContent).toBe('10');
    expect(c[4].querySelector('span')!.className).toBe('badge ok');
  });

  it('tolerates Settings without a history list', () => {
    const { container } = render(
      <HistoryScreen st={{ ...settings([]), history: undefined as never }} setSt={vi.fn()} openCad={vi.fn()} />,
    );
    expect(container.querySelector('.empty')!.textContent).toBe('Пока пусто — проверьте первый участок');
  });

  it('opens a number on the check screen', () => {
    const { rows, openCad } = renderHistory([entry({ cad: A }), entry({ cad: B })]);
    fireEvent.click(rows()[1][1]);
    expect(openCad).toHaveBeenCalledWith(B);
  });

  it('holds each number in a button that Tab reaches; pressing it opens the number once', () => {
    const { rows, openCad } = renderHistory([entry({ cad: A }), entry({ cad: B })]);
    const button = rows()[1][1].querySelector('button')!;
    expect(button.type).toBe('button');
    expect(button.tabIndex).toBe(0);
    expect(button.textContent).toBe(B);
    fireEvent.click(button);
    expect(openCad.mock.calls).toEqual([[B]]);
  });

  it('clears the stored history without asking, then the shown one', async () => {
    const store = fakeStore(ipc, { history: [entry({})], base: 'http://127.0.0.1:1' });
    const { container, setSt } = renderHistory([entry({})]);
    const button = container.querySelector('.row button') as HTMLButtonElement;
    expect(button.className).toBe('btn sm danger');
    expect(button.textContent).toBe('Очистить историю');
    fireEvent.click(button);
    await waitFor(() => expect(setSt).toHaveBeenCalledWith({ history: [] }));
    expect(store.saved).toEqual({ history: [], base: 'http://127.0.0.1:1' });
    const order = ipc.calls.map((c) => c.cmd);
    expect(order).toEqual(['plugin:store|load', 'plugin:store|set', 'plugin:store|save']);
  });

  it('shows the placeholder once the shell takes the emptied list', async () => {
    fakeStore(ipc, { history: [entry({})] });
    function Shell() {
      const [st, setState] = useState(settings([entry({ cad: A }), entry({ cad: B })]));
      return <HistoryScreen st={st} setSt={(patch) => setState((s) => ({ ...s, ...patch }))} openCad={() => {}} />;
    }
    const { container } = render(<Shell />);
    expect(container.querySelectorAll('tbody tr')).toHaveLength(2);
    fireEvent.click(container.querySelector('.row button')!);
    await waitFor(() => expect(container.querySelector('.empty')).not.toBeNull());
    expect(container.querySelector('table')).toBeNull();
    expect(container.querySelector('button')).toBeNull();
  });

  it('empties the shown list even when the store refuses', async () => {
    ipc.on('plugin:store|load', () => {
      throw 'Command plugin:store|load not allowed by ACL';
    });
    const { container, setSt } = renderHistory([entry({})]);
    fireEvent.click(container.querySelector('.row button')!);
    await waitFor(() => expect(setSt).toHaveBeenCalledWith({ history: [] }));
  });
});

import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeHttp, installFakeIpc, type FakeAnswer, type FakeIpc } from '../native/fake';
import type { ExpressResult } from '../types';
import { BatchScreen } from './batch';

const A = '50:04:0080501:6165';
const B = '77:01:0001008:1013';
const C = '50:28:0010506:12';
const client = { base: 'http://127.0.0.1:8787/', key: 'k-1' };

function express(cad: string, fields: Partial<ExpressResult> = {}): ExpressResult {
  return {
    cadastral_number: cad,
    address: 'Адрес ' + cad,
    area: 1234.5,
    category: 'Земли населённых пунктов',
    permitted_use: 'ИЖС',
    cadastral_value: 1500000,
    has_boundaries: true,
    zouit_count: 0,
    flood_risk: false,
    score: { value: 7.5, level: 'yellow', verdict: '' },
    status: 'warn',
    status_label: 'Проверить',
    top_risks: [],
    subscores: [],
    ...fields,
  };
}

function cadOf(url: string): string {
  const m = /\/api\/public\/v1\/parcel\/([^/]+)\/express$/.exec(url);
  if (!m) throw 'unexpected url ' + url;
  return decodeURIComponent(m[1]);
}

// jsdom lacks the property; a browser reflects it into the attribute.
Object.defineProperty(HTMLElement.prototype, 'spellcheck', {
  configurable: true,
  get(this: HTMLElement) {
    return this.getAttribute('spellcheck') !== 'false';
  },
  set(this: HTMLElement, on: boolean) {
    this.setAttribute('spellcheck', String(on));
  },
});

let ipc: FakeIpc;
beforeEach(() => {
  ipc = installFakeIpc();
});
afterEach(() => {
  cleanup();
  ipc.uninstall();
});

/** Serves every screening from a table; unknown numbers get 404. */
function serve(answers: Record<string, FakeAnswer>) {
  return fakeHttp(ipc, (req) => answers[cadOf(req.url)] ?? { status: 404, body: { detail: '' } });
}

function renderBatch(openCad = vi.fn()) {
  const view = render(<BatchScreen client={client} openCad={openCad} />);
  const textarea = view.container.querySelector('textarea')!;
  const type = (text: string) => fireEvent.input(textarea, { target: { value: text } });
  const checkButton = () => view.container.querySelector<HTMLButtonElement>('button.btn.primary')!;
  const exportButton = () => screen.getByText('⬇ CSV для Excel').closest('button')!;
  const bodyRows = () => [...view.container.querySelectorAll('tbody tr')] as HTMLTableRowElement[];
  return { ...view, textarea, type, checkButton, exportButton, bodyRows, openCad };
}

function cells(row: HTMLTableRowElement): HTMLTableCellElement[] {
  return [...row.querySelectorAll('td')];
}

describe('batch screen: input and counting', () => {
  it('draws the title, the three-line placeholder and an empty count', () => {
    const { textarea, checkButton, exportButton, container } = renderBatch();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Пакетная проверка');
    expect(container.querySelector('p.lead')!.textContent).toBe(
      'До 50 участков за раз: вставьте номера списком — через пробел, запятую или с новой строки.',
    );
    expect(textarea.className).toBe('input');
    expect(textarea.getAttribute('placeholder')).toBe(`${A}\n${C}\n${B}`);
    expect(textarea.spellcheck).toBe(false);
    expect(checkButton().textContent).toBe('Проверить ');
    expect(exportButton().disabled).toBe(true);
    expect(container.querySelector('table')).toBeNull();
    expect(container.querySelector('.hint')).toBeNull();
  });

  it.each([
    ['a repeat and a comma', `${A};${A}, ${B}`, 'Проверить 2'],
    ['an empty text', '', 'Проверить '],
    ['invalid pieces only', '12:34 nonsense', 'Проверить '],
    ['60 numbers', Array.from({ length: 60 }, (_, i) => `50:04:0080501:${i + 1}`).join('\n'), 'Проверить 50'],
  ])('%s: the button reads %j', (_name, text, label) => {
    const { type, checkButton } = renderBatch();
    type(text);
    expect(checkButton().textContent).toBe(label);
  });

  it('runs 50 of 60 numbers and draws 50 rows', async () => {
    const http = fakeHttp(ipc, (req) => ({ body: express(cadOf(req.url)) }));
    const { type, checkButton, bodyRows, container } = renderBatch();
    type(Array.from({ length: 60 }, (_, i) => `50:04:0080501:${i + 1}`).join(' '));
    fireEvent.click(checkButton());
    await waitFor(() => expect(container.querySelector('.hint')!.textContent).toBe('готово 50 из 50'));
    expect(bodyRows()).toHaveLength(50);
    expect(http.requests).toHaveLength(50);
    expect(cadOf(http.requests[49].url)).toBe('50:04:0080501:50');
  });

  it('shows the notice for a text without numbers and keeps the earlier table', async () => {
    serve({ [A]: { body: express(A) } });
    const { type, checkButton, bodyRows, container } = renderBatch();
    type(A);
    fireEvent.click(checkButton());
    await waitFor(() => expect(checkButton().textContent).toBe('Проверить 1'));
    expect(bodyRows()).toHaveLength(1);

    type('50 : 04 : 0080501 : 6165');
    expect(checkButton().textContent).toBe('Проверить ');
    fireEvent.click(checkButton());
    const notice = container.querySelector('.alert')!;
    expect(notice.className).toBe('alert ok sel');
    expect(notice.textContent).toBe('Не нашёл ни одного кадастрового номера');
    expect(bodyRows()).toHaveLength(1);
    expect(container.querySelector('.hint')!.textContent).toBe('готово 1 из 1');
  });
});

describe('batch screen: a run', () => {
  it('sends one request after another and counts progress on the button', async () => {
    const waiting: ((a: FakeAnswer) => void)[] = [];
    const http = fakeHttp(ipc, () => new Promise<FakeAnswer>((resolve) => waiting.push(resolve)));
    const { type, checkButton, exportButton, bodyRows, container } = renderBatch();
    type(`${A}\n${B}\n${C}`);
    fireEvent.click(checkButton());

    const progress = () => {
      const button = checkButton();
      return { disabled: button.disabled, spin: !!button.querySelector('.spin'), text: button.textContent };
    };
    await waitFor(() => expect(waiting).toHaveLength(1));
    expect(progress()).toEqual({ disabled: true, spin: true, text: ' 0/3' });
    expect(bodyRows()).toHaveLength(3);
    expect(bodyRows().every((r) => cells(r)[1].querySelector('.spin'))).toBe(true);
    expect(exportButton().disabled).toBe(true);
    expect(container.querySelector('.hint')!.textContent).toBe('готово 0 из 3');

    waiting[0]({ body: express(A) });
    await waitFor(() => expect(waiting).toHaveLength(2));
    expect(progress()).toEqual({ disabled: true, spin: true, text: ' 1/3' });
    expect(http.requests.map((r) => cadOf(r.url))).toEqual([A, B]);
    expect(exportButton().disabled).toBe(false);

    waiting[1]({ status: 404, body: { detail: '' } });
    await waitFor(() => expect(waiting).toHaveLength(3));
    expect(progress()).toEqual({ disabled: true, spin: true, text: ' 2/3' });
    expect(cells(bodyRows()[1])[1].innerHTML).toBe('<span class="badge fail"><span>Участок не найден в НСПД</span></span>');

    waiting[2]({ body: express(C) });
    await waitFor(() => expect(progress()).toEqual({ disabled: false, spin: false, text: 'Проверить 3' }));
    expect(container.querySelector('.hint')!.textContent).toBe('готово 2 из 3');
    expect(http.requests).toHaveLength(3);
    expect(http.requests[0].url).toBe('http://127.0.0.1:8787/api/public/v1/parcel/50%3A04%3A0080501%3A6165/express');
    expect(http.requests[0].headers['x-api-key']).toBe('k-1');
  });

  it('shows the native text of a refused request and keeps the export off when all fail', async () => {
    ipc.on('plugin:http|fetch', ({ clientConfig }) => {
      throw 'url not allowed on the configured scope: ' + clientConfig.url;
    });
    const { type, checkButton, exportButton, bodyRows } = renderBatch();
    type(`${A} ${B}`);
    fireEvent.click(checkButton());
    await waitFor(() => expect(checkButton().textContent).toBe('Проверить 2'));
    expect(bodyRows().map((r) => cells(r)[1].textContent)).toEqual([
      `url not allowed on the configured scope: http://127.0.0.1:8787/api/public/v1/parcel/50%3A04%3A0080501%3A6165/express`,
      `url not allowed on the configured scope: http://127.0.0.1:8787/api/public/v1/parcel/77%3A01%3A0001008%3A1013/express`,
    ]);
    expect(exportButton().disabled).toBe(true);
  });

  it('replaces the rows of the previous run', async () => {
    serve({ [A]: { body: express(A) }, [B]: { body: express(B) } });
    const { type, checkButton, bodyRows } = renderBatch();
    type(A);
    fireEvent.click(checkButton());
    await waitFor(() => expect(checkButton().textContent).toBe('Проверить 1'));
    type(B);
    fireEvent.click(checkButton());
    await waitFor(() => expect(bodyRows().map((r) => cells(r)[0].textContent)).toEqual([B]));
  });

  it('keeps sending its requests after the screen is left', async () => {
    const waiting: ((a: FakeAnswer) => void)[] = [];
    const http = fakeHttp(ipc, () => new Promise<FakeAnswer>((resolve) => waiting.push(resolve)));
    const errors = vi.spyOn(console, 'error');
    const { type, checkButton, unmount } = renderBatch();
    type(`${A} ${B}`);
    fireEvent.click(checkButton());
    await waitFor(() => expect(waiting).toHaveLength(1));
    unmount();
    waiting[0]({ body: express(A) });
    await waitFor(() => expect(waiting).toHaveLength(2));
    waiting[1]({ body: express(B) });
    await new Promise((r) => setTimeout(r, 10));
    expect(http.requests.map((r) => cadOf(r.url))).toEqual([A, B]);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe('batch screen: table', () => {
  it('draws area, score, status badge and the first three risks', async () => {
    const risks = ['Аренда', 'ЗОУИТ', 'Паводок', 'Четвёртый'].map((title) => ({ status: 'warn', title, detail: '' }));
    serve({
      [A]: { body: express(A, { area: 1234567.891, top_risks: risks }) },
      [B]: { body: express(B, { area: null, score: { value: 10, level: 'green', verdict: '' }, status: '' }) },
      [C]: { body: express(C, { area: 0, score: { value: null, level: 'gray' }, status: undefined, top_risks: null }) },
    });
    const { type, checkButton, bodyRows, container } = renderBatch();
    type(`${A} ${B} ${C}`);
    fireEvent.click(checkButton());
    await waitFor(() => expect(checkButton().textContent).toBe('Проверить 3'));

    const heads = [...container.querySelectorAll('thead th')].map((th) => [th.textContent, th.className]);
    expect(heads).toEqual([
      ['Кадастровый №', ''],
      ['Адрес', ''],
      ['Площадь', 'num'],
      ['Балл', 'num'],
      ['Статус', ''],
      ['Риски', ''],
    ]);
    const [a, b, c] = bodyRows().map(cells);
    expect(a.map((td) => td.className)).toEqual(['cad', 'sel', 'num', 'num', '', 'sel']);
    expect(a[1].textContent).toBe('Адрес ' + A);
    expect(a[2].textContent).toBe('1\u00a0234\u00a0567,891');
    expect(a[3].innerHTML).toBe('<b>7,5</b>');
    expect(a[4].innerHTML).toBe('<span class="badge warn"><span class="dot"></span>Проверить</span>');
    expect(a[5].textContent).toBe('Аренда · ЗОУИТ · Паводок');
    expect(b[2].textContent).toBe('');
    expect(b[3].textContent).toBe('10');
    expect(b[4].querySelector('.badge')!.className).toBe('badge green');
    expect(c[2].textContent).toBe('0');
    expect(c[3].textContent).toBe('');
    expect(c[4].querySelector('.badge')!.className).toBe('badge gray');
    expect(c[5].textContent).toBe('');
    const card = container.querySelector('.card.tbl-wrap') as HTMLElement;
    expect(card.className).toBe('card tbl-wrap');
  });

  it.each<[string, FakeAnswer]>([
    ['200 without a body', { status: 200 }],
    ['204 without a body', { status: 204 }],
  ])('a row answered %s is finished: dashes, no spinner, counted and exported', async (_name, answer) => {
    serve({ [A]: answer, [B]: { body: express(B) } });
    ipc.on('plugin:dialog|save', () => '/tmp/x.csv');
    ipc.on('plugin:fs|write_text_file', () => null);
    const { type, checkButton, exportButton, bodyRows, container } = renderBatch();
    type(`${A} ${B}`);
    fireEvent.click(checkButton());
    await waitFor(() => expect(checkButton().textContent).toBe('Проверить 2'));
    const [a] = bodyRows().map(cells);
    expect(a.map((td) => td.textContent)).toEqual([A, '—', '', '', '', '']);
    expect(container.querySelector('tbody .spin')).toBeNull();
    expect(container.querySelector('.hint')!.textContent).toBe('готово 2 из 2');
    fireEvent.click(exportButton());
    await waitFor(() => expect(ipc.callsOf('plugin:fs|write_text_file')).toHaveLength(1));
    const text = new TextDecoder().decode(ipc.callsOf('plugin:fs|write_text_file')[0].payload);
    expect(text.split('\r\n')[1]).toBe(`"${A}";"";"";"";"";"";"";"";"";"";"";""`);
  });

  it('opens a number on the check screen', async () => {
    serve({ [B]: { body: express(B) } });
    const { type, checkButton, bodyRows, openCad } = renderBatch();
    type(B);
    fireEvent.click(checkButton());
    await waitFor(() => expect(checkButton().textContent).toBe('Проверить 1'));
    fireEvent.click(cells(bodyRows()[0])[0]);
    expect(openCad).toHaveBeenCalledWith(B);
  });

  it('holds each number in a button that Tab reaches; pressing it opens the number once', async () => {
    serve({ [A]: { body: express(A) }, [B]: { status: 404, body: { detail: `Участок ${B} не найден` } } });
    const { type, checkButton, bodyRows, openCad } = renderBatch();
    type(`${A} ${B}`);
    fireEvent.click(checkButton());
    await waitFor(() => expect(checkButton().textContent).toBe('Проверить 2'));
    const button = cells(bodyRows()[1])[0].querySelector('button')!;
    expect(button.type).toBe('button');
    expect(button.tabIndex).toBe(0);
    expect(button.textContent).toBe(B);
    fireEvent.click(button);
    expect(openCad.mock.calls).toEqual([[B]]);
    // The number inside a message wraps only after its colons, as in its own cell.
    expect(cells(bodyRows()[1])[1].innerHTML).toBe(
      '<span class="badge fail"><span>Участок <span class="cad-num">77:<wbr>01:<wbr>0001008:<wbr>1013</span> не найден</span></span>',
    );
  });
});

type RejectionListener = (reason: unknown) => void;
interface TestProcess {
  listeners(event: 'unhandledRejection'): RejectionListener[];
  removeAllListeners(event: 'unhandledRejection'): void;
  on(event: 'unhandledRejection', listener: RejectionListener): void;
  off(event: 'unhandledRejection', listener: RejectionListener): void;
}

/** Runs `act` with the unhandled rejections caught here instead of failing the run. */
async function collectUnhandled(act: () => Promise<void>): Promise<unknown[]> {
  const proc = (globalThis as unknown as { process: TestProcess }).process;
  const saved = proc.listeners('unhandledRejection');
  proc.removeAllListeners('unhandledRejection');
  const caught: unknown[] = [];
  const collect = (reason: unknown) => caught.push(reason);
  proc.on('unhandledRejection', collect);
  try {
    await act();
    await new Promise((r) => setTimeout(r, 20));
  } finally {
    proc.off('unhandledRejection', collect);
    for (const listener of saved) proc.on('unhandledRejection', listener);
  }
  return caught;
}

describe('batch screen: export', () => {
  const goldenHead =
    '\uFEFF"Кадастровый номер";"Адрес";"Площадь м2";"Категория";"ВРИ";"Кад. стоимость";' +
    '"Балл";"Статус";"ЗОУИТ";"Паводок";"Риски";"Ошибка"';

  async function screenedTable() {
    serve({
      [A]: {
        body: express(A, {
          flood_risk: true,
          top_risks: [
            { status: 'fail', title: 'Залог "банк"', detail: '' },
            { status: 'warn', title: 'ЗОУИТ', detail: '' },
            { status: 'warn', title: 'Паводок', detail: '' },
            { status: 'info', title: 'Прочее', detail: '' },
          ],
        }),
      },
    });
    const view = renderBatch();
    view.type(`${A}\n${B}`);
    fireEvent.click(view.checkButton());
    await waitFor(() => expect(view.checkButton().textContent).toBe('Проверить 2'));
    return view;
  }

  it('asks for a path and writes the table as CSV there', async () => {
    const path = '/home/u/Документы/пакет;1.csv';
    ipc.on('plugin:dialog|save', () => path);
    ipc.on('plugin:fs|write_text_file', () => null);
    const { exportButton, container, bodyRows } = await screenedTable();
    expect(cells(bodyRows()[0])[5].textContent).toBe('Залог "банк" · ЗОУИТ · Паводок');
    fireEvent.click(exportButton());
    await waitFor(() => expect(container.querySelector('.alert')?.textContent).toBe('Сохранено: ' + path));

    expect(ipc.callsOf('plugin:dialog|save').map((c) => c.payload)).toEqual([
      { options: { defaultPath: 'Пакетная проверка.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] } },
    ]);
    const [write] = ipc.callsOf('plugin:fs|write_text_file');
    expect(write.options?.headers).toEqual({ path: encodeURIComponent(path), options: '{}' });
    const golden =
      goldenHead +
      '\r\n' +
      `"${A}";"Адрес ${A}";"1234.5";"Земли населённых пунктов";"ИЖС";"1500000";"7.5";"Проверить";"0";"да";` +
      '"Залог ""банк"" | ЗОУИТ | Паводок | Прочее";""' +
      '\r\n' +
      `"${B}";"";"";"";"";"";"";"";"";"";"";"Участок не найден в НСПД"`;
    expect([...(write.payload as Uint8Array)]).toEqual([...new TextEncoder().encode(golden)]);
    expect(container.querySelector('.alert')!.className).toBe('alert ok sel');
  });

  it('writes waiting rows with the number alone during a run', async () => {
    let release: (a: FakeAnswer) => void = () => {};
    fakeHttp(ipc, (req) =>
      cadOf(req.url) === A ? { body: express(A) } : new Promise<FakeAnswer>((r) => (release = r)),
    );
    ipc.on('plugin:dialog|save', () => '/tmp/x.csv');
    ipc.on('plugin:fs|write_text_file', () => null);
    const { type, checkButton, exportButton, container } = renderBatch();
    type(`${A} ${B}`);
    fireEvent.click(checkButton());
    await waitFor(() => expect(exportButton().disabled).toBe(false));
    expect(checkButton().disabled).toBe(true);
    fireEvent.click(exportButton());
    await waitFor(() => expect(container.querySelector('.alert')?.textContent).toBe('Сохранено: /tmp/x.csv'));
    const text = new TextDecoder().decode(ipc.callsOf('plugin:fs|write_text_file')[0].payload);
    expect(text.split('\r\n')[2]).toBe(`"${B}";"";"";"";"";"";"";"";"";"";"";""`);
    release({ body: express(B) });
    await waitFor(() => expect(checkButton().textContent).toBe('Проверить 2'));
  });

  it('writes nothing and shows nothing when the dialog is cancelled', async () => {
    ipc.on('plugin:dialog|save', () => null);
    ipc.on('plugin:fs|write_text_file', () => null);
    const { exportButton, container } = await screenedTable();
    fireEvent.click(exportButton());
    await waitFor(() => expect(ipc.callsOf('plugin:dialog|save')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(ipc.callsOf('plugin:fs|write_text_file')).toHaveLength(0);
    expect(container.querySelector('.alert')).toBeNull();
  });

  it('leaves a refused write to the page-wide reporter with the native text', async () => {
    ipc.on('plugin:dialog|save', () => '/etc/x.csv');
    ipc.on('plugin:fs|write_text_file', () => {
      throw 'forbidden path: /etc/x.csv';
    });
    const { exportButton, container, bodyRows } = await screenedTable();
    const caught = await collectUnhandled(async () => {
      fireEvent.click(exportButton());
      await waitFor(() => expect(ipc.callsOf('plugin:fs|write_text_file')).toHaveLength(1));
    });
    expect(caught).toEqual(['forbidden path: /etc/x.csv']);
    expect(container.querySelector('.alert')).toBeNull();
    expect(bodyRows()).toHaveLength(2);
  });
});

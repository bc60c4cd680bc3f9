import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultBaseUrl } from '../api';
import type { FakeAnswer } from '../native/fake';
import { deferred, fakeNative, SAMPLE, type Route } from '../testkit';
import type { ExpressResult, HistoryEntry, Settings } from '../types';
import { CheckScreen, summarizeValue } from './check';

afterEach(() => {
  cleanup();
  window.__TERRANOX_IPC__ = undefined;
});

const CAD = '50:04:0080501:6165';
const client = { base: 'https://api.example.ru', key: 'tx_k' };

function setup(opts: { route?: Route; st?: Partial<Settings>; initialCad?: string; stored?: Record<string, unknown> } = {}) {
  const native = fakeNative({ key: 'tx_k', route: opts.route, stored: opts.stored });
  const st: Settings = { key: 'tx_k', base: defaultBaseUrl, history: [], saveDir: '', withEgrn: false, ...opts.st };
  const update = vi.fn(async (_name: string, _value: unknown) => {});
  const setSt = vi.fn();
  const onConsumed = vi.fn();
  const view = render(
    <CheckScreen
      client={client}
      st={st}
      update={update as never}
      setSt={setSt}
      initialCad={opts.initialCad ?? ''}
      onConsumed={onConsumed}
    />,
  );
  return { native, update, setSt, onConsumed, view };
}

const expressOf = (result: unknown): Route => (_r, p) => (p.endsWith('/express') ? { status: 200, body: result } : undefined);
const field = () => screen.getByPlaceholderText(CAD) as HTMLInputElement;
const checkButton = () => document.querySelector('.card .row .btn.primary') as HTMLButtonElement;
const errorBox = () => document.querySelector('.alert.err');
const okBox = () => document.querySelector('.alert.ok');
const expressRequests = (native: ReturnType<typeof setup>['native']) => native.http.requests.filter((r) => r.url.includes('/express'));

async function checkNumber(text = CAD) {
  fireEvent.input(field(), { target: { value: text } });
  fireEvent.click(checkButton());
}

async function shown(result: ExpressResult = SAMPLE, extra?: Route) {
  const ctx = setup({ route: (req, p) => extra?.(req, p) ?? expressOf(result)(req, p) });
  await checkNumber();
  await waitFor(() => expect(document.querySelector('.gauge')).toBeTruthy());
  return ctx;
}

function rows(): [string, string][] {
  const dl = document.querySelector('dl.kv')!;
  const dts = [...dl.querySelectorAll('dt')];
  return dts.map((dt) => [dt.textContent!, (dt.nextElementSibling as HTMLElement).textContent!]);
}

describe('check screen drawing', () => {
  it('before a result: title, lead and the input card only', () => {
    setup();
    expect(screen.getByRole('heading', { name: 'Проверка участка' })).toBeTruthy();
    expect(screen.getByText('Экспресс-скрининг бесплатно по квоте, полный отчёт — PDF с электронной подписью.').className).toBe('lead');
    expect(field().className).toBe('input cad');
    expect(document.activeElement).toBe(field());
    expect(checkButton().textContent).toBe('Проверить');
    expect(screen.getByLabelText('с выпиской ЕГРН в PDF')).toBeTruthy();
    expect(document.querySelectorAll('.card')).toHaveLength(1);
  });

  it('draws a screened parcel', async () => {
    await shown();
    const gauge = document.querySelector('.gauge') as HTMLElement;
    expect(gauge.className).toBe('gauge yellow');
    expect(gauge.style.getPropertyValue('--g-pct')).toBe('75');
    expect(gauge.querySelector('b')!.textContent).toBe('7,5');
    expect(document.querySelector('.score .v')!.textContent).toBe('Можно брать с оговорками');
    const badge = document.querySelector('.score .s .badge')!;
    expect(badge.className).toBe('badge warn');
    expect(badge.firstElementChild!.className).toBe('dot');
    expect(badge.textContent).toBe('Есть замечания');
    expect(rows()).toEqual([
      ['Кадастровый №', CAD],
      ['Адрес', 'Московская обл., д. Ивановка'],
      ['Площадь', '12,35 га'],
      ['Категория', 'Земли населённых пунктов'],
      ['Разрешённое использование', 'ИЖС'],
      ['Кадастровая стоимость', '1\u00A0234\u00A0568 ₽'],
      ['Границы', 'установлены'],
      ['ЗОУИТ', 'нет'],
      ['Паводок', 'нет данных о риске'],
    ]);
    expect(document.querySelector('dl')!.className).toBe('kv sel');
    const risks = [...document.querySelectorAll('.risks li')].map((li) => [
      li.className,
      li.querySelector('.ic')!.textContent,
      li.querySelector('.t')!.textContent,
      li.querySelector('.d')!.textContent,
    ]);
    expect(risks).toEqual([
      ['fail', '!', 'Обременение', 'Аренда до 2030'],
      ['warn', '?', 'ЗОУИТ', 'Охранная зона'],
      ['ok', '✓', 'Границы', 'Установлены'],
      ['other', 'i', 'Справка', 'Прочее'],
    ]);
    const bars = [...document.querySelectorAll('.bars .bar')].map((b) => [
      b.firstElementChild!.textContent,
      (b.querySelector('.fl') as HTMLElement).className,
      (b.querySelector('.fl') as HTMLElement).style.width,
      b.querySelector('.n')!.textContent,
    ]);
    expect(bars).toEqual([
      ['Право', 'fl red', '2%', '0'],
      ['География', 'fl green', '100%', '12'],
      ['Экология', 'fl gray', '55%', '5,5'],
    ]);
    expect(screen.getByRole('button', { name: '⬇ Полный отчёт PDF' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Полные данные' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '🔔 В мониторинг' })).toBeTruthy();
  });

  it.each([
    ['score absent', { score: undefined }, 'gauge warn', '0', '—', 'Есть замечания', 'badge warn'],
    ['score and status absent', { score: undefined, status: undefined }, 'gauge gray', '0', '—', 'Есть замечания', 'badge gray'],
    ['score null', { score: { value: null, level: 'gray', verdict: 'Нет данных' } }, 'gauge gray', '0', '—', 'Нет данных', 'badge warn'],
    ['score 0', { score: { value: 0, level: 'red', verdict: 'Плохо' } }, 'gauge red', '0', '0', 'Плохо', 'badge warn'],
    ['score 12', { score: { value: 12, level: 'green', verdict: 'x' } }, 'gauge green', '100', '12', 'x', 'badge warn'],
  ])('gauge for %s', async (_what, patch, cls, pct, text, verdict, badge) => {
    await shown({ ...SAMPLE, ...patch } as ExpressResult);
    const gauge = document.querySelector('.gauge') as HTMLElement;
    expect(gauge.className).toBe(cls);
    expect(gauge.style.getPropertyValue('--g-pct')).toBe(pct);
    expect(gauge.textContent).toBe(text);
    expect(document.querySelector('.score .v')!.textContent).toBe(verdict);
    expect(document.querySelector('.score .s .badge')!.className).toBe(badge);
  });

  it('draws the warning rows and empty lists', async () => {
    await shown({
      cadastral_number: CAD,
      address: '',
      has_boundaries: false,
      zouit_count: 3,
      flood_risk: true,
      top_risks: [],
      subscores: [],
    });
    const r = Object.fromEntries(rows());
    expect(r['Адрес']).toBe('—');
    expect(r['Площадь']).toBe('—');
    expect(r['Категория']).toBe('—');
    expect(r['Кадастровая стоимость']).toBe('—');
    expect(screen.getByText('не установлены').className).toBe('badge warn');
    expect(screen.getByText('3').className).toBe('badge warn');
    expect(screen.getByText('риск').className).toBe('badge fail');
    expect(screen.getByText('Критичных рисков не найдено').className).toBe('empty');
    expect(screen.queryByText('Оценка по направлениям')).toBeNull();
  });
});

describe('checking', () => {
  it('normalises the number, keeps the field as typed and stores a history entry', async () => {
    const { native, setSt } = setup({ route: expressOf(SAMPLE), stored: { history: [{ cad: '1:1', address: '', score: null, level: '', status_label: '', at: 1 }] } });
    const before = Date.now();
    await checkNumber('  50:04:0080501 ;6165 ');
    await waitFor(() => expect(setSt).toHaveBeenCalled());
    expect(expressRequests(native)[0].url).toBe('https://api.example.ru/api/public/v1/parcel/50%3A04%3A0080501%3A6165/express');
    expect(field().value).toBe('  50:04:0080501 ;6165 ');
    const list = setSt.mock.calls[0][0].history as HistoryEntry[];
    expect(Object.keys(setSt.mock.calls[0][0])).toEqual(['history']);
    expect(list.map((e) => e.cad)).toEqual([CAD, '1:1']);
    expect(list[0]).toMatchObject({ address: SAMPLE.address, score: 7.5, level: 'yellow', status_label: 'Есть замечания' });
    expect(list[0].at).toBeGreaterThanOrEqual(before);
    expect(native.store.saved!.history).toEqual(list);
    expect(checkButton().disabled).toBe(false);
  });

  it.each([
    ['no score, a status', { ...SAMPLE, score: undefined }, { score: null, level: 'warn' }],
    ['a score of 0', { ...SAMPLE, score: { value: 0, level: 'red' } }, { score: 0, level: 'red' }],
    ['nothing but the number', {}, { cad: CAD, address: '', score: null, level: '', status_label: '' }],
  ])('history entry for %s', async (_what, result, expected) => {
    const { setSt } = setup({ route: expressOf(result) });
    await checkNumber();
    await waitFor(() => expect(setSt).toHaveBeenCalled());
    expect(setSt.mock.calls[0][0].history[0]).toMatchObject(expected);
  });

  it.each(['50:04:80501:6165', '50-04-0080501-6165', '', 'abc'])('%j gives the pattern message without a request', async (text) => {
    const { native } = setup();
    await checkNumber(text);
    expect(errorBox()!.textContent).toBe('Кадастровый номер вида 50:04:0080501:6165');
    expect(native.http.requests).toHaveLength(0);
  });

  it('a failed validation leaves the result and the success message', async () => {
    await shown(SAMPLE, (_r, p) => (p.endsWith('/monitor') ? { status: 200, body: {} } : undefined));
    fireEvent.click(screen.getByRole('button', { name: '🔔 В мониторинг' }));
    await waitFor(() => expect(okBox()).toBeTruthy());
    await checkNumber('50:04:80501:6165');
    expect(errorBox()!.textContent).toBe('Кадастровый номер вида 50:04:0080501:6165');
    expect(okBox()!.textContent).toBe('Участок поставлен на мониторинг — изменения придут на почту');
    expect(document.querySelector('.gauge')).toBeTruthy();
  });

  it('a six-digit third group is valid', async () => {
    const { native } = setup({ route: expressOf(SAMPLE) });
    await checkNumber('50:04:008050:1');
    await waitFor(() => expect(expressRequests(native)).toHaveLength(1));
  });

  it.each([
    [404, 'Участок не найден в НСПД'],
    [401, 'Ключ не принят — проверьте API-ключ'],
    [402, 'Нужна оплата или закончилась квота'],
    [429, 'Слишком часто — подождите'],
  ])('a failed check (%i) drops the result and adds no history', async (status, text) => {
    let calls = 0;
    const { native, setSt } = setup({ route: (_r, p) => (p.endsWith('/express') ? (++calls === 1 ? { status: 200, body: SAMPLE } : { status }) : undefined) });
    await checkNumber();
    await waitFor(() => expect(setSt).toHaveBeenCalledTimes(1));
    await checkNumber();
    await waitFor(() => expect(errorBox()?.textContent).toBe(text));
    expect(document.querySelector('.gauge')).toBeNull();
    expect(setSt).toHaveBeenCalledTimes(1);
    expect(native.store.saved!.history).toHaveLength(1);
  });

  it('a refused request shows the native text', async () => {
    const { native } = setup();
    native.ipc.on('plugin:http|fetch', ({ clientConfig }) => {
      throw 'url not allowed on the configured scope: ' + clientConfig.url;
    });
    await checkNumber();
    await waitFor(() => expect(errorBox()?.textContent).toMatch(/^url not allowed on the configured scope: https:\/\/api\.example\.ru\//));
  });

  it('the same number twice leaves one history entry with the later time', async () => {
    const { native, setSt } = setup({ route: expressOf(SAMPLE) });
    await checkNumber();
    await waitFor(() => expect(setSt).toHaveBeenCalledTimes(1));
    const first = (native.store.saved!.history as HistoryEntry[])[0].at;
    await new Promise((r) => setTimeout(r, 3));
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(setSt).toHaveBeenCalledTimes(2));
    const list = native.store.saved!.history as HistoryEntry[];
    expect(list).toHaveLength(1);
    expect(list[0].at).toBeGreaterThan(first);
  });

  it('the busy indicator lasts until the history entry is stored', async () => {
    const save = deferred<null>();
    const { native, setSt } = setup({ route: expressOf(SAMPLE) });
    native.ipc.on('plugin:store|save', () => save.promise);
    await checkNumber();
    await waitFor(() => expect(document.querySelector('.gauge')).toBeTruthy());
    expect(checkButton().disabled).toBe(true);
    expect(checkButton().querySelector('.spin')).toBeTruthy();
    save.resolve(null);
    await waitFor(() => expect(checkButton().disabled).toBe(false));
    expect(setSt).toHaveBeenCalled();
  });

  it('a handed number is put into the field, checked at once and consumed before the answer', async () => {
    const answer = deferred<FakeAnswer>();
    const { native, onConsumed } = setup({ initialCad: CAD, route: (_r, p) => (p.endsWith('/express') ? answer.promise : undefined) });
    expect(field().value).toBe(CAD);
    await waitFor(() => expect(onConsumed).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(expressRequests(native)).toHaveLength(1));
    expect(document.querySelector('.gauge')).toBeNull();
    answer.resolve({ status: 200, body: SAMPLE });
    await waitFor(() => expect(document.querySelector('.gauge')).toBeTruthy());
  });

  it('when two checks overlap, the one started last is shown and both are stored', async () => {
    const answers: Record<string, ReturnType<typeof deferred<FakeAnswer>>> = {};
    const { native, setSt } = setup({
      route: (_r, p) => {
        if (!p.endsWith('/express')) return undefined;
        const cad = decodeURIComponent(p.split('/')[5]);
        answers[cad] = deferred<FakeAnswer>();
        return answers[cad].promise;
      },
    });
    await checkNumber('11:11:1111111:1');
    await waitFor(() => expect(answers['11:11:1111111:1']).toBeDefined());
    fireEvent.input(field(), { target: { value: '22:22:2222222:2' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(answers['22:22:2222222:2']).toBeDefined());
    answers['22:22:2222222:2'].resolve({ status: 200, body: { ...SAMPLE, cadastral_number: '22:22:2222222:2' } });
    await waitFor(() => expect(rows()[0][1]).toBe('22:22:2222222:2'));
    await waitFor(() => expect(checkButton().disabled).toBe(false));
    answers['11:11:1111111:1'].resolve({ status: 200, body: { ...SAMPLE, cadastral_number: '11:11:1111111:1' } });
    await waitFor(() => expect(setSt).toHaveBeenCalledTimes(2));
    expect(rows()[0][1]).toBe('22:22:2222222:2');
    expect((native.store.saved!.history as HistoryEntry[]).map((e) => e.cad).sort()).toEqual(['11:11:1111111:1', '22:22:2222222:2']);
  });

  it('a failure of an earlier check does not replace the later result', async () => {
    const first = deferred<FakeAnswer>();
    let calls = 0;
    setup({ route: (_r, p) => (p.endsWith('/express') ? (++calls === 1 ? first.promise : { status: 200, body: SAMPLE }) : undefined) });
    await checkNumber();
    await waitFor(() => expect(calls).toBe(1));
    fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(document.querySelector('.gauge')).toBeTruthy());
    first.resolve({ status: 500 });
    await new Promise((r) => setTimeout(r, 20));
    expect(errorBox()).toBeNull();
    expect(document.querySelector('.gauge')).toBeTruthy();
  });

  it('the extract box stores the setting', async () => {
    const { update } = setup();
    fireEvent.click(screen.getByLabelText('с выпиской ЕГРН в PDF'));
    expect(update).toHaveBeenCalledWith('withEgrn', true);
  });
});

describe('PDF report', () => {
  const PDF = Uint8Array.of(0x25, 0x50, 0x44, 0x46);
  const pdfRoute: Route = (_r, p) => (p.endsWith('/report.pdf') ? { status: 200, body: PDF } : undefined);

  async function withResult(st: Partial<Settings> = {}, route: Route = pdfRoute) {
    const ctx = setup({ st, route: (req, p) => route(req, p) ?? expressOf(SAMPLE)(req, p) });
    await checkNumber();
    await waitFor(() => expect(ctx.setSt).toHaveBeenCalled());
    ctx.native.ipc.on('plugin:fs|write_file', () => null);
    ctx.native.ipc.on('plugin:opener|open_path', () => null);
    return ctx;
  }
  const pdfButton = () => document.querySelector('.score')!.parentElement!.querySelector('.btn.primary') as HTMLButtonElement;

  it('downloads first, proposes the name, writes, remembers the folder and opens the file', async () => {
    const ctx = await withResult({ withEgrn: true });
    const { native, update } = ctx;
    const order: string[] = [];
    native.ipc.on('plugin:dialog|save', () => {
      order.push('dialog after ' + native.http.requests.filter((r) => r.url.includes('report.pdf')).length + ' download');
      return '/home/u/Документы/Отчёт.pdf';
    });
    fireEvent.click(pdfButton());
    await screen.findByText('Сохранено: /home/u/Документы/Отчёт.pdf');
    expect(order).toEqual(['dialog after 1 download']);
    expect(native.http.requests.at(-1)!.url).toMatch(/report\.pdf\?with_egrn=true$/);
    expect(native.ipc.callsOf('plugin:dialog|save')[0].payload).toEqual({
      options: { defaultPath: 'Отчёт 50-04-0080501-6165.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    });
    const write = native.ipc.callsOf('plugin:fs|write_file')[0];
    expect(Array.from(write.payload as Uint8Array)).toEqual(Array.from(PDF));
    expect(write.options!.headers!.path).toBe(encodeURIComponent('/home/u/Документы/Отчёт.pdf'));
    expect(update).toHaveBeenCalledWith('saveDir', '/home/u/Документы');
    expect(native.ipc.callsOf('plugin:opener|open_path')[0].payload).toEqual({ path: '/home/u/Документы/Отчёт.pdf' });
    expect(okBox()!.className).toBe('alert ok sel');
    await waitFor(() => expect(pdfButton().disabled).toBe(false));
  });

  it.each([
    ['/home/u/Документы', '/home/u/Документы/x.pdf', 'Отчёт 50-04-0080501-6165.pdf', false],
    ['/home/u', '/x.pdf', 'Отчёт 50-04-0080501-6165.pdf', false],
    ['', 'C:\\Users\\u\\x.pdf', 'Отчёт 50-04-0080501-6165.pdf', true],
  ])('with saveDir %j, choosing %j', async (saveDir, chosen, name, stored) => {
    const { native, update } = await withResult({ saveDir });
    native.ipc.on('plugin:dialog|save', () => chosen);
    fireEvent.click(pdfButton());
    await screen.findByText('Сохранено: ' + chosen);
    expect(native.ipc.callsOf('plugin:dialog|save')[0].payload.options.defaultPath).toBe(saveDir ? saveDir + '/' + name : name);
    expect(update.mock.calls.some(([n]) => n === 'saveDir')).toBe(stored);
  });

  it('a cancelled dialog writes nothing and says nothing', async () => {
    const { native, update } = await withResult();
    native.ipc.on('plugin:dialog|save', () => null);
    fireEvent.click(pdfButton());
    await waitFor(() => expect(native.ipc.callsOf('plugin:dialog|save')).toHaveLength(1));
    await waitFor(() => expect(pdfButton().disabled).toBe(false));
    expect(native.ipc.callsOf('plugin:fs|write_file')).toHaveLength(0);
    expect(errorBox()).toBeNull();
    expect(okBox()).toBeNull();
    expect(update).not.toHaveBeenCalledWith('saveDir', expect.anything());
  });

  it('a refused write shows the native text and changes nothing', async () => {
    const { native, update } = await withResult();
    native.ipc.on('plugin:dialog|save', () => '/etc/x.pdf');
    native.ipc.on('plugin:fs|write_file', () => {
      throw 'forbidden path: /etc/x.pdf';
    });
    fireEvent.click(pdfButton());
    await screen.findByText('forbidden path: /etc/x.pdf');
    expect(okBox()).toBeNull();
    expect(update).not.toHaveBeenCalledWith('saveDir', expect.anything());
    expect(native.ipc.callsOf('plugin:opener|open_path')).toHaveLength(0);
    expect(document.querySelector('.gauge')).toBeTruthy();
  });

  it('an opening that is refused is ignored', async () => {
    const { native } = await withResult();
    native.ipc.on('plugin:dialog|save', () => '/srv/x.pdf');
    native.ipc.on('plugin:opener|open_path', () => {
      throw 'Not allowed to open path /srv/x.pdf';
    });
    fireEvent.click(pdfButton());
    await screen.findByText('Сохранено: /srv/x.pdf');
    await waitFor(() => expect(pdfButton().disabled).toBe(false));
    expect(errorBox()).toBeNull();
  });

  it('a refused download shows its message and opens no dialog', async () => {
    const { native } = await withResult({}, (_r, p) => (p.endsWith('/report.pdf') ? { status: 403 } : undefined));
    fireEvent.click(pdfButton());
    await screen.findByText('Модуль не входит в ваш тариф');
    expect(native.ipc.callsOf('plugin:dialog|save')).toHaveLength(0);
  });

  it('shows the busy indicator during the download', async () => {
    const answer = deferred<FakeAnswer>();
    await withResult({}, (_r, p) => (p.endsWith('/report.pdf') ? answer.promise : undefined));
    fireEvent.click(pdfButton());
    await waitFor(() => expect(pdfButton().disabled).toBe(true));
    expect(pdfButton().querySelector('.spin')).toBeTruthy();
    answer.resolve({ status: 500 });
    await screen.findByText('Сервер недоступен, попробуйте позже');
  });
});

describe('full data and monitoring', () => {
  it('loads the full data into closed sections with summaries', async () => {
    const full = { egrn: { a: 1 }, zouit: Array.from({ length: 12 }, (_, i) => i), note: 'x'.repeat(60), flag: null };
    const { native } = await shown(SAMPLE, (_r, p) => (p.endsWith('/parcel/50%3A04%3A0080501%3A6165') ? { status: 200, body: full } : undefined));
    void native;
    fireEvent.click(screen.getByRole('button', { name: 'Полные данные' }));
    const button = await screen.findByRole('button', { name: 'Данные загружены' });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Полные данные по модулям тарифа')).toBeTruthy();
    const sections = [...document.querySelectorAll('details.tree')].map((d) => [
      (d as HTMLDetailsElement).open,
      d.querySelector('summary span')!.textContent,
      d.querySelector('.cnt')!.textContent,
    ]);
    expect(sections).toEqual([
      [false, 'egrn', '1 полей'],
      [false, 'zouit', '12 эл.'],
      [false, 'note', 'x'.repeat(40)],
      [false, 'flag', 'null'],
    ]);
    expect(document.querySelector('details.tree pre')!.textContent).toBe('{\n  "a": 1\n}');
  });

  it('a refused full-data request shows its message and keeps the button', async () => {
    await shown(SAMPLE, (_r, p) => (p.endsWith('6165') ? { status: 403 } : undefined));
    fireEvent.click(screen.getByRole('button', { name: 'Полные данные' }));
    await screen.findByText('Модуль не входит в ваш тариф');
    expect((screen.getByRole('button', { name: 'Полные данные' }) as HTMLButtonElement).disabled).toBe(false);
    expect(document.querySelector('.gauge')).toBeTruthy();
  });

  it('puts the parcel on monitoring with null e-mail and note', async () => {
    const { native } = await shown(SAMPLE, (_r, p) => (p.endsWith('/monitor') ? { status: 200, body: { ok: true } } : undefined));
    fireEvent.click(screen.getByRole('button', { name: '🔔 В мониторинг' }));
    await screen.findByText('Участок поставлен на мониторинг — изменения придут на почту');
    const req = native.http.requests.at(-1)!;
    expect(req.method).toBe('POST');
    expect(req.body).toBe('{"cad_num":"50:04:0080501:6165","email":null,"note":null}');
  });

  it('a failed monitoring request shows its message', async () => {
    await shown(SAMPLE, (_r, p) => (p.endsWith('/monitor') ? { status: 402 } : undefined));
    fireEvent.click(screen.getByRole('button', { name: '🔔 В мониторинг' }));
    await screen.findByText('Нужна оплата или закончилась квота');
  });

  it.each([
    [Array.from({ length: 12 }), '12 эл.'],
    [{ a: 1 }, '1 полей'],
    [{}, '0 полей'],
    ['y'.repeat(60), 'y'.repeat(40)],
    ['short', 'short'],
    [42.5, '42.5'],
    [true, 'true'],
    [null, 'null'],
  ])('summarizeValue(%j) = %j', (value, text) => expect(summarizeValue(value)).toBe(text));
});

import { describe, expect, it } from 'vitest';
import { buildCsv, plainNumber } from './csv';
import type { BatchRow } from './batch';
import type { ExpressResult } from './types';

const HEADER =
  '"Кадастровый номер";"Адрес";"Площадь м2";"Категория";"ВРИ";"Кад. стоимость";' +
  '"Балл";"Статус";"ЗОУИТ";"Паводок";"Риски";"Ошибка"';

function result(fields: Partial<ExpressResult>): ExpressResult {
  return {
    cadastral_number: '50:04:0080501:6165',
    address: 'д. Ивановка',
    area: 1234.5,
    category: 'Земли населённых пунктов',
    permitted_use: 'ИЖС',
    cadastral_value: 987654.32,
    has_boundaries: true,
    zouit_count: 0,
    flood_risk: false,
    score: { value: 7.5, level: 'yellow', verdict: 'Есть вопросы' },
    status: 'warn',
    status_label: 'Проверить',
    top_risks: [],
    subscores: [],
    ...fields,
  } as ExpressResult;
}

function bytesOf(text: string): number[] {
  return [...new TextEncoder().encode(text)];
}

describe('buildCsv', () => {
  it('writes a golden file for a screened, a failed and a waiting row', () => {
    const rows: BatchRow[] = [
      {
        cad: '50:04:0080501:6165',
        ex: result({
          address: 'Москва; ул. "Лесная", 1\nкорп. 2',
          flood_risk: true,
          zouit_count: 3,
          top_risks: [
            { status: 'fail', title: 'Обременение "аренда"', detail: '' },
            { status: 'warn', title: 'ЗОУИТ', detail: '' },
            { status: 'info', detail: '' } as never,
            { status: 'ok', title: 'Границы', detail: '' },
          ],
        }),
      },
      { cad: '77:01:0001008:1013', err: 'Участок не найден в НСПД' },
      { cad: '50:28:0010506:12' },
    ];
    const expected =
      '\uFEFF' +
      HEADER +
      '\r\n' +
      '"50:04:0080501:6165";"Москва; ул. ""Лесная"", 1\nкорп. 2";"1234.5";"Земли населённых пунктов";' +
      '"ИЖС";"987654.32";"7.5";"Проверить";"3";"да";"Обременение ""аренда"" | ЗОУИТ |  | Границы";""' +
      '\r\n' +
      '"77:01:0001008:1013";"";"";"";"";"";"";"";"";"";"";"Участок не найден в НСПД"' +
      '\r\n' +
      '"50:28:0010506:12";"";"";"";"";"";"";"";"";"";"";""';
    expect(buildCsv(rows)).toBe(expected);
  });

  it('starts with the BOM and a quote, two lines, no trailing break, twelve fields', () => {
    const csv = buildCsv([{ cad: '50:04:0080501:6165', ex: result({}) }]);
    expect(bytesOf(csv).slice(0, 4)).toEqual([0xef, 0xbb, 0xbf, 0x22]);
    const body = csv.slice(1);
    const lines = body.split('\r\n');
    expect(lines).toHaveLength(2);
    expect(body.endsWith('\r\n')).toBe(false);
    expect(body.endsWith('\n')).toBe(false);
    for (const line of lines) {
      const fields = line.match(/"(?:[^"]|"")*"/g) ?? [];
      expect(fields).toHaveLength(12);
      expect(fields.join(';')).toBe(line);
    }
  });

  it.each([
    ['flood risk false', { flood_risk: false }, 9, ''],
    ['flood risk absent', { flood_risk: undefined }, 9, ''],
    ['flood risk true', { flood_risk: true }, 9, 'да'],
    ['flood risk as the text "false"', { flood_risk: 'false' }, 9, ''],
    ['flood risk as the number 1', { flood_risk: 1 }, 9, ''],
    ['zero zones', { zouit_count: 0 }, 8, '0'],
    ['absent zones', { zouit_count: undefined }, 8, ''],
    ['fractional score', { score: { value: 7.5, level: 'yellow', verdict: '' } }, 6, '7.5'],
    ['null score', { score: { value: null, level: 'gray', verdict: '' } }, 6, ''],
    ['no score object', { score: undefined }, 6, ''],
    ['null address', { address: null }, 1, ''],
    ['area as text', { area: '12 га' }, 2, '12 га'],
    ['boolean category', { category: true }, 3, 'true'],
    ['whole value', { cadastral_value: 1500000 }, 5, '1500000'],
    ['no risk list', { top_risks: undefined }, 10, ''],
    ['empty risk list', { top_risks: [] }, 10, ''],
  ] as const)('%s', (_name, fields, column, text) => {
    const line = buildCsv([{ cad: '50:04:0080501:6165', ex: result(fields as never) }]).split('\r\n')[1];
    const values = (line.match(/"(?:[^"]|"")*"/g) ?? []).map((f) => f.slice(1, -1).replace(/""/g, '"'));
    expect(values[column]).toBe(text);
    expect(values[11]).toBe('');
  });
});

describe('plainNumber', () => {
  it.each([
    [0, '0'],
    [-0, '0'],
    [7.5, '7.5'],
    [1234.5, '1234.5'],
    [0.1 + 0.2, '0.30000000000000004'],
    [-12.25, '-12.25'],
    [1e21, '1000000000000000000000'],
    [1.5e22, '15000000000000000000000'],
    [1.2345e-7, '0.00000012345'],
    [-5e-7, '-0.0000005'],
  ])('%s → %s', (n, text) => {
    expect(plainNumber(n)).toBe(text);
    expect(Number(plainNumber(n))).toBe(n === 0 ? 0 : n);
  });
});

import { describe, expect, it } from 'vitest';
import { BATCH_LIMIT, extractNumbers, resultCount, runBatch, type BatchRow } from './batch';
import type { ExpressResult } from './types';

const A = '50:04:0080501:6165';
const B = '77:01:0001008:1013';
const C = '50:28:0010506:12';

function numbersFrom(count: number): string[] {
  return Array.from({ length: count }, (_, i) => `50:04:0080501:${1000 + i}`);
}

describe('extractNumbers', () => {
  it.each<[string, string, string[]]>([
    ['the same number twice and a comma', `${A};${A}, ${B}`, [A, B]],
    ['an empty text', '', []],
    ['blanks only', ' \n\t ', []],
    ['only invalid pieces', 'abc 12:34 50:04:00805:1', []],
    ['line breaks and tabs', `${A}\n${B}\r\n\t${C}`, [A, B, C]],
    ['no-break spaces and U+FEFF', `\uFEFF${A}\u00A0${B}\u202F${C}\uFEFF`, [A, B, C]],
    ['NEXT LINE (U+0085) breaks lines', `${A}\u0085${B}\u0085\u0085${C}`, [A, B, C]],
    ['runs of separators at both ends', ` ,;${A} ;, ;${B},,`, [A, B]],
    ['blanks around the colons', '50 : 04 : 0080501 : 6165', []],
    ['full-width semicolons between the groups', '50；04；0080501；6165', [A]],
    ['semicolons between the groups split the number', '50;04;0080501;6165', []],
    ['a full-width comma inside a number', '50:04:0080501，6165', []],
    ['a full-width comma between numbers', `${A}，${B}`, []],
    ['a repeat with full-width semicolons keeps the first position', `${A} ${B} 50；04；0080501；6165`, [A, B]],
    ['a repeat with plain semicolons is split away', `${B} 50;04;0080501;6165 ${C} 50；04；0080501；6165`, [B, C, A]],
    ['a full-width colon spoils a number', '50：04：0080501：6165', []],
    ['first occurrence decides the order', `${C} ${A} ${C} 50；04；0080501；6165 ${B}`, [C, A, B]],
  ])('%s', (_name, text, expected) => {
    expect(extractNumbers(text)).toEqual(expected);
  });

  it('keeps the first 50 of 60 distinct numbers', () => {
    const all = numbersFrom(60);
    expect(extractNumbers(all.join('\n'))).toEqual(all.slice(0, BATCH_LIMIT));
  });

  it('counts repeats once before cutting at 50', () => {
    const all = numbersFrom(55);
    const text = [all[0], all[0], all[1], all[1], ...all.slice(2)].join(' ');
    expect(extractNumbers(text)).toEqual(all.slice(0, 50));
  });
});

describe('runBatch', () => {
  const ok = (cad: string) => ({ cadastral_number: cad }) as ExpressResult;

  it('sends one request at a time, in order, and goes on after a failure', async () => {
    const log: string[] = [];
    let inFlight = 0;
    const check = async (cad: string) => {
      inFlight++;
      expect(inFlight).toBe(1);
      log.push('start ' + cad);
      await new Promise((r) => setTimeout(r, 1));
      log.push('end ' + cad);
      inFlight--;
      if (cad === B) throw 'url not allowed on the configured scope: x';
      return ok(cad);
    };
    const seen: [number, BatchRow, number][] = [];
    const rows = await runBatch([A, B, C], check, (f) => 'failed: ' + String(f), (i, row, done) =>
      seen.push([i, row, done]),
    );
    expect(log).toEqual([`start ${A}`, `end ${A}`, `start ${B}`, `end ${B}`, `start ${C}`, `end ${C}`]);
    expect(rows).toEqual([
      { cad: A, ex: ok(A) },
      { cad: B, err: 'failed: url not allowed on the configured scope: x' },
      { cad: C, ex: ok(C) },
    ]);
    expect(seen.map(([i, , done]) => [i, done])).toEqual([
      [0, 1],
      [1, 2],
      [2, 3],
    ]);
    expect(resultCount(rows)).toBe(2);
  });

  it('tries each number once, even when all fail', async () => {
    const tried: string[] = [];
    const rows = await runBatch(
      [A, B],
      async (cad) => {
        tried.push(cad);
        throw new Error('down');
      },
      (f) => (f as Error).message,
      () => {},
    );
    expect(tried).toEqual([A, B]);
    expect(rows.every((r) => r.err === 'down' && r.ex === undefined)).toBe(true);
    expect(resultCount(rows)).toBe(0);
  });
});

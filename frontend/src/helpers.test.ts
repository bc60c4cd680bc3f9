import { describe, expect, it } from 'vitest';
import { cadPattern, normalizeCad } from './cad';
import { failureMessage, failureText } from './errors';
import { ApiError } from './api';
import { formatArea, formatMoney, formatScore } from './format';

const NB = '\u00A0';

describe('normalizeCad', () => {
  it.each([
    ['  50 : 04;0080501 ；6165 ', '50:04:0080501:6165'],
    ['\uFEFF50:04\t:\n0080501:\u00A06165\u2003', '50:04:0080501:6165'],
    ['\u008550:04:0080501\u0085:6165\u0085', '50:04:0080501:6165'],
    ['50：04:0080501:6165', '50：04:0080501:6165'],
    ['50,04', '50,04'],
    [undefined, ''],
    [null, ''],
  ])('%j → %j', (input, out) => expect(normalizeCad(input as string)).toBe(out));
});

describe('cadPattern', () => {
  it.each([
    ['50:04:0080501:6165', true],
    ['50:04:008050:1', true],
    ['50:04:80501:6165', false],
    ['50:04:00805011:6165', false],
    ['50:04:0080501:', false],
    ['50:04:0080501:61a', false],
    ['50-04-0080501-6165', false],
    ['', false],
    ['50:04:0080501:6165\n', false],
    ['٥٠:04:0080501:6165', false],
  ])('%j → %s', (text, ok) => expect(cadPattern.test(text)).toBe(ok));
});

describe('formats', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    ['abc', '—'],
    [1234567.5, `1${NB}234${NB}568 ₽`],
    [-2.5, '-3 ₽'],
    [0.4, '0 ₽'],
    [999, '999 ₽'],
  ])('formatMoney(%j) = %s', (v, text) => expect(formatMoney(v)).toBe(text));

  it.each([
    [null, '—'],
    [undefined, '—'],
    [9999.5, `9${NB}999,5 м²`],
    [10000, '1 га'],
    [123456, '12,35 га'],
    [0, '0 м²'],
    [1234.5678, `1${NB}234,568 м²`],
    [25000000, `2${NB}500 га`],
  ])('formatArea(%j) = %s', (v, text) => expect(formatArea(v)).toBe(text));

  it.each([
    [7.5, '7,5'],
    [10, '10'],
    [0, '0'],
    [3.25, '3,25'],
  ])('formatScore(%j) = %s', (v, text) => expect(formatScore(v)).toBe(text));
});

describe('failure texts', () => {
  it.each([
    [new TypeError('Failed to parse URL'), 'TypeError: Failed to parse URL'],
    ['forbidden path: /x', 'forbidden path: /x'],
    [new ApiError(401, 'Ключ не принят'), 'ApiError: Ключ не принят'],
  ])('failureText(%s)', (e, text) => expect(failureText(e)).toBe(text));

  it('failureMessage shows an ApiError by its message alone', () => {
    expect(failureMessage(new ApiError(404, 'Участок не найден в НСПД'))).toBe('Участок не найден в НСПД');
    expect(failureMessage(new Error('x'))).toBe('Error: x');
  });
});

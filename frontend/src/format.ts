// Display formats of the "ru-RU" locale.

const DASH = '—';
const whole = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 0 });
const hectares = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 2 });
const metres = new Intl.NumberFormat('ru-RU');

function toNumber(value: unknown): number | null {
  if (value === null || value === undefined) return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isNaN(n) ? null : n;
}

function roundHalfAway(n: number): number {
  const r = Math.sign(n) * Math.round(Math.abs(n));
  return r === 0 ? 0 : r;
}

export function formatMoney(value: unknown): string {
  const n = toNumber(value);
  if (n === null) return DASH;
  return whole.format(roundHalfAway(n)) + ' ₽';
}

export function formatArea(value: unknown): string {
  const t = toNumber(value);
  if (t === null) return DASH;
  if (t >= 10000) return hectares.format(t / 10000) + ' га';
  return metres.format(t) + ' м²';
}

export function formatScore(value: unknown): string {
  const n = toNumber(value);
  if (n === null) return DASH;
  return String(n).replace('.', ',');
}

/// <reference types="vite/client" />
import { describe, expect, it } from 'vitest';
import css from './styles.css?raw';

const TOKENS: [string, string][] = [
  ['--bg', '#fff'],
  ['--panel', '#fff'],
  ['--panel-2', '#f2f5f1'],
  ['--line', '#e6e9e3'],
  ['--text', '#1a231b'],
  ['--muted', '#5d6a5e'],
  ['--brand', '#2d8a3e'],
  ['--brand-ink', '#1f6b2e'],
  ['--brand-soft', '#e6f3e9'],
  ['--ok', '#2d8a3e'],
  ['--warn', '#b45309'],
  ['--warn-soft', '#fff4e5'],
  ['--fail', '#c62828'],
  ['--fail-soft', '#fdecec'],
  ['--info', '#2563eb'],
  ['--side', '#fff'],
  ['--side-2', '#f5f8f4'],
  ['--side-text', '#3c4a3e'],
  ['--radius', '10px'],
  ['--shadow', '0 1px 2px #1428180d, 0 4px 14px #1428180a'],
];

// Every class the screens draw with.
const CLASSES = [
  'sel', 'app', 'side', 'brand', 'brand-logo', 'brand-sub', 'nav', 'active', 'ico', 'foot', 'pill', 'main',
  'lead', 'card', 'grid2', 'row', 'spread', 'kv', 'input', 'cad', 'lbl', 'btn', 'primary', 'danger', 'sm',
  'chk', 'badge', 'green', 'ok', 'yellow', 'warn', 'red', 'fail', 'gray', 'info', 'dot', 'score', 'gauge',
  'v', 's', 'risks', 'ic', 't', 'd', 'bars', 'bar', 'tr', 'fl', 'n', 'tbl-wrap', 'tbl', 'num', 'alert', 'err',
  'empty', 'spin', 'tree', 'cnt', 'login', 'login-logo', 'hint', 'cad-num',
];

describe('stylesheet', () => {
  const root = css.slice(css.indexOf(':root'), css.indexOf('}'));

  it('is light only', () => expect(root).toMatch(/color-scheme:\s*light;/));

  it.each(TOKENS)('token %s is %s', (name, value) => {
    const m = root.match(new RegExp(`\\s${name}:\\s*([^;]+);`));
    expect(m?.[1].trim()).toBe(value);
  });

  it.each(CLASSES)('has rules for .%s', (cls) => {
    expect(css).toMatch(new RegExp(`\\.${cls.replace('-', '\\-')}(?![\\w-])`));
  });

  it('splits .grid2 into equal columns of at least a kv list each, whose cards share the top', () => {
    expect(css).toMatch(
      /\.grid2\s*\{[^}]*grid-template-columns:\s*repeat\(auto-fit,\s*minmax\(min\(100%,\s*var\(--col-min\)\),\s*1fr\)\)/,
    );
    expect(css).toMatch(/\.grid2\s*>\s*\.card\s*\+\s*\.card\s*\{\s*margin-top:\s*0;/);
  });

  it('turns the spinner with keyframes sp, and not under reduced motion', () => {
    expect(css).toMatch(/animation:\s*sp 0\.7s linear infinite/);
    expect(css).toMatch(/@keyframes sp\s*\{\s*to\s*\{\s*transform:\s*rotate\(360deg\)/);
    expect(css).toMatch(/prefers-reduced-motion:\s*reduce\)\s*\{\s*\.spin\s*\{\s*animation:\s*none/);
  });
});

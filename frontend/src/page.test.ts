// @vitest-environment node
import { build, type Rollup } from 'vite';
import { describe, expect, it } from 'vitest';

describe('built page', () => {
  it('names one module script and one stylesheet under /assets/ and an empty root', async () => {
    const result = (await build({ logLevel: 'silent', build: { write: false } })) as Rollup.RollupOutput;
    const files = result.output.map((f) => f.fileName);
    const html = result.output.find((f) => f.fileName === 'index.html') as Rollup.OutputAsset;
    const text = String(html.source);
    const script = files.find((f) => /^assets\/index-[\w-]+\.js$/.test(f));
    const sheet = files.find((f) => /^assets\/index-[\w-]+\.css$/.test(f));
    expect(script).toBeDefined();
    expect(sheet).toBeDefined();
    const head = text.slice(text.indexOf('<head>') + 6, text.indexOf('</head>')).trim().split('\n').map((l) => l.trim());
    expect(head).toEqual([
      '<meta charset="UTF-8" />',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      '<title>Терранокс — Тальвера</title>',
      `<script type="module" crossorigin src="/${script}"></script>`,
      `<link rel="stylesheet" crossorigin href="/${sheet}">`,
    ]);
    expect(text).toMatch(/^<!doctype html>\s*<html lang="ru">/);
    const body = text.slice(text.indexOf('<body>') + 6, text.indexOf('</body>')).trim();
    expect(body).toBe('<div id="root"></div>');
    expect(files.filter((f) => f.endsWith('.js') || f.endsWith('.css'))).toHaveLength(2);
  }, 30000);
});

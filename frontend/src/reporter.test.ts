import { afterEach, describe, expect, it } from 'vitest';
import { installReporter, report } from './reporter';

afterEach(() => {
  document.title = '';
});

describe('page-wide reporter', () => {
  it('cuts the text to its first 90 UTF-16 code units', () => {
    const text = 'я'.repeat(200);
    report('REJ', text);
    expect(document.title).toBe('REJ: ' + 'я'.repeat(90));
  });

  it('reports window errors and unhandled rejections with their tags', () => {
    const win = new EventTarget() as unknown as Window;
    installReporter(win);
    win.dispatchEvent(Object.assign(new Event('error'), { message: 'Uncaught TypeError: x is undefined' }));
    expect(document.title).toBe('ERR: Uncaught TypeError: x is undefined');
    win.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: 'Command plugin:x|y not allowed by ACL' }));
    expect(document.title).toBe('REJ: Command plugin:x|y not allowed by ACL');
    win.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: new RangeError('bad') }));
    expect(document.title).toBe('REJ: RangeError: bad');
  });

  it('ignores a title that cannot be set', () => {
    const desc = Object.getOwnPropertyDescriptor(Document.prototype, 'title')!;
    Object.defineProperty(document, 'title', {
      configurable: true,
      set() {
        throw new Error('no');
      },
      get: () => 'x',
    });
    try {
      expect(() => report('ERR', 'boom')).not.toThrow();
    } finally {
      delete (document as { title?: string }).title;
      Object.defineProperty(Document.prototype, 'title', desc);
    }
  });
});

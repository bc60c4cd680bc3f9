import { cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { MessageText } from './cad-text';

afterEach(cleanup);

describe('MessageText', () => {
  it.each([
    ['a cadastral number', 'Участок 50:04:0080501:1013 не найден', 'Участок N(50:<wbr>04:<wbr>0080501:<wbr>1013) не найден'],
    ['two numbers', 'между 1:2 и 3:4', 'между N(1:<wbr>2) и N(3:<wbr>4)'],
    ['a host and port', 'scope: http://127.0.0.1:8787/x', 'scope: http://127.0.0.N(1:<wbr>8787)/x'],
    ['a colon before a word', 'Ошибка: 12 сервер', 'Ошибка: 12 сервер'],
    ['no number', 'Сервер недоступен, попробуйте позже', 'Сервер недоступен, попробуйте позже'],
    ['a number at both ends', '50:04:0080501:12', 'N(50:<wbr>04:<wbr>0080501:<wbr>12)'],
    ['a number inside a word', 'квартал50:04:0080501,', 'кварталN(50:<wbr>04:<wbr>0080501),'],
  ])('%s wraps only after the colons of its numbers', (_name, text, html) => {
    const { container } = render(<MessageText text={text} />);
    // N(…) stands for a number's own box.
    expect(container.innerHTML.replace(/<span class="cad-num">(.*?)<\/span>/g, 'N($1)')).toBe(html);
    expect(container.textContent).toBe(text);
  });
});

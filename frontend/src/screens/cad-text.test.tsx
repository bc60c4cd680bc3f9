import { cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { MessageText } from './cad-text';

afterEach(cleanup);

describe('MessageText', () => {
  it.each([
    ['a cadastral number', 'Участок 50:04:0080501:1013 не найден', 'Участок 50:<wbr>04:<wbr>0080501:<wbr>1013 не найден'],
    ['two numbers', 'между 1:2 и 3:4', 'между 1:<wbr>2 и 3:<wbr>4'],
    ['a host and port', 'scope: http://127.0.0.1:8787/x', 'scope: http://127.0.0.1:<wbr>8787/x'],
    ['a colon before a word', 'Ошибка: 12 сервер', 'Ошибка: 12 сервер'],
    ['no number', 'Сервер недоступен, попробуйте позже', 'Сервер недоступен, попробуйте позже'],
    ['a number at both ends', '50:04:0080501:12', '50:<wbr>04:<wbr>0080501:<wbr>12'],
  ])('%s wraps only after the colons of its numbers', (_name, text, html) => {
    const { container } = render(<MessageText text={text} />);
    expect(container.innerHTML).toBe(html);
    expect(container.textContent).toBe(text);
  });
});

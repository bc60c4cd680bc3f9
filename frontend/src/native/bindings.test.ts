import { afterEach, describe, expect, it } from 'vitest';
import * as dialog from './dialog';
import { installFakeIpc, type FakeIpc } from './fake';
import * as fs from './fs';
import * as keyring from './keyring';
import * as opener from './opener';
import * as store from './store';

let ipc: FakeIpc;
afterEach(() => ipc?.uninstall());

describe('native bindings', () => {
  it('store commands carry the handle and key', async () => {
    ipc = installFakeIpc({
      'plugin:store|load': () => 3,
      'plugin:store|get': () => [[1], true],
      'plugin:store|set': () => null,
      'plugin:store|save': () => null,
      'plugin:store|delete': () => true,
    });
    expect(await store.load('settings.json', { autoSave: true, defaults: {} })).toBe(3);
    expect(await store.get(3, 'history')).toEqual([[1], true]);
    await store.set(3, 'base', 'x');
    await store.save(3);
    expect(await store.remove(3, 'key')).toBe(true);
    expect(ipc.calls.map((c) => [c.cmd, c.payload])).toEqual([
      ['plugin:store|load', { path: 'settings.json', options: { autoSave: true, defaults: {} } }],
      ['plugin:store|get', { rid: 3, key: 'history' }],
      ['plugin:store|set', { rid: 3, key: 'base', value: 'x' }],
      ['plugin:store|save', { rid: 3 }],
      ['plugin:store|delete', { rid: 3, key: 'key' }],
    ]);
  });

  it('the save dialog passes its options and answers null on cancel', async () => {
    ipc = installFakeIpc({ 'plugin:dialog|save': () => null });
    const options = { defaultPath: 'Отчёт.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] };
    expect(await dialog.save(options)).toBeNull();
    expect(ipc.calls[0].payload).toEqual({ options });
  });

  it('file writes send raw bytes with the encoded path and empty options', async () => {
    ipc = installFakeIpc({ 'plugin:fs|write_file': () => null, 'plugin:fs|write_text_file': () => null });
    await fs.writeFile('/Users/я/Отчёт 1:2.pdf', Uint8Array.of(1, 2, 3));
    await fs.writeTextFile('/tmp/a.csv', 'ж;1');
    const [bytes, text] = ipc.calls;
    expect(bytes.cmd).toBe('plugin:fs|write_file');
    expect(Array.from(bytes.payload as Uint8Array)).toEqual([1, 2, 3]);
    expect(bytes.options).toEqual({
      headers: { path: '%2FUsers%2F%D1%8F%2F%D0%9E%D1%82%D1%87%D1%91%D1%82%201%3A2.pdf', options: '{}' },
    });
    expect(text.cmd).toBe('plugin:fs|write_text_file');
    expect(Array.from(text.payload as Uint8Array)).toEqual([0xd0, 0xb6, 0x3b, 0x31]);
    expect(text.options).toEqual({ headers: { path: '%2Ftmp%2Fa.csv', options: '{}' } });
  });

  it('opener and credential store', async () => {
    ipc = installFakeIpc({
      'plugin:opener|open_path': () => null,
      'plugin:keyring|set_api_key': () => null,
      'plugin:keyring|get_api_key': () => null,
    });
    await opener.openPath('/tmp/a.pdf');
    await keyring.setApiKey('tx_abc');
    expect(await keyring.getApiKey()).toBeNull();
    expect(ipc.calls.map((c) => [c.cmd, c.payload])).toEqual([
      ['plugin:opener|open_path', { path: '/tmp/a.pdf' }],
      ['plugin:keyring|set_api_key', { key: 'tx_abc' }],
      ['plugin:keyring|get_api_key', {}],
    ]);
  });

  it('a refused command rejects with the native text', async () => {
    ipc = installFakeIpc();
    await expect(opener.openPath('/etc/x')).rejects.toBe('Command plugin:opener|open_path not allowed by ACL');
  });

  it('rejects when the bridge is missing', async () => {
    ipc = installFakeIpc();
    ipc.uninstall();
    const saved = window.__TERRANOX_IPC__;
    delete window.__TERRANOX_IPC__;
    await expect(keyring.getApiKey()).rejects.toBe('native bridge is not available');
    window.__TERRANOX_IPC__ = saved;
  });
});

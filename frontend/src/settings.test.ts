import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { defaultBaseUrl } from './api';
import { fakeKeyring, fakeStore, installFakeIpc, type FakeIpc } from './native/fake';
import { addHistory, clearHistory, loadSettings, resetSettingsForTests, saveSetting } from './settings';
import type { HistoryEntry } from './types';

let ipc: FakeIpc;
beforeEach(() => {
  resetSettingsForTests();
  ipc = installFakeIpc();
});
afterEach(() => ipc.uninstall());

const entry = (cad: string, at = 1): HistoryEntry => ({ cad, address: 'a', score: 5, level: 'green', status_label: 'ok', at });
const refuse = (text: string) => () => {
  throw text;
};

describe('loadSettings', () => {
  it('a first start gives the defaults and writes nothing', async () => {
    const file = fakeStore(ipc);
    fakeKeyring(ipc);
    expect(await loadSettings()).toEqual({ key: '', base: defaultBaseUrl, history: [], saveDir: '', withEgrn: false });
    expect(file.saved).toBeNull();
    expect(ipc.callsOf('plugin:store|load').map((c) => c.payload)).toEqual([
      { path: 'settings.json', options: { autoSave: true, defaults: {} } },
    ]);
  });

  it('takes stored values and the key from the credential store', async () => {
    const h = [entry('1:1')];
    fakeStore(ipc, { base: 'http://127.0.0.1:9', history: h, saveDir: '/d', withEgrn: true, other: 1 });
    fakeKeyring(ipc, 'tx_k');
    expect(await loadSettings()).toEqual({ key: 'tx_k', base: 'http://127.0.0.1:9', history: h, saveDir: '/d', withEgrn: true });
  });

  it.each([
    [{ base: '' }, { base: defaultBaseUrl }],
    [{ base: 5 }, { base: defaultBaseUrl }],
    [{ saveDir: 3 }, { saveDir: '' }],
    [{ withEgrn: 'true' }, { withEgrn: false }],
  ])('falls back field by field for %j', async (stored, expected) => {
    fakeStore(ipc, stored);
    fakeKeyring(ipc);
    expect(await loadSettings()).toMatchObject(expected);
  });

  it('moves a key found in the file into the credential store, then deletes and saves', async () => {
    const file = fakeStore(ipc, { key: 'tx_old', base: 'https://b.ru' });
    const keyring = fakeKeyring(ipc);
    const st = await loadSettings();
    expect(st.key).toBe('tx_old');
    expect(keyring.key).toBe('tx_old');
    expect(file.saved).toEqual({ base: 'https://b.ru' });
    const order = ipc.calls.map((c) => c.cmd).filter((c) => /set_api_key|delete|save/.test(c));
    expect(order).toEqual(['plugin:keyring|set_api_key', 'plugin:store|delete', 'plugin:store|save']);
    expect(ipc.callsOf('plugin:keyring|get_api_key')).toHaveLength(0);
  });

  it('keeps the key in the file when the credential store refuses it', async () => {
    const file = fakeStore(ipc, { key: 'tx_old' });
    ipc.on('plugin:keyring|set_api_key', refuse('keychain locked'));
    const st = await loadSettings();
    expect(st.key).toBe('tx_old');
    expect(file.data).toEqual({ key: 'tx_old' });
    expect(file.saved).toBeNull();
    expect(ipc.callsOf('plugin:store|delete')).toHaveLength(0);
  });

  it('gives the defaults when the store cannot be opened, and still reads the key', async () => {
    ipc.on('plugin:store|load', refuse('store broken'));
    fakeKeyring(ipc, 'tx_k');
    expect(await loadSettings()).toEqual({ key: 'tx_k', base: defaultBaseUrl, history: [], saveDir: '', withEgrn: false });
  });

  it('gives all four defaults when one read fails, ignoring a key already read', async () => {
    fakeStore(ipc, { key: 'tx_file', base: 'https://b.ru', saveDir: '/d' });
    fakeKeyring(ipc, 'tx_keyring');
    ipc.on('plugin:store|get', ({ key }) => {
      if (key === 'saveDir') throw 'read failed';
      return key === 'key' ? ['tx_file', true] : ['https://b.ru', true];
    });
    expect(await loadSettings()).toEqual({ key: 'tx_keyring', base: defaultBaseUrl, history: [], saveDir: '', withEgrn: false });
  });

  it('an unreadable credential store gives an empty key', async () => {
    fakeStore(ipc, { base: 'https://b.ru' });
    ipc.on('plugin:keyring|get_api_key', refuse('no keychain'));
    expect(await loadSettings()).toMatchObject({ key: '', base: 'https://b.ru' });
  });
});

describe('openSettingsStore', () => {
  it('opens once and fails every later call the same way after a failed opening', async () => {
    ipc.on('plugin:store|load', refuse('store broken'));
    fakeKeyring(ipc);
    await loadSettings();
    ipc.on('plugin:store|load', () => 1);
    ipc.on('plugin:store|set', () => null);
    ipc.on('plugin:store|save', () => null);
    await saveSetting('base', 'x');
    expect(await addHistory(entry('1:1'))).toEqual([entry('1:1')]);
    await clearHistory();
    expect(ipc.callsOf('plugin:store|load')).toHaveLength(1);
    expect(ipc.callsOf('plugin:store|set')).toHaveLength(0);
  });
});

describe('saveSetting', () => {
  it('puts the key into the credential store only', async () => {
    const file = fakeStore(ipc);
    const keyring = fakeKeyring(ipc);
    await saveSetting('key', 'tx_new');
    expect(keyring.key).toBe('tx_new');
    expect(file.data).toEqual({});
    expect(ipc.callsOf('plugin:store|load')).toHaveLength(0);
  });

  it('sets and saves every other setting', async () => {
    const file = fakeStore(ipc, { x: 1 });
    await saveSetting('withEgrn', true);
    await saveSetting('saveDir', '/home/u');
    expect(file.saved).toEqual({ x: 1, withEgrn: true, saveDir: '/home/u' });
    expect(ipc.calls.map((c) => c.cmd)).toEqual([
      'plugin:store|load',
      'plugin:store|set',
      'plugin:store|save',
      'plugin:store|set',
      'plugin:store|save',
    ]);
  });

  it.each([
    ['plugin:store|set', 'base'],
    ['plugin:store|save', 'base'],
    ['plugin:keyring|set_api_key', 'key'],
  ] as const)('swallows a refused %s', async (cmd, name) => {
    fakeStore(ipc);
    fakeKeyring(ipc);
    ipc.on(cmd, refuse('disk full'));
    await expect(saveSetting(name, 'v')).resolves.toBeUndefined();
  });
});

describe('history', () => {
  it('puts a number already present back at the top with the new data', async () => {
    const file = fakeStore(ipc, { history: [entry('1:1', 1), entry('2:2', 2)] });
    const list = await addHistory({ ...entry('2:2', 9), address: 'new' });
    expect(list.map((e) => [e.cad, e.at, e.address])).toEqual([
      ['2:2', 9, 'new'],
      ['1:1', 1, 'a'],
    ]);
    expect(file.saved).toEqual({ history: list });
  });

  it('keeps 300 entries, dropping the oldest', async () => {
    const old = Array.from({ length: 300 }, (_, i) => entry(`50:01:000000${i}:1`, 300 - i));
    const file = fakeStore(ipc, { history: old });
    const list = await addHistory(entry('77:77:7777777:7', 1000));
    expect(list).toHaveLength(300);
    expect(list[0].cad).toBe('77:77:7777777:7');
    expect(list[299].cad).toBe(old[298].cad);
    expect(file.saved!.history).toEqual(list);
  });

  it('starts from an empty list when none is stored', async () => {
    fakeStore(ipc);
    expect(await addHistory(entry('1:1'))).toEqual([entry('1:1')]);
  });

  it('hands back only the new entry when the store fails', async () => {
    fakeStore(ipc, { history: [entry('1:1')] });
    ipc.on('plugin:store|save', refuse('disk full'));
    expect(await addHistory(entry('2:2'))).toEqual([entry('2:2')]);
  });

  it('two overlapping adds keep both entries', async () => {
    const file = fakeStore(ipc, { history: [entry('1:1')] });
    // Slow gets make the two read-change-write runs interleave if unserialised.
    ipc.on('plugin:store|get', async ({ key }: { key: string }) => {
      const answer = key in file.data ? [structuredClone(file.data[key]), true] : [null, false];
      await new Promise((r) => setTimeout(r, 5));
      return answer;
    });
    const [first, second] = await Promise.all([addHistory(entry('2:2')), addHistory(entry('3:3'))]);
    expect(first.map((e) => e.cad)).toEqual(['2:2', '1:1']);
    expect(second.map((e) => e.cad)).toEqual(['3:3', '2:2', '1:1']);
    expect((file.saved!.history as HistoryEntry[]).map((e) => e.cad)).toEqual(['3:3', '2:2', '1:1']);
  });

  it('an add after a failed add still runs', async () => {
    fakeStore(ipc);
    ipc.on('plugin:store|set', refuse('x'));
    await addHistory(entry('1:1'));
    fakeStore(ipc, { history: [] });
    expect(await addHistory(entry('2:2'))).toEqual([entry('2:2')]);
    expect(ipc.callsOf('plugin:store|save').length).toBeGreaterThan(0);
  });

  it('clearing writes an empty list and keeps the other keys', async () => {
    const file = fakeStore(ipc, { history: [entry('1:1')], base: 'https://b.ru' });
    await clearHistory();
    expect(file.saved).toEqual({ history: [], base: 'https://b.ru' });
  });

  it('clearing swallows a refusal', async () => {
    fakeStore(ipc);
    ipc.on('plugin:store|set', refuse('x'));
    await expect(clearHistory()).resolves.toBeUndefined();
  });
});

// Shared set-up for screen tests: a fake native side with a settings store,
// a credential store and a scripted service.
import { fakeHttp, fakeKeyring, fakeStore, installFakeIpc, type FakeAnswer, type FakeRequest } from './native/fake';
import { resetSettingsForTests } from './settings';
import type { ExpressResult } from './types';

export const SAMPLE: ExpressResult = {
  cadastral_number: '50:04:0080501:6165',
  address: 'Московская обл., д. Ивановка',
  area: 123456,
  category: 'Земли населённых пунктов',
  permitted_use: 'ИЖС',
  cadastral_value: 1234567.5,
  has_boundaries: true,
  zouit_count: 0,
  flood_risk: false,
  score: { value: 7.5, level: 'yellow', verdict: 'Можно брать с оговорками' },
  status: 'warn',
  status_label: 'Есть замечания',
  top_risks: [
    { status: 'fail', title: 'Обременение', detail: 'Аренда до 2030' },
    { status: 'warn', title: 'ЗОУИТ', detail: 'Охранная зона' },
    { status: 'ok', title: 'Границы', detail: 'Установлены' },
    { status: 'other', title: 'Справка', detail: 'Прочее' },
  ],
  subscores: [
    { key: 'legal', label: 'Право', value: 0, level: 'red' },
    { key: 'geo', label: 'География', value: 12, level: 'green' },
    { key: 'env', label: 'Экология', value: 5.5, level: 'gray' },
  ],
};

export const ME = { partner: 'ООО Ромашка', prefix: 'tx_ab', tier: 'pro', tier_title: 'Профи', left_month: 42 };

export type Route = (req: FakeRequest, path: string) => FakeAnswer | Promise<FakeAnswer> | undefined;

export interface ServiceOptions {
  key?: string | null;
  stored?: Record<string, unknown>;
  route?: Route;
}

/** Installs the fake native side; unanswered paths get 404. */
export function fakeNative(options: ServiceOptions = {}) {
  resetSettingsForTests();
  const ipc = installFakeIpc();
  const store = fakeStore(ipc, options.stored ?? {});
  const keyring = fakeKeyring(ipc, options.key ?? null);
  const service = { route: options.route ?? (() => undefined) };
  const http = fakeHttp(ipc, async (req) => {
    const path = new URL(req.url).pathname;
    const answer = await service.route(req, path);
    if (answer) return answer;
    if (path.endsWith('/me')) return { status: 200, body: ME };
    return { status: 404 };
  });
  return { ipc, store, keyring, http, service };
}

/** A promise with its resolver, for answers the test releases by hand. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

// jsdom lacks the spellcheck property that the web view has; mirror it onto
// the attribute so the field's setting can be seen.
if (typeof HTMLElement !== 'undefined' && !('spellcheck' in HTMLElement.prototype)) {
  Object.defineProperty(HTMLElement.prototype, 'spellcheck', {
    configurable: true,
    get(this: HTMLElement) {
      return this.getAttribute('spellcheck') !== 'false';
    },
    set(this: HTMLElement, on: boolean) {
      this.setAttribute('spellcheck', on ? 'true' : 'false');
    },
  });
}

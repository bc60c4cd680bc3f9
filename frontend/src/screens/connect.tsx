import { useRef, useState } from 'preact/hooks';
import { api, ApiError, defaultApiHostDisplay, defaultBaseUrl, keyPlaceholder } from '../api';
import { failureText } from '../errors';
import { BusyButton } from './busy-button';
import { MessageText } from './cad-text';
import type { ConnectProps } from '../types';

type Message = { kind: 'ok' | 'err'; text: string } | null;

export const DONE_DELAY_MS = 500;

export function ConnectScreen({ st, update, onDone, me }: ConnectProps) {
  const [keyText, setKeyText] = useState(st.key);
  const [baseText, setBaseText] = useState(st.base || defaultBaseUrl);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  // Guards against a second click before the disabled button is drawn.
  const running = useRef(false);

  async function check() {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setMessage(null);
    const key = keyText.trim();
    const base = baseText;
    try {
      const answer = await api.me({ base, key });
      await update('base', base);
      await update('key', key);
      const tier = answer?.tier_title || answer?.tier || '';
      setMessage({ kind: 'ok', text: 'Ключ принят: ' + (answer?.partner ?? '') + ', тариф «' + tier + '»' });
      setTimeout(onDone, DONE_DELAY_MS);
    } catch (e) {
      setMessage({
        kind: 'err',
        text: e instanceof ApiError ? e.message : 'Нет связи с сервером: ' + failureText(e),
      });
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  return (
    <div class="login">
      <img class="login-logo" src="/qk-logo.png" alt="Тальвера" />
      <h1>Подключение к API</h1>
      <p class="lead">Приложение работает через API «Терранокс».</p>
      <div class="card">
        {message && (
          <div class={'alert ' + message.kind}>
            <MessageText text={message.text} />
          </div>
        )}
        <label class="lbl" for="api-key">
          API-ключ (X-Api-Key)
        </label>
        <input
          id="api-key"
          class="input"
          type="password"
          spellcheck={false}
          placeholder={keyPlaceholder}
          value={keyText}
          onInput={(e) => setKeyText(e.currentTarget.value)}
        />
        <p class="hint" style={{ margin: '8px 0 14px' }}>
          Ключ выдаётся в кабинете партнёра или по тарифу API. Хранится только на этом компьютере.
        </p>
        <div class="row spread">
          <BusyButton
            class="primary"
            label="Проверить и сохранить"
            busy={busy}
            off={!keyText.trim()}
            onPress={() => void check()}
          />
          {me && (
            <span class="hint">
              {'Сейчас: ' + (me.partner ?? '') + ' · ' + (me.tier_title ?? '')}
            </span>
          )}
        </div>
      </div>
      <details class="card" style={{ marginTop: '14px' }}>
        <summary style={{ cursor: 'pointer', fontWeight: 700 }}>Адрес сервера</summary>
        <label class="lbl" for="api-base" style={{ marginTop: '10px' }}>
          Base URL
        </label>
        <input
          id="api-base"
          class="input"
          type="text"
          spellcheck={false}
          value={baseText}
          onInput={(e) => setBaseText(e.currentTarget.value)}
        />
        <p class="hint" style={{ margin: '6px 0 0' }}>
          {'По умолчанию — ' + defaultApiHostDisplay + '. Менять нужно только для тестового стенда.'}
        </p>
      </details>
    </div>
  );
}

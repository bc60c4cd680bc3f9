// The one road to the native side: the bridge global the native side installs.

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface Bridge {
  invoke(command: string, payload?: unknown, options?: InvokeOptions): Promise<unknown>;
}

declare global {
  interface Window {
    __TERRANOX_IPC__?: Bridge;
  }
}

/** Calls a native command; rejects with the native side's one-line text. */
export function invoke<T = unknown>(command: string, payload?: unknown, options?: InvokeOptions): Promise<T> {
  const bridge = window.__TERRANOX_IPC__;
  if (!bridge) return Promise.reject('native bridge is not available');
  try {
    return bridge.invoke(command, payload, options) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

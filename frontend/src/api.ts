// The service client: every call goes through the native HTTP commands.
import service from '../../config/service.json';
import { httpFetch } from './native/http';
import type { AccountInfo, Client, ExpressResult, Tariffs } from './types';

export const defaultBaseUrl = 'https://' + service.apiHostAscii;

/** The default API host as users read it (for hints). */
export const defaultApiHostDisplay: string = service.apiHost;

/** What the service's keys begin with, as a field placeholder. */
export const keyPlaceholder = service.keyPrefix + '_…';

export class ApiError extends Error {
  readonly status: number;
  readonly body?: unknown;

  constructor(status: number, message: string, body?: unknown, hasBody = true) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    if (hasBody) this.body = body;
  }
}

export function statusMessage(status: number): string {
  if (status === 401) return 'Ключ не принят — проверьте API-ключ';
  if (status === 402) return 'Нужна оплата или закончилась квота';
  if (status === 403) return 'Модуль не входит в ваш тариф';
  if (status === 404) return 'Участок не найден в НСПД';
  if (status === 429) return 'Слишком часто — подождите';
  if (status >= 500) return 'Сервер недоступен, попробуйте позже';
  return 'Ошибка ' + status;
}

export function apiUrl(client: Client, path: string): string {
  return client.base.replace(/\/+$/, '') + path;
}

export interface RequestOptions {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function failureMessage(status: number, body: unknown): string {
  let text = '';
  if (isObject(body)) {
    if (typeof body.detail === 'string') text = body.detail;
    else if (typeof body.error === 'string') text = body.error;
  }
  return text || statusMessage(status);
}

function setHeader(headers: Record<string, string>, name: string, value: string): void {
  for (const k of Object.keys(headers)) if (k.toLowerCase() === name.toLowerCase()) delete headers[k];
  headers[name] = value;
}

function hasHeader(headers: Record<string, string>, name: string): boolean {
  return Object.keys(headers).some((k) => k.toLowerCase() === name.toLowerCase());
}

export async function apiRequest<T = unknown>(
  client: Client,
  path: string,
  options: RequestOptions = {},
  withKey = true,
): Promise<T> {
  const headers: Record<string, string> = { Accept: 'application/json' };
  for (const [name, value] of Object.entries(options.headers ?? {})) setHeader(headers, name, value);
  if (withKey && client.key) headers['X-Api-Key'] = client.key;
  if (options.body && !hasHeader(headers, 'Content-Type')) headers['Content-Type'] = 'application/json';

  const res = await httpFetch(apiUrl(client, path), {
    method: options.method ?? 'GET',
    headers,
    body: options.body ? options.body : null,
  });
  const text = await res.text();
  let value: unknown = null;
  if (text !== '') {
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
  }
  if (!res.ok) throw new ApiError(res.status, failureMessage(res.status, value), value);
  return value as T;
}

const PREFIX = '/api/public/v1';
const parcelPath = (cad: string) => PREFIX + '/parcel/' + encodeURIComponent(cad);

async function reportPdf(client: Client, cad: string, withEgrn = false): Promise<Uint8Array> {
  const url = apiUrl(client, parcelPath(cad) + '/report.pdf?with_egrn=' + (withEgrn ? 'true' : 'false'));
  const res = await httpFetch(url, {
    method: 'GET',
    headers: { 'X-Api-Key': client.key, Accept: 'application/pdf' },
  });
  if (!res.ok) {
    let message = statusMessage(res.status);
    try {
      const body = await res.json();
      if (isObject(body) && typeof body.detail === 'string') message = body.detail;
    } catch {
      // not JSON: the status message stands
    }
    throw new ApiError(res.status, message, undefined, false);
  }
  return res.bytes();
}

export const api = {
  me: (client: Client) => apiRequest<AccountInfo>(client, PREFIX + '/me'),
  tariffs: (client: Client) => apiRequest<Tariffs>(client, PREFIX + '/tariffs', {}, false),
  express: (client: Client, cad: string) => apiRequest<ExpressResult>(client, parcelPath(cad) + '/express'),
  parcel: (client: Client, cad: string) => apiRequest<Record<string, unknown>>(client, parcelPath(cad)),
  portfolio: (client: Client, cads: string[]) =>
    apiRequest(client, PREFIX + '/portfolio', { method: 'POST', body: JSON.stringify({ cad_nums: cads }) }),
  monitorList: (client: Client) => apiRequest(client, PREFIX + '/monitor'),
  monitorAdd: (client: Client, cad: string, email?: string | null, note?: string | null) =>
    apiRequest(client, PREFIX + '/monitor', {
      method: 'POST',
      body: JSON.stringify({ cad_num: cad, email: email || null, note: note || null }),
    }),
  reportPdf,
};

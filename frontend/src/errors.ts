import { ApiError } from './api';

/** The text form of a failure: name and message of an error, a text as it is. */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (typeof failure === 'object' && failure !== null) {
    const { name, message } = failure as { name?: unknown; message?: unknown };
    return String(name ?? 'Error') + ': ' + String(message ?? '');
  }
  return String(failure);
}

/** What a screen shows for a failed call: the service's message, else the text form. */
export function failureMessage(failure: unknown): string {
  return failure instanceof ApiError ? failure.message : failureText(failure);
}

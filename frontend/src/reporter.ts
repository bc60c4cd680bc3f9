// Writes failures that nothing caught into the document title.
import { failureText } from './errors';

export const REPORT_LIMIT = 90;

export function report(tag: string, text: string): void {
  try {
    document.title = tag + ': ' + String(text).slice(0, REPORT_LIMIT);
  } catch {
    // nowhere left to report to
  }
}

export function installReporter(win: Window = window): void {
  win.addEventListener('error', (e: ErrorEvent) => report('ERR', String(e.message ?? '')));
  win.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => report('REJ', failureText(e.reason)));
}

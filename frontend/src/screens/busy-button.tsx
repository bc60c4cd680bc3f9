import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

// What Tab can reach, in the order of the page.
const FOCUSABLE =
  'button:not(:disabled), input:not(:disabled), textarea:not(:disabled), select:not(:disabled), ' +
  'a[href], summary, [tabindex]:not([tabindex="-1"])';

/**
 * Puts the focus back where a keyboard user left it: on `button`, or, when
 * the button no longer takes it, on the next control after it (the one
 * before it when it is the last). Focus that the user has moved elsewhere
 * meanwhile stays where it is.
 */
export function returnFocus(button: HTMLElement) {
  const now = document.activeElement;
  if (now && now !== document.body && now !== button) return;
  if (!button.isConnected) return;
  if (button.matches(FOCUSABLE)) {
    button.focus();
    return;
  }
  const all = [...document.querySelectorAll<HTMLElement>(FOCUSABLE)];
  const after = all.find((el) => button.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  (after ?? all.filter((el) => button.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING).pop())?.focus();
}

export interface BusyButtonProps {
  /** Classes besides `btn keep`: `primary`, `sm`. */
  class?: string;
  /** What the button reads when idle. */
  label: string;
  /** Another label the button may read, so it is as wide as either. */
  otherLabel?: string;
  busy: boolean;
  /** What it shows while busy: the spinner alone unless given. */
  busyContent?: ComponentChildren;
  /** Off for a reason other than being busy. */
  off?: boolean;
  onPress: () => void;
}

/**
 * A button that shows a spinner while the work it started runs. It keeps
 * its width and height (the `keep` class draws its labels with no height),
 * is disabled while busy, and when the work ends the focus that went with
 * the disabling comes back to it.
 */
export function BusyButton({ class: extra, label, otherLabel, busy, busyContent, off, onPress }: BusyButtonProps) {
  const button = useRef<HTMLButtonElement>(null);
  const pressed = useRef(false);
  const wasBusy = useRef(busy);

  useEffect(() => {
    const ended = wasBusy.current && !busy;
    wasBusy.current = busy;
    if (!ended || !pressed.current) return;
    pressed.current = false;
    if (button.current) returnFocus(button.current);
  }, [busy]);

  return (
    <button
      ref={button}
      class={'btn keep' + (extra ? ' ' + extra : '')}
      type="button"
      data-keep={label}
      data-keep2={otherLabel}
      disabled={busy || off}
      onClick={() => {
        pressed.current = true;
        onPress();
      }}
    >
      {busy ? (busyContent ?? <span class="spin" />) : label}
    </button>
  );
}

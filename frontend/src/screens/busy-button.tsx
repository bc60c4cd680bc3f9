import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { returnFocus } from '../focus';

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

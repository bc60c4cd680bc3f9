import { Fragment } from 'preact';

/**
 * A cadastral number that a narrow line may wrap after a colon, and nowhere
 * else: its box breaks no group of digits, not even as part of a word that
 * is too long for its line.
 */
export function CadText({ cad }: { cad: string }) {
  const groups = String(cad).split(':');
  return (
    <span class="cad-num">
      {groups.map((group, i) => (
        <Fragment key={i}>
          {i > 0 && (
            <>
              :<wbr />
            </>
          )}
          {group}
        </Fragment>
      ))}
    </span>
  );
}

// Digits joined by colons: a cadastral number, or a host and port.
const COLON_NUMBER = /\d+(?::\d+)+/g;

/**
 * A message whose cadastral numbers wrap only after their colons. A value
 * the service sent as a number shows as one; one it left out shows nothing.
 */
export function MessageText({ text }: { text: string | number | null | undefined }) {
  const whole = typeof text === 'string' || typeof text === 'number' ? String(text) : '';
  const parts: (string | { cad: string })[] = [];
  let from = 0;
  for (const match of whole.matchAll(COLON_NUMBER)) {
    parts.push(whole.slice(from, match.index), { cad: match[0] });
    from = match.index + match[0].length;
  }
  parts.push(whole.slice(from));
  return <>{parts.map((part, i) => (typeof part === 'string' ? part : <CadText key={i} cad={part.cad} />))}</>;
}

/**
 * A table's number as a button, so that Tab reaches it and Enter opens it.
 * It has no handler of its own: its click, like any press in the cell,
 * reaches the cell's.
 */
export function CadButton({ cad }: { cad: string }) {
  return (
    <button type="button" class="cad-open">
      <CadText cad={cad} />
    </button>
  );
}

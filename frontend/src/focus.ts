// Where the focus goes when the control that held it can no longer hold it.

// What Tab can reach, in the order of the page.
const FOCUSABLE =
  'button:not(:disabled), input:not(:disabled), textarea:not(:disabled), select:not(:disabled), ' +
  'a[href], summary, [tabindex]:not([tabindex="-1"])';

/**
 * Focuses the first control inside `scope` that `isAfter` places after the
 * lost one, or else the last one before it; a control that cannot take the
 * focus (inside a closed section) is passed over. False when none took it.
 */
function focusNearest(scope: ParentNode, isAfter: (el: Element) => boolean): boolean {
  const all = [...scope.querySelectorAll<HTMLElement>(FOCUSABLE)];
  const after = all.filter(isAfter);
  const before = all.filter((el) => !isAfter(el)).reverse();
  for (const el of [...after, ...before]) {
    el.focus();
    if (document.activeElement === el) return true;
  }
  return false;
}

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
  focusNearest(document, (el) => (button.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
}

/**
 * Keeps the focus on a control when an action removes the one that held it
 * from `area` (a button that the action takes away, a screen that gives way
 * to another), where the web view would leave it on the page's body: it
 * goes to the next control of the screen at the place of the removed one,
 * the one before when there is none after, and else to `fallback`. Returns
 * the function that stops it.
 */
export function keepFocus(area: HTMLElement, fallback: () => HTMLElement | null): () => void {
  let last: Element | null = null;
  const focused = (e: FocusEvent) => {
    last = e.target instanceof Element ? e.target : null;
  };
  const observer = new MutationObserver((records) => {
    const lost = last;
    if (!lost || lost.isConnected) return;
    const now = document.activeElement;
    if (now && now !== document.body) return;
    const removal = records.find((r) => [...r.removedNodes].some((n) => n === lost || n.contains(lost)));
    if (!removal) return;
    const place = removal.target;
    // A whole screen gone: nothing of it is left to stand next to.
    if (place !== area && place.isConnected && area.contains(place)) {
      const next = removal.nextSibling?.isConnected ? removal.nextSibling : null;
      const isAfter = next
        ? (el: Element) => next === el || next.contains(el) || (next.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0
        : (el: Element) => !place.contains(el) && (place.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
      if (focusNearest(area, isAfter)) return;
    }
    fallback()?.focus();
  });
  document.addEventListener('focusin', focused);
  observer.observe(area, { childList: true, subtree: true });
  return () => {
    observer.disconnect();
    document.removeEventListener('focusin', focused);
  };
}

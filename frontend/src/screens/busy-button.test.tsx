import { cleanup, fireEvent, render } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it } from 'vitest';
import { BusyButton } from './busy-button';

afterEach(cleanup);

type View = ReturnType<typeof setup>;

// A button whose work the test ends by hand, between a field and a link.
function Bench({ offWhenDone = false, last = false }: { offWhenDone?: boolean; last?: boolean }) {
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);
  return (
    <div>
      <button type="button" onClick={() => setBusy(true)}>
        Начать иначе
      </button>
      <button
        type="button"
        onClick={() => {
          setBusy(false);
          setDone(true);
        }}
      >
        Закончить
      </button>
      <input aria-label="до кнопки" />
      <BusyButton
        class="primary"
        label={done ? 'Готово' : 'Начать'}
        otherLabel={done ? 'Начать' : 'Готово'}
        busy={busy}
        off={offWhenDone && done}
        onPress={() => setBusy(true)}
      />
      {!last && <a href="#next">дальше</a>}
    </div>
  );
}

function setup(options: { offWhenDone?: boolean; last?: boolean } = {}) {
  const view = render(<Bench {...options} />);
  const button = view.container.querySelector('button.btn') as HTMLButtonElement;
  // The web view drops the focus of a button that turns disabled, which
  // jsdom keeps: the test drops it through another element.
  const dropFocus = () => {
    const field = view.getByLabelText('до кнопки');
    field.focus();
    field.blur();
  };
  const start = () => {
    button.focus();
    fireEvent.click(button);
    dropFocus();
  };
  const finish = () => fireEvent.click(view.getByText('Закончить'));
  return { ...view, button, start, finish, dropFocus };
}

describe('busy button', () => {
  it('holds every label it may read, shows the spinner alone and is off while busy', () => {
    const { button, start } = setup();
    expect(button.className).toBe('btn keep primary');
    expect(button.type).toBe('button');
    expect([button.dataset.keep, button.dataset.keep2, button.textContent]).toEqual(['Начать', 'Готово', 'Начать']);
    start();
    expect(button.disabled).toBe(true);
    expect(button.innerHTML).toBe('<span class="spin"></span>');
    expect(button.dataset.keep).toBe('Начать');
  });

  it.each([
    ['the button itself', {}, (v: View) => v.button],
    ['the next control when the button stays off', { offWhenDone: true }, (v: View) => v.getByText('дальше')],
    ['the control before it when it stays off and is the last', { offWhenDone: true, last: true }, (v: View) => v.getByLabelText('до кнопки')],
  ])('gives the focus back to %s when its work ends', (_name, options, focused) => {
    const view = setup(options);
    view.start();
    expect(document.activeElement).toBe(document.body);
    view.finish();
    expect(document.activeElement).toBe(focused(view));
  });

  it('leaves the focus where the user moved it meanwhile', () => {
    const { start, finish, getByLabelText } = setup();
    start();
    const field = getByLabelText('до кнопки');
    field.focus();
    finish();
    expect(document.activeElement).toBe(field);
  });

  it('takes no focus for work that another control started', () => {
    const { finish, getByText, dropFocus } = setup();
    fireEvent.click(getByText('Начать иначе'));
    dropFocus();
    finish();
    expect(document.activeElement).toBe(document.body);
  });
});

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from './app';
import { Layout } from './layout';
import { fakeNative, SAMPLE } from './testkit';
import type { TabId } from './types';

afterEach(() => {
  cleanup();
  window.__TERRANOX_IPC__ = undefined;
});

const focusedText = () => document.activeElement?.textContent;

// A screen of three buttons, each of which takes itself away.
function Removable() {
  const [left, setLeft] = useState(['первая', 'вторая', 'третья']);
  return (
    <div>
      <p>
        {left.map((name) => (
          <button key={name} type="button" onClick={() => setLeft(left.filter((n) => n !== name))}>
            {name}
          </button>
        ))}
      </p>
    </div>
  );
}

function Shell({ tab, children }: { tab: TabId; children: preact.ComponentChildren }) {
  return (
    <Layout tab={tab} setTab={() => {}} me={null} locked={false}>
      {children}
    </Layout>
  );
}

describe('focus of a control an action takes away', () => {
  it.each([
    ['the next control when one follows', ['вторая'], 'третья'],
    ['the control before when it was the last', ['третья'], 'вторая'],
    ['the navigation button of the screen when it was the only one', ['первая', 'вторая', 'третья'], '◎Проверка участка'],
  ])('goes to %s', async (_name, pressed, focused) => {
    render(
      <Shell tab="check">
        <Removable />
      </Shell>,
    );
    for (const name of pressed) {
      const button = screen.getByText(name);
      button.focus();
      fireEvent.click(button);
      await waitFor(() => expect(screen.queryByText(name)).toBeNull());
    }
    await waitFor(() => expect(focusedText()).toBe(focused));
  });

  it('goes to the navigation button of the screen shown when a whole screen gives way', async () => {
    const view = render(
      <Shell tab="check">
        <Removable />
      </Shell>,
    );
    screen.getByText('вторая').focus();
    view.rerender(
      <Shell tab="account">
        <p>другой экран</p>
      </Shell>,
    );
    await waitFor(() => expect(focusedText()).toBe('◔Аккаунт и квота'));
  });

  it('stays where the user moved it, and goes on from a removed control that held it', async () => {
    render(
      <Shell tab="check">
        <Removable />
        <input aria-label="поле" />
      </Shell>,
    );
    const field = screen.getByLabelText('поле');
    field.focus();
    fireEvent.click(screen.getByText('первая'));
    await waitFor(() => expect(screen.queryByText('первая')).toBeNull());
    expect(document.activeElement).toBe(field);
    const second = screen.getByText('вторая');
    second.focus();
    fireEvent.click(second);
    await waitFor(() => expect(focusedText()).toBe('третья'));
  });

  it('"Очистить историю" hands it to the history tab', async () => {
    fakeNative({
      key: 'tx_k',
      route: (_r, p) => (p.endsWith('/express') ? { status: 200, body: SAMPLE } : undefined),
    });
    render(<App />);
    const field = await screen.findByPlaceholderText('50:04:0080501:6165');
    fireEvent.input(field, { target: { value: SAMPLE.cadastral_number } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText(SAMPLE.address!);
    fireEvent.click(screen.getByRole('button', { name: /История/ }));
    const clear = await screen.findByText('Очистить историю');
    clear.focus();
    fireEvent.click(clear);
    await screen.findByText('Пока пусто — проверьте первый участок');
    await waitFor(() => expect(focusedText()).toBe('⟲История'));
  });
});

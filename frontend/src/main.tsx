import { options, render } from 'preact';
import { App } from './app';
import { report, installReporter } from './reporter';
import { failureText } from './errors';
import './styles.css';

installReporter();

// Redraws run as microtasks so that a failure while a screen draws reaches
// the window's "error" event rather than vanishing as a rejected promise.
options.debounceRendering = (cb) => queueMicrotask(cb);

try {
  render(<App />, document.getElementById('root')!);
} catch (e) {
  report('RENDER', failureText(e));
}

import { render } from 'preact';

render(<div>Терранокс</div>, document.getElementById('root')!);

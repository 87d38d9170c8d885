import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { attachAnalyticsClient } from './analytics/analytics';
import { createPosthogClient } from './analytics/posthog-client';
import { App } from './app/App';
import { AppErrorBoundary } from './app/AppErrorBoundary';
import { markStartStage } from './app/start-stage';
import { installShellBridge } from './bridge';
import './index.css';

markStartStage('script-evaluated');
installShellBridge();
attachAnalyticsClient(createPosthogClient());

const root = document.getElementById('root');
if (root === null) throw new Error('the index document has no #root element');
const appRoot = createRoot(root);
// The first render and its effects run now rather than in a later task, so
// the start-up calls leave before the page's first paint instead of after it.
flushSync(() =>
  appRoot.render(
    <StrictMode>
      <AppErrorBoundary>
        <App />
      </AppErrorBoundary>
    </StrictMode>,
  ),
);
markStartStage('first-render-done');

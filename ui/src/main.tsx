import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { attachAnalyticsClient } from './analytics/analytics';
import { createPosthogClient } from './analytics/posthog-client';
import { App } from './app/App';
import { AppErrorBoundary } from './app/AppErrorBoundary';
import { installShellBridge } from './bridge';
import './index.css';

installShellBridge();
attachAnalyticsClient(createPosthogClient());

const root = document.getElementById('root');
if (root === null) throw new Error('the index document has no #root element');
createRoot(root).render(
  <StrictMode>
    <AppErrorBoundary>
      <App />
    </AppErrorBoundary>
  </StrictMode>,
);

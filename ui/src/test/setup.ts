import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

// waitFor's default second is too short when the suite runs beside the whole
// build's tests on a small machine; a real hang still ends at the test timeout.
configure({ asyncUtilTimeout: 5000 });

// jsdom has no media playback; the notification sound must stay quiet in tests.
HTMLMediaElement.prototype.play = () => Promise.resolve();

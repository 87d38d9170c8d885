import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

// jsdom has no media playback; the notification sound must stay quiet in tests.
HTMLMediaElement.prototype.play = () => Promise.resolve();

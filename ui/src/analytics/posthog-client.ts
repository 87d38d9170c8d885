// The analytics client: posthog-js, loaded on the first start so the
// start-up bundle does not carry it. Only the events the facade passes on
// leave; the library's own captures, its remote configuration and its
// downloaded extensions are all switched off.
import type { AnalyticsClient, AnalyticsConfig, AnalyticsProperties } from './analytics';

/** The part of posthog-js this client uses. */
export interface PosthogLike {
  init(apiKey: string, options: Record<string, unknown>): unknown;
  capture(event: string, properties: AnalyticsProperties): unknown;
  opt_in_capturing(options?: { captureEventName?: string | null | false }): void;
  opt_out_capturing(): void;
}

export function posthogOptions(config: AnalyticsConfig): Record<string, unknown> {
  return {
    api_host: config.host,
    bootstrap: { distinctID: config.distinctId },
    autocapture: false,
    capture_pageview: false,
    capture_pageleave: false,
    disable_session_recording: true,
    persistence: 'localStorage',
    person_profiles: 'identified_only',
    // Nothing beyond the facade's events, and no code fetched from the service.
    disable_external_dependency_loading: true,
    advanced_disable_flags: true,
    disable_surveys: true,
    disable_web_experiments: true,
    capture_performance: false,
    capture_heatmaps: false,
    capture_dead_clicks: false,
    capture_exceptions: false,
  };
}

async function loadPosthog(): Promise<PosthogLike> {
  const module = await import('posthog-js/dist/module.slim.no-external');
  return module.default as unknown as PosthogLike;
}

/** Calls made before the library has loaded wait for it, up to a bound. */
const kWaitingLimit = 100;

export function createPosthogClient(load: () => Promise<PosthogLike> = loadPosthog): AnalyticsClient {
  let client: PosthogLike | null = null;
  let waiting: ((p: PosthogLike) => void)[] = [];
  const run = (op: (p: PosthogLike) => void) => {
    if (client !== null) op(client);
    else if (waiting.length < kWaitingLimit) waiting.push(op);
  };
  return {
    start(config) {
      load().then(
        (p) => {
          p.init(config.apiKey, posthogOptions(config));
          // Starting means consent was given now; an opt-out stored by an
          // earlier run must not outlive it. No event of its own.
          p.opt_in_capturing({ captureEventName: false });
          client = p;
          for (const op of waiting.splice(0)) op(p);
        },
        (e: unknown) => {
          waiting = [];
          console.warn('[analytics] client failed to load', e);
        },
      );
    },
    capture: (event, properties) => run((p) => p.capture(event, properties)),
    optIn: () => run((p) => p.opt_in_capturing({ captureEventName: false })),
    optOut: () => run((p) => p.opt_out_capturing()),
  };
}

// Reads an HTML file's layout away from the interface's thread.
import { readHtmlLayout } from './comment-layer';

self.onmessage = (event: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = event.data;
  try {
    self.postMessage({ id, layout: readHtmlLayout(text) });
  } catch (e) {
    self.postMessage({ id, error: e instanceof Error ? e.message : String(e) });
  }
};

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useCloseConfirmStore } from '../session/close-confirm-store';
import * as dirty from '../session/dirty-buffers';
import { closeTabFromBar } from './close-tab';
import { useTabsStore } from './tabs-store';

const tabs = () => useTabsStore.getState();

beforeEach(() => {
  useTabsStore.setState(useTabsStore.getInitialState(), true);
  useCloseConfirmStore.getState().clear();
});

describe('closing a tab from the bar', () => {
  it('removes other tabs at once, dirty buffers or not', () => {
    vi.spyOn(dirty, 'listDirtyBufferPaths').mockReturnValue(['/a.ts']);
    const t = tabs().addTab('default');
    tabs().openDiffTab('/repo', 'a.ts', false);
    closeTabFromBar(t);
    closeTabFromBar('diff-default-a.ts-unstaged');
    expect(tabs().tabs).toEqual([]);
    expect(useCloseConfirmStore.getState().pendingPaths).toEqual([]);
  });

  it('asks before closing the editor tab over dirty buffers, and closes them on proceed', async () => {
    vi.spyOn(dirty, 'listDirtyBufferPaths').mockReturnValue(['/a.ts', '/b.ts']);
    const closed = vi.spyOn(dirty, 'closeBuffers');
    tabs().openEditorTab('default');
    closeTabFromBar('editor:default');
    expect(tabs().tabs).toHaveLength(1);
    const request = useCloseConfirmStore.getState();
    expect(request.pendingPaths).toEqual(['/a.ts', '/b.ts']);
    await request.onProceed?.();
    expect(closed).toHaveBeenCalledWith(['/a.ts', '/b.ts']);
    expect(tabs().tabs).toEqual([]);
  });

  it('closes a clean editor tab at once', () => {
    tabs().openEditorTab('default');
    closeTabFromBar('editor:default');
    expect(tabs().tabs).toEqual([]);
  });
});

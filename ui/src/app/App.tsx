// The root of the interface: the loading screen until the account state is
// known, the start-up sequence in its fixed order, the main screen and the
// dialogs above it, and the keys and events that act on the whole window.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../account/auth-store';
import { LoginScreen } from '../account/LoginScreen';
import { routeOAuthRedirect } from '../account/oauth-redirect';
import { analytics } from '../analytics/analytics';
import { TelemetryConsentDialog } from '../analytics/TelemetryConsentDialog';
import { commandBindings } from '../bridge';
import { EditorReloadWatcher } from '../editor/EditorReloadWatcher';
import { DiscardConfirmDialog } from '../git/DiscardConfirmDialog';
import { CommandPalette } from '../keybindings/CommandPalette';
import { DiscardAllConfirm } from '../git/DiscardAllConfirm';
import { registerSnippetSlot } from '../ai-settings/snippet-slot';
import { useKeybindingsStore } from '../keybindings/keybindings-store';
import { AppToaster } from '../notifications/AppToaster';
import { SettingsDialog } from '../settings/SettingsDialog';
import type { SettingsTabId } from '../settings/settings-tabs';
import { startSettingsLinks } from '../settings/settings-links';
import { useSettingsStore } from '../settings/settings-store';
import { useSidebarStore } from '../sidebar/sidebar-store';
import { WorkspaceSidebar } from '../sidebar/WorkspaceSidebar';
import { CompletionMount } from '../completion/CompletionMount';
import { AiCommandMount } from '../ai-command/AiCommandMount';
import { AskAiMount } from '../ask-ai/AskAiMount';
import { CommandHistoryMount } from '../history/CommandHistoryMount';
import { StatusBar } from '../statusbar/StatusBar';
import { WorkspaceArea } from '../tabs/WorkspaceArea';
import { AddProjectWizard } from '../add-project/AddProjectWizard';
import { useProjectWizardStore } from '../add-project/project-wizard-store';
import { UpdateDialog } from '../updates/UpdateDialog';
import { useUpdaterEvents } from '../updates/useUpdaterEvents';
import { SIGN_IN_REQUIRED } from './build-flags';
import { loadEditorState, startEditorStateAutosave } from './editor-state';
import { dispatchGlobalKeydown, focusTerminalOfFocusedPaneSoon, guardReloadKeys } from './global-keys';
import { registerSurfaceActions } from './surface-actions';
import { useBroadcast } from './use-broadcast';
import { CloseGuard } from '../session/close-guard';
import { HtmlSaveGuard } from '../html-review/HtmlSaveGuard';
import { DiskConflictDialog } from '../editor/DiskConflictDialog';

function LoadingScreen() {
  return (
    <div role="status" aria-label="Loading" className="flex h-full w-full items-center justify-center">
      <div className="h-8 w-8 animate-spin rounded-full border-2 border-[var(--muted-foreground)] border-t-transparent" />
    </div>
  );
}

export function App() {
  const status = useAuthStore((s) => s.status);
  const signedIn = useAuthStore((s) => s.authState.is_authenticated);
  const sidebarSide = useSettingsStore((s) => s.sidebarSide);
  const sidebarOpen = useSidebarStore((s) => s.isOpen);

  const [paletteOpen, setPaletteOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsPage, setSettingsPage] = useState<SettingsTabId>('general');
  const [consentOpen, setConsentOpen] = useState(false);
  const analyticsRequested = useRef(false);
  const appOpenedSent = useRef(false);
  const editorStateLoaded = useRef(false);

  const sendAppOpened = useCallback(() => {
    if (appOpenedSent.current) return;
    appOpenedSent.current = true;
    analytics.track('app_opened', { is_authenticated: useAuthStore.getState().authState.is_authenticated });
  }, []);

  // Start-up, in this order (the editor reload watcher, a child, starts first).
  useUpdaterEvents();

  useEffect(() => {
    document.addEventListener('keydown', guardReloadKeys, { capture: true });
    return () => document.removeEventListener('keydown', guardReloadKeys, { capture: true });
  }, []);

  useEffect(() => {
    registerSnippetSlot();
    const unregisterSurfaceActions = registerSurfaceActions();
    startSettingsLinks();
    void useSettingsStore.getState().load();
    void useKeybindingsStore
      .getState()
      .load()
      .catch((e: unknown) => console.error('[keybindings]', e));
    void useAuthStore.getState().hydrate();
    return () => {
      unregisterSurfaceActions();
      useAuthStore.getState().cancelScheduledRefresh();
    };
  }, []);

  useEffect(() => {
    if (analyticsRequested.current) return;
    analyticsRequested.current = true;
    commandBindings.getTelemetryConfig().then(
      (answer) => {
        if (answer.status !== 'ok') return;
        const config = answer.data;
        analytics.init({
          distinctId: config.distinct_id,
          enabled: config.enabled,
          host: config.host,
          apiKey: config.api_key,
        });
        if (config.decided) sendAppOpened();
        else setConsentOpen(true);
      },
      () => {},
    );
  }, [sendAppOpened]);

  useEffect(() => {
    if (status === 'loading' || editorStateLoaded.current) return;
    editorStateLoaded.current = true;
    void loadEditorState();
  }, [status]);

  useEffect(() => startEditorStateAutosave(), []);

  useEffect(() => {
    const onKeydown = (e: KeyboardEvent) =>
      dispatchGlobalKeydown(e, {
        toggleSidebar: () => useSidebarStore.getState().toggle(),
        togglePalette: () => setPaletteOpen((open) => !open),
        toggleSettings: () => setSettingsOpen((open) => !open),
      });
    document.addEventListener('keydown', onKeydown, { capture: true });
    return () => document.removeEventListener('keydown', onKeydown, { capture: true });
  }, []);

  useBroadcast<null>('menu:toggle-sidebar', () => useSidebarStore.getState().toggle());
  useBroadcast<unknown>(
    'oauth:callback',
    (payload) => void routeOAuthRedirect(payload),
    () => console.warn('[auth] oauth:callback listener registration failed'),
  );

  const openPrivacy = useCallback(() => {
    setConsentOpen(false);
    setSettingsPage('privacy');
    setSettingsOpen(true);
  }, []);

  if (status === 'loading')
    return (
      <>
        <EditorReloadWatcher />
        <LoadingScreen />
      </>
    );

  if (SIGN_IN_REQUIRED && !signedIn)
    return (
      <>
        <EditorReloadWatcher />
        <LoginScreen />
        <AppToaster />
      </>
    );

  return (
    <>
      <EditorReloadWatcher />
      <div
        data-screen="main"
        className="flex h-full w-full overflow-hidden"
        style={{ flexDirection: sidebarSide === 'right' ? 'row-reverse' : 'row' }}
      >
        <WorkspaceSidebar />
        <main className="flex min-w-0 flex-1 flex-col">
          <WorkspaceArea
            onCreateProject={() => useProjectWizardStore.getState().openWizard()}
            onOpenSettings={() => setSettingsOpen(true)}
          />
          <StatusBar onOpenSettings={() => setSettingsOpen(true)} />
        </main>
      </div>
      {!sidebarOpen && (
        <button
          type="button"
          title="Show sidebar (Ctrl+B)"
          aria-label="Show sidebar"
          onClick={() => useSidebarStore.getState().setOpen(true)}
          className={`fixed bottom-9 z-30 rounded border border-[var(--border)] bg-[var(--popover)] px-2 py-1 text-xs text-[var(--foreground)] shadow ${sidebarSide === 'right' ? 'right-2' : 'left-2'}`}
        >
          ☰
        </button>
      )}
      <CommandPalette open={paletteOpen} onOpenChange={setPaletteOpen} />
      <CommandHistoryMount />
      <CompletionMount />
      <DiscardAllConfirm />
      <AiCommandMount />
      <AskAiMount />
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} initialTab={settingsPage} />
      {/* Mount point of the add-project wizard. */}
      <HtmlSaveGuard />
      <DiskConflictDialog />
      <TelemetryConsentDialog
        open={consentOpen}
        onClose={() => {
          setConsentOpen(false);
          // Answered, the keyboard goes to the shell the user is about to use.
          focusTerminalOfFocusedPaneSoon();
        }}
        onAllowed={sendAppOpened}
        onOpenPrivacy={openPrivacy}
      />
      {/* Mount point of the HTML save question. */}
      <UpdateDialog held={consentOpen} />
      <DiscardConfirmDialog />
      <AddProjectWizard />
      {/* Last of the dialogs, so that a question asked on quit or close shows above any left open. */}
      <CloseGuard />
      <AppToaster />
    </>
  );
}

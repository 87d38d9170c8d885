// The tabs, split layouts and the session road on a page of their own, over
// the real native side. The folder of the one project comes in the address
// (?folder=...), since the projects list is not served here yet.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Toaster } from 'sonner';
import { installShellBridge } from '../../src/bridge';
import './tabs.css';
import { useTabsStore } from '../../src/tabs/tabs-store';
import { seedProject, seedSidebarStores } from '../../src/sidebar/store-seed';
import { WorkspaceArea } from '../../src/tabs/WorkspaceArea';

export const kWorkspaceId = 'ws-tabs';

installShellBridge();
const folder = new URLSearchParams(location.search).get('folder') ?? '/';
seedSidebarStores({
  projects: [seedProject('p-tabs', folder, { name: 'Tabs', color: '#38bdf8' })],
  selectedProjectId: 'p-tabs',
  workspaces: { 'p-tabs': [[kWorkspaceId, null]] },
  activeWorkspaceId: { 'p-tabs': kWorkspaceId },
});
// Read by the test.
(window as unknown as { __tabs: typeof useTabsStore }).__tabs = useTabsStore;

const root = document.getElementById('root');
if (root === null) throw new Error('no #root element');
createRoot(root).render(
  <StrictMode>
    <div className="flex h-full flex-col">
      <WorkspaceArea />
    </div>
    <Toaster theme="dark" />
  </StrictMode>,
);

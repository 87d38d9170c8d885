// Generated from the command catalogue by quorvane-print-bindings; do not edit.
// After changing the catalogue: cmake --build build/test --target update-bindings
//
// Calls go through the invoke function installed with setCommandInvoke():
// invoke(command, args) resolves with the command's value (null for none)
// and rejects with the command's error text, a plain string; a rejection
// with an Error object is a failure of the bridge itself and is passed on.
//
// Channels: a channel argument is an object whose toJSON() returns
// {"__channel": id}, where id is the number under which the bridge delivers
// that channel's messages; the bridge accepts exactly that object.

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

/** A channel opened for one call; records of type T arrive on it in order. */
export interface Channel<T> {
  toJSON(): { __channel: number };
  /** Never set: carries the record type. */
  readonly __record?: T;
}

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

let installedInvoke: Invoke | null = null;

/** Installs the bridge's invoke function that commandBindings calls. */
export function setCommandInvoke(invoke: Invoke): void {
  installedInvoke = invoke;
}

function invokeInstalled(command: string, args: Record<string, unknown>): Promise<unknown> {
  if (installedInvoke === null) throw new Error("the command bridge is not installed");
  return installedInvoke(command, args);
}

async function wrapped<T>(call: Promise<unknown>): Promise<Result<T, string>> {
  try {
    return { status: "ok", data: (await call) as T };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as string };
  }
}

/**
 * Aggregated metrics for a process tree.
 */
export type AggregateMetrics = {
  total_cpu: number;
  total_memory_bytes: number;
  processes: ProcessMetrics[];
};

/**
 * Current authentication state returned to the frontend.
 */
export type AuthState = {
  user_id: string | null;
  email: string | null;
  is_authenticated: boolean;
  provider: string | null;
  token_expiry: number | null;
};

/**
 * Branch information.
 */
export type BranchInfo = {
  name: string;
  is_current: boolean;
  is_remote: boolean;
  upstream: string | null;
};

/**
 * A single changed file with its status.
 */
export type ChangedFile = {
  path: string;
  /**
   * One of: "modified", "new", "deleted", "staged-modified", "staged-new", "renamed"
   */
  status: string;
  /**
   * The path is not UTF-8: `path` is the placeholder "<non-utf8>", which no action may pass to git.
   */
  non_utf8: boolean;
};

/**
 * A changed file with its status category.
 */
export type ChangedFileInfo = {
  path: string;
  status: string;
  /**
   * The path is not UTF-8: `path` is the placeholder "<non-utf8>", which no action may pass to git.
   */
  non_utf8: boolean;
};

/**
 * Enhanced changes status with separated staged/unstaged files.
 */
export type ChangesStatusInfo = {
  branch: string;
  is_git_repo: boolean;
  is_detached: boolean;
  staged: ChangedFileInfo[];
  unstaged: ChangedFileInfo[];
  ahead: number;
  behind: number;
  has_upstream: boolean;
  /**
   * Unmerged paths; each is also in `unstaged`.
   */
  conflicts: ConflictedFile[];
  /**
   * The operation under way: "merge", "rebase", "cherry-pick", "revert", "bisect", "apply-mailbox", or null
   */
  operation: string | null;
};

export type ChatMessageRecord = {
  id: string;
  session_id: string;
  parent_message_id: string | null;
  role: string;
  kind: string;
  status: string;
  content: string | null;
  tool_call_id: string | null;
  tool_name: string | null;
  tool_input_json: string | null;
  tool_result_json: string | null;
  error: string | null;
  created_at: string;
  updated_at: string;
};

export type ChatRequestMessage = {
  role: string;
  content: string;
};

export type ChatSessionRecord = {
  id: string;
  title: string | null;
  provider_id: string;
  model: string | null;
  created_at: string;
  updated_at: string;
};

/**
 * Events streamed from the chat backend to the frontend via Channel.
 */
export type ChatStreamEvent =
  | { type: "Text"; data: { delta: string } }
  | { type: "ToolCall"; data: { tool_use_id: string; name: string; input: string; parse_error: string | null } }
  | { type: "Stop"; data: { reason: string } }
  | { type: "Error"; data: { message: string } };

export type ChatToolDefinition = {
  name: string;
  description: string | null;
  /**
   * JSON-encoded object schema, carried as a string for the typed command registry.
   */
  input_schema: string;
};

export type CodexOAuthStartResult = {
  authorization_url: string;
  state: string;
};

export type CodexOAuthStatus = {
  connected: boolean;
  expired: boolean;
  can_refresh: boolean;
};

export type CommandEntry = {
  id: number;
  command: string;
  cwd: string | null;
  exit_code: number | null;
  duration_ms: number | null;
  workspace_id: string;
  pane_id: string;
  shell: Shell;
  started_at: string;
};

/**
 * A path the index holds unmerged.
 */
export type ConflictedFile = {
  path: string;
  /**
   * One of: "both-modified", "both-added", "both-deleted", "added-by-us", "added-by-them", "deleted-by-us", "deleted-by-them"
   */
  kind: string;
  /**
   * The path is not UTF-8: `path` is the placeholder "<non-utf8>", which no action may pass to git.
   */
  non_utf8: boolean;
};

export type CursorPosition = {
  line: number;
  ch: number;
};

/**
 * Diff base selection for comparing files against different reference points.
 */
export type DiffBase =
  | "Staged"
  | "Unstaged"
  | "Head"
  | { AgainstBase: string };

/**
 * Structured diff data for a single file.
 */
export type DiffFileData = {
  path: string;
  old_path: string | null;
  status: string;
  additions: number;
  deletions: number;
  is_binary: boolean;
  hunks: DiffHunkData[];
};

/**
 * A single hunk within a diff.
 */
export type DiffHunkData = {
  header: string;
  old_start: number;
  old_lines: number;
  new_start: number;
  new_lines: number;
  lines: DiffLineData[];
};

/**
 * A single line within a diff hunk.
 */
export type DiffLineData = {
  origin: string;
  old_lineno: number | null;
  new_lineno: number | null;
  content: string;
};

export type EditorStatePayload = {
  open_files: string[];
  active_file: string | null;
  cursor_positions: { [key in string]?: CursorPosition };
  pinned_files: string[];
  unsaved_buffers: UnsavedBuffer[] | null;
};

export type FileNameMatch = {
  path: string;
  relative_path: string;
  /**
   * The path on disk is not UTF-8: the texts only show it (they may name another file), so no
   * action may use them.
   */
  non_utf8: boolean;
};

export type FileNode = {
  name: string;
  /**
   * Absolute path to the file or directory.
   */
  path: string;
  is_dir: boolean;
  /**
   * One of: "modified"|"new"|"deleted"|"staged-modified"|"renamed"|null
   */
  git_status: string | null;
  /**
   * The path on disk is not UTF-8: the texts only show it (they may name another file), so no
   * action may use them.
   */
  non_utf8: boolean;
};

export type FileTreeEntry = {
  /**
   * Path relative to the project root, normalized to forward slashes.
   */
  relative_path: string;
  /**
   * Absolute path to the file or directory.
   */
  path: string;
  is_dir: boolean;
  /**
   * One of: "modified"|"new"|"deleted"|"staged-modified"|"renamed"|null
   */
  git_status: string | null;
  /**
   * The path on disk is not UTF-8 (this name or a folder above it): the texts only show it
   * (they may name another file), so no action may use them.
   */
  non_utf8: boolean;
};

/**
 * Most-recent git log entry for a repository.
 */
export type GitLogEntry = {
  sha: string;
  message: string;
  author: string;
  date: string;
};

/**
 * Git status information for a repository path.
 */
export type GitStatusInfo = {
  branch: string;
  changed_files: ChangedFile[];
  is_git_repo: boolean;
  conflicts: ConflictedFile[];
};

export type InstallShellIntegrationResult = {
  /**
   * Absolute path of the shell startup file we appended to.
   */
  path: string;
  /**
   * True if the snippet was already present (no write was needed).
   */
  already_installed: boolean;
};

export type KeyBindingRow = {
  action_id: string;
  binding: string;
};

export type McpServerConfigInput = {
  id: string;
  name: string;
  command: string;
  args: string[];
  env: { [key in string]?: string };
  enabled: boolean;
};

export type McpServerStatus = {
  id: string;
  name: string;
  command: string;
  args: string[];
  env: { [key in string]?: string };
  enabled: boolean;
  status: string;
  pid: number | null;
  last_error: string | null;
  stderr_line_count: number;
  stderr_preview: string[];
  updated_at: string;
};

export type McpToolCallResult = {
  content: string;
  is_error: boolean;
  /**
   * JSON-encoded metadata, carried as a string for the typed command registry.
   */
  meta: string | null;
};

export type McpToolDefinition = {
  name: string;
  description: string;
  /**
   * JSON-encoded input schema. Carried as a string because the typed command
   * registry cannot describe the schema's recursive type.
   */
  input_schema: string;
  source: McpToolSource;
};

export type McpToolSource = {
  mcp_server_id: string;
};

/**
 * Merge strategy for PR merge operations.
 */
export type MergeStrategy =
  | "Squash"
  | "Merge"
  | "Rebase";

/**
 * Information about a detected listening port.
 */
export type PortInfo = {
  port: number;
  pid: number;
  address: string;
};

/**
 * Pull request status information from GitHub.
 */
export type PrStatusInfo = {
  number: number;
  title: string;
  state: string;
  url: string;
  reviewDecision: string | null;
};

/**
 * Coalescing tiers — High beats Context beats Default(=Generic) beats Low.
 * Within High/Context/Low `coalesce` sorts by `context_score` descending
 * first (the primary intra-tier key, set by the history source), then by
 * fuzzy score descending, with a display lexicographic tiebreak; Default
 * preserves insertion order (source-priority signal). See `coalesce`.
 */
export type PriorityTier =
  | "high"
  | "context"
  | "default"
  | "low";

/**
 * Metrics for a single process.
 */
export type ProcessMetrics = {
  pid: number;
  cpu_usage: number;
  memory_bytes: number;
};

export type Project = {
  id: string;
  main_repo_path: string;
  name: string;
  color: string;
  tab_order: number | null;
  last_opened_at: number;
  created_at: number;
  config_toast_dismissed: number | null;
  default_branch: string | null;
  workspace_base_branch: string | null;
  github_owner: string | null;
  branch_prefix_mode: string | null;
  branch_prefix_custom: string | null;
  worktree_base_dir: string | null;
  hide_image: number | null;
  icon_url: string | null;
  neon_project_id: string | null;
  default_app: string | null;
};

export type ProjectSettingRow = {
  key: string;
  value: string;
};

/**
 * OAuth provider configuration passed from the frontend.
 */
export type ProviderConfig = {
  name: string;
  authorize_url: string;
  token_url: string;
  client_id: string;
  redirect_uri: string;
};

export type RestoredPane = {
  pane_id: string;
  cwd: string | null;
  cols: number;
  rows: number;
};

export type RestoredState = {
  tabs: RestoredTab[];
};

export type RestoredTab = {
  tab_id: string;
  workspace_id: string;
  name: string;
  tab_order: number;
  layout_json: string;
  panes_json: string;
  is_active: boolean;
  panes: RestoredPane[];
};

export type RgMatch = {
  path: string;
  line_number: number;
  text: string;
  /**
   * The path on disk is not UTF-8: the texts only show it (they may name another file), so no
   * action may use them.
   */
  non_utf8: boolean;
};

export type SearchScope =
  | { kind: "workspace"; workspace_id: string }
  | { kind: "directory"; cwd: string }
  | { kind: "global" };

/**
 * Item returned by list_sessions command.
 */
export type SessionListItem = {
  pane_id: string;
  workspace_id: string;
  is_alive: boolean;
  cwd: string;
};

export type Settings = {
  id: number;
  last_active_workspace_id: string | null;
  terminal_presets: string | null;
  terminal_presets_initialized: number | null;
  confirm_on_quit: number | null;
  terminal_link_behavior: string | null;
  terminal_persistence: number | null;
  terminal_font_family: string | null;
  terminal_font_size: number | null;
  show_resource_monitor: number | null;
  theme: string | null;
  file_open_mode: string | null;
  git_branch_prefix: string | null;
  terminal_scrollback_lines: number | null;
  notification_sounds_muted: number | null;
  notification_volume: number | null;
  sidebar_side: string | null;
  sidebar_collapsed_projects: number | null;
  sidebar_collapsed_git: number | null;
  sidebar_collapsed_filetree: number | null;
  command_history_enabled: number | null;
  terminal_ai_enabled: number | null;
  terminal_ai_auto_trigger: number | null;
  terminal_ai_provider: string | null;
  terminal_ai_model: string | null;
  terminal_ai_base_url: string | null;
  terminal_ai_privacy_acknowledged: number | null;
  terminal_completer_enabled: number | null;
  terminal_completer_llm_source: number | null;
  anonymous_id: string | null;
  telemetry_enabled: number | null;
};

export type SetupRecommendation = {
  /**
   * One of: "package-manager"|"runtime"|"env"|"build"
   */
  category: string;
  /**
   * One of: "required"|"recommended"|"optional"
   */
  priority: string;
  title: string;
  description: string;
  action: string | null;
};

export type Shell =
  | "pwsh"
  | "cmd"
  | "wsl"
  | "bash"
  | "other";

/**
 * What kind of thing a suggestion represents — used for icon + scoring.
 */
export type SuggestKind =
  | "command"
  | "builtin"
  | "subcommand"
  | "flag"
  | "file"
  | "directory"
  | "env-var"
  | "alias"
  | "history-line"
  | "argument";

/**
 * A single suggestion ready to render. `insert_start`/`insert_end` are byte
 * offsets into the original input `line`; accept replaces `[start, end)` with
 * `value`.
 */
export type Suggestion = {
  /**
   * Text shown in the menu row.
   */
  display: string;
  /**
   * Text inserted into the line on accept.
   */
  value: string;
  /**
   * Byte offset (inclusive) where the insert begins.
   */
  insert_start: number;
  /**
   * Byte offset (exclusive) where the insert ends.
   */
  insert_end: number;
  kind: SuggestKind;
  description: string | null;
  tier: PriorityTier;
  /**
   * Higher = better match. Comparable only within the same engine call.
   */
  score: number;
  /**
   * Origin source tag — every suggestion is grounded (R3).
   */
  source: string;
};

export type TabStateInput = {
  tab_id: string;
  workspace_id: string;
  name: string;
  tab_order: number;
  layout_json: string;
  is_active: boolean;
  panes_json: string;
};

/**
 * Analytics configuration shared by the frontend analytics client (`posthog-js`) and the native capture.
 * An empty `api_key` means analytics are off: no key was configured for this build.
 */
export type TelemetryConfig = {
  distinct_id: string;
  enabled: boolean;
  decided: boolean;
  host: string;
  api_key: string;
};

export type TerminalCompletionRequest = {
  prompt: string;
  current_line: string;
  cwd: string | null;
  shell: string;
  recent_output: string;
};

/**
 * Events streamed from the terminal backend to the frontend via Channel.
 */
export type TerminalEvent =
  | { type: "Output"; data: number[] }
  | { type: "Exit"; data: { code: number } }
  | { type: "ShellReady" }
  | { type: "CwdChanged"; data: { cwd: string } }
  | { type: "CatchUp" };

/**
 * A terminal preset configuration for quick session creation.
 */
export type TerminalPreset = {
  id: string;
  name: string;
  description: string | null;
  command: string;
  cwd: string;
  env: { [key in string]?: string };
  icon: string | null;
  auto_apply: boolean;
};

export type ToolDirectoryEntry = {
  name: string;
  kind: string;
  size: number;
};

export type ToolListDirectoryResult = {
  entries: ToolDirectoryEntry[];
};

export type ToolReadFileResult = {
  content: string;
  truncated: boolean;
  bytes_read: number;
};

export type UnsavedBuffer = {
  path: string;
  content: string;
  original_content: string;
};

export type UpdateInfo = {
  version: string;
  notes: string | null;
};

export type Workspace = {
  id: string;
  project_id: string;
  worktree_id: string | null;
  type: string;
  branch: string;
  name: string;
  tab_order: number;
  created_at: number;
  updated_at: number;
  last_opened_at: number;
  is_unread: number | null;
  is_unnamed: number | null;
  deleting_at: number | null;
  port_base: number | null;
  section_id: string | null;
};

/**
 * Parsed entry from `git worktree list --porcelain`.
 */
export type WorktreeInfo = {
  path: string;
  head: string;
  branch: string | null;
  is_locked: boolean;
  is_prunable: boolean;
};

/** One method per command, in the catalogue's order. */
export function createCommandBindings(invoke: Invoke) {
  return {
    async ping(): Promise<string> {
      return (await invoke("ping", {})) as string;
    },
    /**
     * Signal that the frontend Channel is fully wired and ready to receive events.
     *
     * The frontend must call this after `createSession` returns and the
     * `Channel.onmessage` handler is attached. This unblocks the PTY reader
     * thread so no output is lost.
     */
    async signalChannelReady(paneId: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("signal_channel_ready", { paneId }));
    },
    /**
     * Create a new terminal session, spawning a shell PTY.
     *
     * Returns the pane_id on success.
     */
    async createSession(workspaceId: string, cols: number, rows: number, cwd: string | null, command: string | null, envVars: { [key in string]?: string } | null, onEvent: Channel<TerminalEvent>): Promise<Result<string, string>> {
      return wrapped<string>(invoke("create_session", { workspaceId, cols, rows, cwd, command, envVars, onEvent }));
    },
    /**
     * Write data to a terminal session's PTY stdin.
     */
    async writeSession(paneId: string, data: number[]): Promise<Result<null, string>> {
      return wrapped<null>(invoke("write_session", { paneId, data }));
    },
    /**
     * Resize a terminal session's PTY and shadow terminal.
     */
    async resizeSession(paneId: string, cols: number, rows: number): Promise<Result<null, string>> {
      return wrapped<null>(invoke("resize_session", { paneId, cols, rows }));
    },
    /**
     * Kill a terminal session, terminating the process tree.
     */
    async killSession(paneId: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("kill_session", { paneId }));
    },
    /**
     * List active sessions for a workspace.
     */
    async listSessions(workspaceId: string): Promise<Result<SessionListItem[], string>> {
      return wrapped<SessionListItem[]>(invoke("list_sessions", { workspaceId }));
    },
    /**
     * Read scrollback data for a session (used for tab reattach).
     */
    async getSessionScrollback(paneId: string, workspaceId: string): Promise<Result<number[], string>> {
      return wrapped<number[]>(invoke("get_session_scrollback", { paneId, workspaceId }));
    },
    /**
     * Return the default shell binary path/name for the current OS. Used by the
     * frontend terminal AI overlay to ask the model for shell-appropriate completions.
     * Global (not per-session) because the project does not support per-session
     * shell selection — every session spawned by `create_session` uses the same shell.
     */
    async detectShell(): Promise<Result<string, string>> {
      return wrapped<string>(invoke("detect_shell", {}));
    },
    async searchHistory(query: string, scope: SearchScope, limit: number, paneId: string | null): Promise<Result<CommandEntry[], string>> {
      return wrapped<CommandEntry[]>(invoke("search_history", { query, scope, limit, paneId }));
    },
    async insertIntoPane(paneId: string, text: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("insert_into_pane", { paneId, text }));
    },
    async clearHistory(): Promise<Result<null, string>> {
      return wrapped<null>(invoke("clear_history", {}));
    },
    async setHistoryEnabled(enabled: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_history_enabled", { enabled }));
    },
    /**
     * Where start-up moved a damaged command-history file, once; null otherwise.
     */
    async takeHistoryNotice(): Promise<Result<string | null, string>> {
      return wrapped<string | null>(invoke("take_history_notice", {}));
    },
    /**
     * Get git status for a repository path.
     *
     * Returns branch name and list of changed files. If the path is not a git
     * repository, returns `is_git_repo: false` without error.
     */
    async getGitStatus(repoPath: string): Promise<Result<GitStatusInfo, string>> {
      return wrapped<GitStatusInfo>(invoke("get_git_status", { repoPath }));
    },
    /**
     * Get enhanced changes status with separated staged/unstaged files and ahead/behind counts.
     *
     * Returns cached result if within 3-second TTL window. Cache is cleared after
     * every write operation (stage, unstage, commit, push, pull, branch switch, etc.).
     */
    async getChangesStatus(repoPath: string): Promise<Result<ChangesStatusInfo, string>> {
      return wrapped<ChangesStatusInfo>(invoke("get_changes_status", { repoPath }));
    },
    /**
     * Get structured diff data for a single file.
     *
     * Hunk and line data come from the git library's patch API.
     * `staged: true` diffs index vs HEAD, `staged: false` diffs workdir vs index.
     */
    async getFileDiff(repoPath: string, filePath: string, staged: boolean): Promise<Result<DiffFileData, string>> {
      return wrapped<DiffFileData>(invoke("get_file_diff", { repoPath, filePath, staged }));
    },
    /**
     * List all local and remote branches.
     */
    async gitListBranches(repoPath: string): Promise<Result<BranchInfo[], string>> {
      return wrapped<BranchInfo[]>(invoke("git_list_branches", { repoPath }));
    },
    /**
     * Get ahead/behind counts for the current branch relative to its upstream.
     */
    async gitGetAheadBehind(repoPath: string): Promise<Result<[number, number], string>> {
      return wrapped<[number, number]>(invoke("git_get_ahead_behind", { repoPath }));
    },
    /**
     * Get PR status for the current branch via gh CLI.
     *
     * Returns None if gh is not available or no PR exists for the current branch.
     */
    async gitGetPrStatus(repoPath: string): Promise<Result<PrStatusInfo | null, string>> {
      return wrapped<PrStatusInfo | null>(invoke("git_get_pr_status", { repoPath }));
    },
    /**
     * Stage a single file.
     */
    async gitStageFile(repoPath: string, filePath: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_stage_file", { repoPath, filePath }));
    },
    /**
     * Unstage a single file.
     */
    async gitUnstageFile(repoPath: string, filePath: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_unstage_file", { repoPath, filePath }));
    },
    /**
     * Stage a specific hunk by index using git apply --cached.
     *
     * Extracts the hunk's patch with the git library and pipes it to git apply.
     */
    async gitStageHunk(repoPath: string, filePath: string, hunkIndex: number): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_stage_hunk", { repoPath, filePath, hunkIndex }));
    },
    /**
     * Stage all changes.
     */
    async gitStageAll(repoPath: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_stage_all", { repoPath }));
    },
    /**
     * Unstage all staged changes.
     */
    async gitUnstageAll(repoPath: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_unstage_all", { repoPath }));
    },
    /**
     * Create a commit with the given message.
     */
    async gitCommit(repoPath: string, message: string): Promise<Result<string, string>> {
      return wrapped<string>(invoke("git_commit", { repoPath, message }));
    },
    /**
     * Push to the remote. If set_upstream is true, sets the upstream for the current branch.
     */
    async gitPush(repoPath: string, setUpstream: boolean): Promise<Result<string, string>> {
      return wrapped<string>(invoke("git_push", { repoPath, setUpstream }));
    },
    /**
     * Pull from the remote.
     */
    async gitPull(repoPath: string): Promise<Result<string, string>> {
      return wrapped<string>(invoke("git_pull", { repoPath }));
    },
    /**
     * Fetch from all remotes.
     */
    async gitFetch(repoPath: string): Promise<Result<string, string>> {
      return wrapped<string>(invoke("git_fetch", { repoPath }));
    },
    /**
     * Create a new branch and switch to it.
     */
    async gitCreateBranch(repoPath: string, name: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_create_branch", { repoPath, name }));
    },
    /**
     * Switch to an existing branch.
     */
    async gitSwitchBranch(repoPath: string, name: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_switch_branch", { repoPath, name }));
    },
    /**
     * Delete a local branch.
     */
    async gitDeleteBranch(repoPath: string, name: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_delete_branch", { repoPath, name }));
    },
    /**
     * Rename a branch.
     */
    async gitRenameBranch(repoPath: string, oldName: string, newName: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_rename_branch", { repoPath, oldName, newName }));
    },
    /**
     * Discard unstaged changes for a single file.
     */
    async gitDiscardFile(repoPath: string, filePath: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_discard_file", { repoPath, filePath }));
    },
    /**
     * Discard all unstaged changes (checkout . + clean -fd).
     */
    async gitDiscardAllUnstaged(repoPath: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_discard_all_unstaged", { repoPath }));
    },
    /**
     * Get unified patch text for a file with configurable base reference.
     *
     * Supports comparing against: Staged (HEAD vs index), Unstaged (index vs workdir),
     * Head (HEAD vs index/worktree), or AgainstBase (merge-base vs index/worktree).
     */
    async getFilePatchWithBase(repoPath: string, filePath: string, base: DiffBase): Promise<Result<string, string>> {
      return wrapped<string>(invoke("get_file_patch_with_base", { repoPath, filePath, base }));
    },
    /**
     * Get structured diff data for a file with configurable base reference.
     *
     * Supports comparing against: Staged (HEAD vs index), Unstaged (index vs workdir),
     * Head (HEAD vs index/worktree), or AgainstBase (merge-base vs index/worktree).
     */
    async getFileDiffWithBase(repoPath: string, filePath: string, base: DiffBase): Promise<Result<DiffFileData, string>> {
      return wrapped<DiffFileData>(invoke("get_file_diff_with_base", { repoPath, filePath, base }));
    },
    /**
     * Explicitly clear the git status cache for a repository.
     *
     * Called by the frontend when it knows external changes have occurred
     * (e.g., file system watcher events).
     */
    async gitClearStatusCache(repoPath: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_clear_status_cache", { repoPath }));
    },
    /**
     * Create a PR for the current branch.
     *
     * Pushes the branch to origin if no upstream exists, checks for an existing open PR,
     * and returns a GitHub compare URL for creating a new PR.
     */
    async gitCreatePr(repoPath: string): Promise<Result<string, string>> {
      return wrapped<string>(invoke("git_create_pr", { repoPath }));
    },
    /**
     * Merge the current branch's PR with the specified strategy.
     *
     * Uses `gh pr merge` with the corresponding flag for the chosen strategy.
     * Returns a clear error if the PR cannot be merged (conflicts, blocked checks).
     */
    async gitMergePr(repoPath: string, strategy: MergeStrategy): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_merge_pr", { repoPath, strategy }));
    },
    /**
     * Start watching a directory for file changes.
     *
     * Creates a recursive file watcher that emits "fs:changed" events to the
     * frontend with a list of changed paths. If already watching this path,
     * the old watcher is replaced.
     */
    async startWatching(path: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("start_watching", { path }));
    },
    /**
     * Stop watching a directory for file changes.
     *
     * Removes the watcher for the given path. Dropping the watcher stops watching.
     */
    async stopWatching(path: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("stop_watching", { path }));
    },
    /**
     * Query the local HTTP server port.
     */
    async getLocalServerPort(): Promise<Result<number | null, string>> {
      return wrapped<number | null>(invoke("get_local_server_port", {}));
    },
    async listProjects(): Promise<Result<Project[], string>> {
      return wrapped<Project[]>(invoke("list_projects", {}));
    },
    async addProject(name: string, path: string): Promise<Result<Project, string>> {
      return wrapped<Project>(invoke("add_project", { name, path }));
    },
    async reorderProjects(projectIds: string[]): Promise<Result<null, string>> {
      return wrapped<null>(invoke("reorder_projects", { projectIds }));
    },
    async renameProject(projectId: string, name: string): Promise<Result<boolean, string>> {
      return wrapped<boolean>(invoke("rename_project", { projectId, name }));
    },
    async removeProject(projectId: string): Promise<Result<boolean, string>> {
      return wrapped<boolean>(invoke("remove_project", { projectId }));
    },
    async listWorkspaces(projectId: string): Promise<Result<Workspace[], string>> {
      return wrapped<Workspace[]>(invoke("list_workspaces", { projectId }));
    },
    async createWorkspace(projectId: string, name: string, branch: string, worktreeId: string | null): Promise<Result<Workspace, string>> {
      return wrapped<Workspace>(invoke("create_workspace", { projectId, name, branch, worktreeId }));
    },
    async deleteWorkspaceCmd(workspaceId: string): Promise<Result<boolean, string>> {
      return wrapped<boolean>(invoke("delete_workspace_cmd", { workspaceId }));
    },
    async switchWorkspace(workspaceId: string): Promise<Result<Workspace, string>> {
      return wrapped<Workspace>(invoke("switch_workspace", { workspaceId }));
    },
    async createDirectory(path: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("create_directory", { path }));
    },
    async createWorkspaceWithWorktree(projectId: string, name: string, branch: string, repoPath: string, worktreePath: string, createBranch: boolean): Promise<Result<Workspace, string>> {
      return wrapped<Workspace>(invoke("create_workspace_with_worktree", { projectId, name, branch, repoPath, worktreePath, createBranch }));
    },
    async gitWorktreeList(repoPath: string): Promise<Result<WorktreeInfo[], string>> {
      return wrapped<WorktreeInfo[]>(invoke("git_worktree_list", { repoPath }));
    },
    async gitWorktreeAdd(repoPath: string, worktreePath: string, branch: string, createBranch: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_worktree_add", { repoPath, worktreePath, branch, createBranch }));
    },
    async gitWorktreeRemove(repoPath: string, worktreePath: string, force: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("git_worktree_remove", { repoPath, worktreePath, force }));
    },
    async gitLogOne(repoPath: string): Promise<Result<GitLogEntry, string>> {
      return wrapped<GitLogEntry>(invoke("git_log_one", { repoPath }));
    },
    /**
     * Clone a remote git repository into a local directory.
     *
     * Validates that the parent directory exists and the destination does not,
     * then runs `git clone <repo_url> <dest_path>`. Returns the clone path on success.
     */
    async gitClone(repoUrl: string, destPath: string): Promise<Result<string, string>> {
      return wrapped<string>(invoke("git_clone", { repoUrl, destPath }));
    },
    /**
     * List a single directory level, with optional git status overlay.
     *
     * Hidden entries (those starting with `.`) are filtered out except for a
     * small allowlist of developer-relevant dotfiles.
     */
    async listDirectory(path: string, repoPath: string | null): Promise<Result<FileNode[], string>> {
      return wrapped<FileNode[]>(invoke("list_directory", { path, repoPath }));
    },
    /**
     * List the full project tree, with optional git status overlay.
     *
     * Returned relative paths are normalized to forward slashes for Pierre trees.
     */
    async listProjectTree(projectPath: string, repoPath: string | null): Promise<Result<FileTreeEntry[], string>> {
      return wrapped<FileTreeEntry[]>(invoke("list_project_tree", { projectPath, repoPath }));
    },
    /**
     * Read a UTF-8 text file with size and binary guards.
     */
    async readFile(path: string): Promise<Result<string, string>> {
      return wrapped<string>(invoke("read_file", { path }));
    },
    /**
     * Atomically write content to a file via temp file + rename.
     */
    async writeFile(path: string, content: string, expectedHash: string | null): Promise<Result<null, string>> {
      return wrapped<null>(invoke("write_file", { path, content, expectedHash }));
    },
    /**
     * Search file contents under `root` with the built-in search engine, returning structured matches.
     * Needs no external program and works on every platform.
     */
    async ripgrepSearch(root: string, query: string, caseSensitive: boolean, maxResults: number | null): Promise<Result<RgMatch[], string>> {
      return wrapped<RgMatch[]>(invoke("ripgrep_search", { root, query, caseSensitive, maxResults }));
    },
    /**
     * Search file names and relative paths under `root`, respecting gitignore.
     */
    async fileNameSearch(root: string, query: string, maxResults: number | null): Promise<Result<FileNameMatch[], string>> {
      return wrapped<FileNameMatch[]>(invoke("file_name_search", { root, query, maxResults }));
    },
    /**
     * Detect project setup recommendations based on marker files in `project_path`.
     */
    async detectSetup(projectPath: string): Promise<Result<SetupRecommendation[], string>> {
      return wrapped<SetupRecommendation[]>(invoke("detect_setup", { projectPath }));
    },
    /**
     * Return the path to the first recognized project icon, or None if not found.
     */
    async detectProjectIcon(projectPath: string): Promise<Result<string | null, string>> {
      return wrapped<string | null>(invoke("detect_project_icon", { projectPath }));
    },
    /**
     * Get CPU and memory metrics for process trees of the given terminal panes.
     *
     * Returns a map of pane_id -> AggregateMetrics for each pane that has a valid PID.
     */
    async getProcessMetrics(paneIds: string[]): Promise<Result<{ [key in string]?: AggregateMetrics }, string>> {
      return wrapped<{ [key in string]?: AggregateMetrics }>(invoke("get_process_metrics", { paneIds }));
    },
    /**
     * Get listening ports for process trees of the given terminal panes.
     *
     * Runs netstat in a blocking task to avoid blocking the async runtime (T-04-05).
     * Only returns ports owned by known terminal PIDs (T-04-03).
     */
    async getDetectedPorts(paneIds: string[]): Promise<Result<{ [key in string]?: PortInfo[] }, string>> {
      return wrapped<{ [key in string]?: PortInfo[] }>(invoke("get_detected_ports", { paneIds }));
    },
    /**
     * Save the current session state (tab layouts) to the database.
     *
     * Called on beforeunload. Clears existing tab_states, inserts new ones,
     * and marks all terminal_sessions as dead (they'll be stale on next startup).
     */
    async saveSessionState(tabs: TabStateInput[]): Promise<Result<null, string>> {
      return wrapped<null>(invoke("save_session_state", { tabs }));
    },
    /**
     * Restore the saved session state from the database.
     *
     * Returns the saved tabs with their pane metadata (cwd, cols, rows)
     * looked up from the terminal_sessions table. After reading, clears
     * the tab_states (consumed).
     */
    async restoreSessionState(): Promise<Result<RestoredState, string>> {
      return wrapped<RestoredState>(invoke("restore_session_state", {}));
    },
    /**
     * Exit the application process cleanly.
     */
    async exitApp(): Promise<void> {
      await invoke("exit_app", {});
    },
    async getAllSettings(): Promise<Result<Settings, string>> {
      return wrapped<Settings>(invoke("get_all_settings", {}));
    },
    async updateSetting(key: string, value: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("update_setting", { key, value }));
    },
    /**
     * Get all terminal presets from the settings JSON column.
     *
     * Returns an empty vec on null or parse error (T-08-05: never crash on corrupt JSON).
     */
    async getTerminalPresets(): Promise<Result<TerminalPreset[], string>> {
      return wrapped<TerminalPreset[]>(invoke("get_terminal_presets", {}));
    },
    /**
     * Save terminal presets to the settings JSON column.
     */
    async saveTerminalPresets(presets: TerminalPreset[]): Promise<Result<null, string>> {
      return wrapped<null>(invoke("save_terminal_presets", { presets }));
    },
    /**
     * Get all custom keybinding overrides from the keybindings table.
     */
    async getKeybindings(): Promise<Result<KeyBindingRow[], string>> {
      return wrapped<KeyBindingRow[]>(invoke("get_keybindings", {}));
    },
    /**
     * Set or clear a custom keybinding override.
     *
     * When binding is Some: inserts or replaces the row.
     * When binding is None: deletes the row (revert to default).
     */
    async setKeybinding(actionId: string, binding: string | null): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_keybinding", { actionId, binding }));
    },
    /**
     * Get all per-project setting overrides for the given project.
     */
    async getProjectSettings(projectId: string): Promise<Result<ProjectSettingRow[], string>> {
      return wrapped<ProjectSettingRow[]>(invoke("get_project_settings", { projectId }));
    },
    /**
     * Set or clear a single per-project setting override.
     *
     * When value is Some: inserts or replaces the KV row.
     * When value is None: deletes the row (revert to global).
     */
    async setProjectSetting(projectId: string, key: string, value: string | null): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_project_setting", { projectId, key, value }));
    },
    async setTerminalAiEnabled(enabled: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_terminal_ai_enabled", { enabled }));
    },
    async setTerminalAiAutoTrigger(enabled: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_terminal_ai_auto_trigger", { enabled }));
    },
    async setTerminalCompleterEnabled(enabled: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_terminal_completer_enabled", { enabled }));
    },
    async setTerminalCompleterLlmSource(enabled: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_terminal_completer_llm_source", { enabled }));
    },
    async setTerminalAiProvider(provider: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_terminal_ai_provider", { provider }));
    },
    async setTerminalAiModel(model: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_terminal_ai_model", { model }));
    },
    async setTerminalAiBaseUrl(baseUrl: string | null): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_terminal_ai_base_url", { baseUrl }));
    },
    async setTerminalAiPrivacyAcknowledged(acknowledged: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_terminal_ai_privacy_acknowledged", { acknowledged }));
    },
    /**
     * Read (or lazily generate + persist) the anonymous install id and consent
     * flag. Random UUID — never derived from hardware, so it cannot fingerprint.
     */
    async getTelemetryConfig(): Promise<Result<TelemetryConfig, string>> {
      return wrapped<TelemetryConfig>(invoke("get_telemetry_config", {}));
    },
    async setTelemetryEnabled(enabled: boolean): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_telemetry_enabled", { enabled }));
    },
    /**
     * Store or replace a provider API key in the OS keychain.
     *
     * The key value is never logged and is never returned to the renderer.
     */
    async setProviderKey(providerId: string, key: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("set_provider_key", { providerId, key }));
    },
    /**
     * Return whether a provider key is configured.
     *
     * This intentionally returns only a boolean status, never the key value.
     */
    async getProviderKeyStatus(providerId: string): Promise<Result<boolean, string>> {
      return wrapped<boolean>(invoke("get_provider_key_status", { providerId }));
    },
    /**
     * Delete a provider API key from the OS keychain.
     */
    async deleteProviderKey(providerId: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("delete_provider_key", { providerId }));
    },
    async startCodexOauth(): Promise<Result<CodexOAuthStartResult, string>> {
      return wrapped<CodexOAuthStartResult>(invoke("start_codex_oauth", {}));
    },
    async completeCodexOauth(stateParam: string, code: string): Promise<Result<CodexOAuthStatus, string>> {
      return wrapped<CodexOAuthStatus>(invoke("complete_codex_oauth", { stateParam, code }));
    },
    async getCodexOauthStatus(): Promise<Result<CodexOAuthStatus, string>> {
      return wrapped<CodexOAuthStatus>(invoke("get_codex_oauth_status", {}));
    },
    async deleteCodexOauthTokens(): Promise<Result<null, string>> {
      return wrapped<null>(invoke("delete_codex_oauth_tokens", {}));
    },
    async upsertChatSession(session: ChatSessionRecord): Promise<Result<null, string>> {
      return wrapped<null>(invoke("upsert_chat_session", { session }));
    },
    async upsertChatMessage(message: ChatMessageRecord): Promise<Result<null, string>> {
      return wrapped<null>(invoke("upsert_chat_message", { message }));
    },
    async listChatMessages(sessionId: string): Promise<Result<ChatMessageRecord[], string>> {
      return wrapped<ChatMessageRecord[]>(invoke("list_chat_messages", { sessionId }));
    },
    async chatStream(streamId: string, provider: string, model: string, system: string, messages: ChatRequestMessage[], tools: ChatToolDefinition[], onEvent: Channel<ChatStreamEvent>): Promise<Result<null, string>> {
      return wrapped<null>(invoke("chat_stream", { streamId, provider, model, system, messages, tools, onEvent }));
    },
    async cancelChatStream(streamId: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("cancel_chat_stream", { streamId }));
    },
    async toolReadFile(path: string, workspaceRoot: string | null): Promise<Result<ToolReadFileResult, string>> {
      return wrapped<ToolReadFileResult>(invoke("tool_read_file", { path, workspaceRoot }));
    },
    async toolListDirectory(path: string, workspaceRoot: string | null): Promise<Result<ToolListDirectoryResult, string>> {
      return wrapped<ToolListDirectoryResult>(invoke("tool_list_directory", { path, workspaceRoot }));
    },
    async terminalComplete(provider: string, model: string, baseUrl: string | null, request: TerminalCompletionRequest): Promise<Result<string[], string>> {
      return wrapped<string[]>(invoke("terminal_complete", { provider, model, baseUrl, request }));
    },
    async installShellIntegration(): Promise<Result<InstallShellIntegrationResult, string>> {
      return wrapped<InstallShellIntegrationResult>(invoke("install_shell_integration", {}));
    },
    /**
     * Deterministic terminal completion. `line`/`cursor` describe the prompt
     * buffer (cursor is a byte offset); `cwd` and `shell` ground the sources.
     * `pane_id` (optional) scopes history to the pane's shell family.
     */
    async terminalSuggest(line: string, cursor: number, cwd: string, shell: string, paneId: string | null): Promise<Result<Suggestion[], string>> {
      return wrapped<Suggestion[]>(invoke("terminal_suggest", { line, cursor, cwd, shell, paneId }));
    },
    /**
     * Dynamic, grounded argument completion. It needs I/O (git library calls and
     * file reads), so it cannot live in the synchronous `terminal_suggest` engine path.
     * The frontend calls it as a second, async pass after the instant grounded
     * results render, then merges the candidates in.
     * Returns `[]` when the cursor is not in a generator-backed argument slot.
     */
    async terminalSuggestDynamic(line: string, cursor: number, cwd: string, shell: string): Promise<Result<Suggestion[], string>> {
      return wrapped<Suggestion[]>(invoke("terminal_suggest_dynamic", { line, cursor, cwd, shell }));
    },
    async mcpSaveServer(config: McpServerConfigInput): Promise<Result<null, string>> {
      return wrapped<null>(invoke("mcp_save_server", { config }));
    },
    async mcpRemoveServer(serverId: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("mcp_remove_server", { serverId }));
    },
    async mcpListServers(): Promise<Result<McpServerStatus[], string>> {
      return wrapped<McpServerStatus[]>(invoke("mcp_list_servers", {}));
    },
    async mcpGetServerStderr(serverId: string): Promise<Result<string[], string>> {
      return wrapped<string[]>(invoke("mcp_get_server_stderr", { serverId }));
    },
    async mcpStartServer(config: McpServerConfigInput): Promise<Result<McpServerStatus, string>> {
      return wrapped<McpServerStatus>(invoke("mcp_start_server", { config }));
    },
    async mcpStopServer(serverId: string): Promise<Result<null, string>> {
      return wrapped<null>(invoke("mcp_stop_server", { serverId }));
    },
    async mcpListTools(serverId: string): Promise<Result<McpToolDefinition[], string>> {
      return wrapped<McpToolDefinition[]>(invoke("mcp_list_tools", { serverId }));
    },
    async mcpCallTool(serverId: string, name: string, toolArguments: string): Promise<Result<McpToolCallResult, string>> {
      return wrapped<McpToolCallResult>(invoke("mcp_call_tool", { serverId, name, toolArguments }));
    },
    async loadEditorState(): Promise<Result<EditorStatePayload, string>> {
      return wrapped<EditorStatePayload>(invoke("load_editor_state", {}));
    },
    async saveEditorState(payload: EditorStatePayload): Promise<Result<null, string>> {
      return wrapped<null>(invoke("save_editor_state", { payload }));
    },
    async listSystemFonts(): Promise<Result<string[], string>> {
      return wrapped<string[]>(invoke("list_system_fonts", {}));
    },
    /**
     * Start an OAuth PKCE flow.
     *
     * Generates a PKCE session, stores the verifier and provider config in
     * AppState (keyed by the state parameter), and returns the full authorize
     * URL for the frontend to open in the system browser.
     *
     * The `redirect_uri` is overridden with the running local HTTP server's
     * loopback URL (`http://127.0.0.1:<port>/auth/callback`) so the OAuth
     * provider redirects back to a port-bound process instead of a custom
     * scheme — this is the RFC 8252 native-app flow.
     */
    async startOauth(providerConfig: ProviderConfig): Promise<Result<string, string>> {
      return wrapped<string>(invoke("start_oauth", { providerConfig }));
    },
    /**
     * Handle an OAuth callback URL (e.g. `http://127.0.0.1:45777/auth/callback?code=...&state=...`).
     *
     * Validates the state parameter against the in-memory store, exchanges the
     * authorization code for access/refresh tokens via POST, stores tokens in the
     * OS keychain, writes non-sensitive metadata to SQLite, and returns the
     * auth state.
     */
    async handleOauthCallback(url: string): Promise<Result<AuthState, string>> {
      return wrapped<AuthState>(invoke("handle_oauth_callback", { url }));
    },
    /**
     * Refresh the access token using the stored refresh token.
     *
     * Reads the refresh token from the keyring, POSTs to the token endpoint,
     * stores the new access token, and updates the expiry in SQLite.
     */
    async refreshAccessToken(): Promise<Result<AuthState, string>> {
      return wrapped<AuthState>(invoke("refresh_access_token", {}));
    },
    /**
     * Get the current authentication state.
     *
     * Reads non-sensitive metadata from SQLite, checks the keyring for token
     * presence, and returns a structured AuthState.
     */
    async getAuthState(): Promise<Result<AuthState, string>> {
      return wrapped<AuthState>(invoke("get_auth_state", {}));
    },
    /**
     * Sign out: delete local tokens and clear auth metadata.
     */
    async signOut(): Promise<Result<null, string>> {
      return wrapped<null>(invoke("sign_out", {}));
    },
    /**
     * Best-effort OS username for the comment-author fallback. Empty string when unknown.
     */
    async getUsername(): Promise<string> {
      return (await invoke("get_username", {})) as string;
    },
    /**
     * Called once by the frontend AFTER it attaches its listeners. Runs the initial
     * check, then spawns the 60-minute interval. Idempotent.
     */
    async updaterReady(): Promise<void> {
      await invoke("updater_ready", {});
    },
    async getPendingUpdate(): Promise<UpdateInfo | null> {
      return (await invoke("get_pending_update", {})) as UpdateInfo | null;
    },
    async postponeUpdate(): Promise<void> {
      await invoke("postpone_update", {});
    },
    /**
     * Re-check and install the newest update, then restart.
     * Re-checking avoids holding an update handle across the consent gap.
     * Called only after the user's explicit consent (the "Update now" button).
     */
    async applyUpdate(): Promise<Result<null, string>> {
      return wrapped<null>(invoke("apply_update", {}));
    },
    /**
     * Report how much of a session's output the terminal has parsed, and its scrollback size.
     */
    async reportOutputParsed(paneId: string, parsed: number, scrollback: number): Promise<Result<null, string>> {
      return wrapped<null>(invoke("report_output_parsed", { paneId, parsed, scrollback }));
    },
  };
}

export const commandBindings = createCommandBindings(invokeInstalled);

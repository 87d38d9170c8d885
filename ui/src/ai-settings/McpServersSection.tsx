// The stdio MCP servers: the list with start, stop, remove and error output,
// and the form that adds (or, with a listed id, replaces) one.
import { useCallback, useEffect, useState } from 'react';
import { commandBindings, type McpServerConfigInput, type McpServerStatus } from '../bridge';
import { Badge, buttonClass, fieldClass, primaryButtonClass } from '../settings/controls';
import { argsFromText, envFromText, envToText, freshMcpForm } from './ai-rules';
import { failureText } from '../notifications/failure-text';
import { MessageBoxes, Section, useMessages } from './section';

type Answer<T> = { status: 'ok'; data: T } | { status: 'error'; error: string };

/** The data of an answer; an error answer throws its text. */
async function data<T>(call: Promise<Answer<T>>): Promise<T> {
  const answer = await call;
  if (answer.status === 'error') throw new Error(answer.error);
  return answer.data;
}

const statusTone = (s: string) =>
  s === 'running'
    ? 'success'
    : s === 'starting'
      ? 'warning'
      : s === 'error' || s === 'crashed'
        ? 'danger'
        : 'muted';

const configOf = (s: McpServerStatus): McpServerConfigInput => ({
  id: s.id,
  name: s.name,
  command: s.command,
  args: s.args,
  env: s.env,
  enabled: s.enabled,
});

export function McpServersSection() {
  const [servers, setServers] = useState<McpServerStatus[]>([]);
  const [form, setForm] = useState<McpServerConfigInput>(() => freshMcpForm());
  const [argsText, setArgsText] = useState('');
  const [envText, setEnvText] = useState('');
  const [stderr, setStderr] = useState<Record<string, string[]>>({});
  const { messages, clear, fail, succeed, clearError } = useMessages();

  const list = useCallback(async () => {
    try {
      const next = await data(commandBindings.mcpListServers());
      setServers(next);
      // Discovery: running servers are asked for their tools; the answers are not shown.
      for (const s of next)
        if (s.status === 'running') void commandBindings.mcpListTools(s.id).catch(() => undefined);
    } catch (e) {
      fail(failureText(e));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    // The state changes when the answer arrives, not in this step.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void list();
  }, [list]);

  const add = async () => {
    clear();
    if (form.command.trim() === '') return fail('Enter a command before saving the MCP server.');
    try {
      await data(commandBindings.mcpSaveServer(form));
      if (form.enabled) await data(commandBindings.mcpStartServer(form));
      await list();
      setForm(freshMcpForm());
      setArgsText('');
      setEnvText('');
      succeed('MCP server saved.');
    } catch (e) {
      fail(failureText(e));
    }
  };

  const act = async (run: () => Promise<unknown>) => {
    clearError();
    try {
      await run();
    } catch (e) {
      fail(failureText(e));
    }
    await list();
  };

  const running = servers.filter((s) => s.status === 'running').length;
  const input = `${fieldClass} w-full`;
  return (
    <Section
      title="MCP servers"
      text="Register stdio MCP servers for tool discovery and approval-backed execution."
      badge={<Badge>{`${running}/${servers.length} running`}</Badge>}
    >
      {servers.length === 0 ? (
        <p className="text-xs text-[var(--muted-foreground)]">No MCP servers registered yet.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {servers.map((s) => (
            <li key={s.id} className="rounded border border-[var(--border)] p-2">
              <div className="flex items-center gap-2">
                <span className="flex-1 truncate font-medium">{s.name}</span>
                <Badge tone={statusTone(s.status)}>{s.status}</Badge>
              </div>
              <p className="truncate font-mono text-xs text-[var(--muted-foreground)]">
                {[s.command, ...s.args].join(' ')}
              </p>
              <p className="text-xs text-[var(--muted-foreground)]">stderr lines: {s.stderr_line_count}</p>
              {s.last_error !== null && <p className="text-xs text-[var(--destructive)]">{s.last_error}</p>}
              <div className="mt-1 flex gap-2">
                <button
                  type="button"
                  className={buttonClass}
                  onClick={() =>
                    void act(() =>
                      s.status === 'running'
                        ? data(commandBindings.mcpStopServer(s.id))
                        : data(commandBindings.mcpStartServer(configOf(s))),
                    )
                  }
                >
                  {s.status === 'running' ? 'Stop' : 'Start'}
                </button>
                <button
                  type="button"
                  className={buttonClass}
                  onClick={() =>
                    void act(async () => {
                      await data(commandBindings.mcpRemoveServer(s.id));
                      setStderr(({ [s.id]: _, ...rest }) => rest);
                    })
                  }
                >
                  Remove
                </button>
                {(s.status === 'error' || s.status === 'crashed') && (
                  <button
                    type="button"
                    className={buttonClass}
                    onClick={() =>
                      void act(async () => {
                        const lines = await data(commandBindings.mcpGetServerStderr(s.id));
                        setStderr((m) => ({ ...m, [s.id]: lines }));
                      })
                    }
                  >
                    Show stderr
                  </button>
                )}
              </div>
              {(stderr[s.id]?.length ?? 0) > 0 && (
                <pre className="mt-1 max-h-48 overflow-auto rounded bg-[var(--muted)] p-1.5 font-mono text-xs">
                  {stderr[s.id]!.join('\n')}
                </pre>
              )}
            </li>
          ))}
        </ul>
      )}
      <div className="grid grid-cols-2 gap-2">
        <input
          aria-label="Server name"
          placeholder="Server name"
          className={input}
          value={form.name}
          onChange={(e) => setForm({ ...form, name: e.target.value })}
        />
        <input
          aria-label="server_id"
          placeholder="server_id"
          className={`${input} font-mono`}
          value={form.id}
          onChange={(e) => setForm({ ...form, id: e.target.value })}
        />
        <input
          aria-label="Command"
          placeholder="Command"
          className={`${input} font-mono`}
          value={form.command}
          onChange={(e) => setForm({ ...form, command: e.target.value })}
        />
        <input
          aria-label="Args (space-separated)"
          placeholder="Args (space-separated)"
          className={`${input} font-mono`}
          value={argsText}
          onChange={(e) => {
            setArgsText(e.target.value);
            setForm({ ...form, args: argsFromText(e.target.value) });
          }}
        />
      </div>
      <textarea
        aria-label="ENV_KEY=value"
        placeholder="ENV_KEY=value"
        rows={3}
        className={`${input} font-mono`}
        value={envText}
        onChange={(e) => {
          setEnvText(e.target.value);
          setForm({ ...form, env: envFromText(e.target.value) });
        }}
        onBlur={() => setEnvText(envToText(form.env))}
      />
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          checked={form.enabled}
          onChange={(e) => setForm({ ...form, enabled: e.target.checked })}
        />
        Auto-start when enabled
      </label>
      <div>
        <button type="button" className={primaryButtonClass} onClick={() => void add()}>
          Add MCP server
        </button>
      </div>
      <MessageBoxes messages={messages} />
    </Section>
  );
}

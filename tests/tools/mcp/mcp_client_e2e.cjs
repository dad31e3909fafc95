'use strict';
// developer-tools-mcp driven by a client nobody here wrote: the official
// Model Context Protocol TypeScript SDK (pinned in the Node tools' lock file)
// starts the bridge over stdio with its Client and StdioClientTransport.
//
//   node mcp_client_e2e.cjs <scenario>
//
// Environment: MCP_BRIDGE (the bridge executable), NODE_TOOLS_DIR (where
// the pinned packages are installed), MCP_E2E_DIR (a scratch folder),
// MCP_E2E_GO_PROJECT and MCP_E2E_NPM_PROJECT (fixture projects),
// MCP_E2E_TOKEN (marks the fixture's task processes). Exits non-zero with
// the failed assertion and the bridge's standard error.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const nodeTools = createRequire(path.join(env('NODE_TOOLS_DIR'), 'package.json'));
const { Client } = nodeTools('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = nodeTools('@modelcontextprotocol/sdk/client/stdio.js');
const { LoggingMessageNotificationSchema, McpError } = nodeTools('@modelcontextprotocol/sdk/types.js');
const Ajv = nodeTools('ajv').default;

const catalogue = [
  'devtools_info', 'install_app', 'open_workspace', 'inspect_workspace', 'configure_workspace', 'search_code',
  'run_diagnostics', 'apply_code_action', 'list_tasks', 'run_task', 'run_tests', 'manage_job', 'inspect_vcs',
  'apply_vcs_action', 'manage_dependencies', 'run_quality_scan', 'request_api', 'run_utility',
  'configure_automation', 'automation_status',
];

// Every session started, so that a failure can show the bridges' logs.
const sessions = [];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, test, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Running processes whose command line holds `token`.
function processesWith(token) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${name}/cmdline`, 'latin1');
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
      const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
      if (cmdline.includes(token) && state !== 'Z') found.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

function childrenOf(pid) {
  const out = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const text = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'latin1').trim();
    if (text) out.push(...text.split(/\s+/).map(Number));
  }
  return out;
}

const alive = (pid) => {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
};

// A session with the bridge. `errors` collects what the client itself
// reports: a notification for a finished request, an unknown token, a
// malformed line.
async function connect(workspace, extraArgs = []) {
  const transport = new StdioClientTransport({
    command: env('MCP_BRIDGE'),
    args: [
      '--workspace', workspace,
      '--data-dir', path.join(env('MCP_E2E_DIR'), 'data'),
      // No toolchain is installed behind the tests' back.
      '--config', JSON.stringify({ auto_install_dependencies: false }),
      '--settings', JSON.stringify({ debounce_ms: 50 }),
      ...extraArgs,
    ],
    env: { ...process.env },
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'devtools-mcp-e2e', version: '1.0.0' });
  const errors = [];
  client.onerror = (error) => errors.push(error);
  await client.connect(transport);
  // Every message as it arrived, before the client handles it (it handles
  // notifications a moment after answers).
  const received = [];
  const handle = transport.onmessage;
  transport.onmessage = (message, extra) => {
    received.push(message);
    handle(message, extra);
  };
  const session = {
    client,
    errors,
    received,
    // Errors the scenario has accounted for itself.
    expectedError: () => false,
    stderr: () => stderr,
    plugin: childrenOf(transport.pid),
    bridge: transport.pid,
    // Closing the client ends the bridge's input: it must unload the
    // plug-in and leave no process behind.
    async close() {
      await client.close();
      await until('the bridge and the plug-in to end', () => !alive(session.bridge) && session.plugin.every((p) => !alive(p)), 10000);
      assert.deepEqual(errors.filter((e) => !session.expectedError(e)).map(String), []);
    },
  };
  sessions.push(session);
  assert.equal(session.plugin.length, 1, 'the bridge runs one plug-in');
  return session;
}

const structured = (result) => {
  assert.equal(result.isError, false, result.content?.[0]?.text);
  return result.structuredContent;
};

async function taskID(client, name) {
  const listed = structured(await client.callTool({ name: 'list_tasks', arguments: {} }));
  const task = (listed.tasks ?? []).find((t) => t.name === name);
  assert.ok(task, `no task ${name} in ${JSON.stringify(listed)}`);
  return task.id;
}

const scenarios = {
  // initialize, then the twenty tools with schemas that JSON Schema accepts.
  async tools() {
    const s = await connect(env('MCP_E2E_GO_PROJECT'));
    assert.equal(s.client.getServerVersion().name, 'developer-tools-mcp');
    assert.deepEqual(s.client.getServerCapabilities(), { tools: { listChanged: false }, logging: {} });
    assert.match(s.client.getInstructions(), /devtools_info/);

    const { tools, nextCursor } = await s.client.listTools();
    assert.equal(nextCursor, undefined);
    assert.deepEqual(tools.map((t) => t.name), catalogue);
    const ajv = new Ajv({ strict: true, allErrors: true });
    for (const tool of tools) {
      assert.ok(tool.description.length > 0, tool.name);
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name}: ${ajv.errorsText(ajv.errors)}`);
      ajv.compile(tool.inputSchema);
    }
    const utility = tools.find((t) => t.name === 'run_utility').inputSchema;
    assert.deepEqual(utility.required, ['domain', 'operation']);
    assert.deepEqual(utility.properties.domain.enum, ['json', 'base64', 'hex', 'url', 'hash', 'uuid', 'time', 'regex']);
    // The schemas describe what the plug-in accepts.
    const validate = ajv.compile(utility);
    assert.ok(validate({ domain: 'hash', operation: 'sha256', input: 'abc' }));
    assert.ok(!validate({ domain: 'md4', operation: 'x' }));
    assert.ok(!validate({ operation: 'x' }));
    await s.close();
  },

  async utility() {
    const s = await connect(env('MCP_E2E_GO_PROJECT'));
    const hashed = await s.client.callTool({
      name: 'run_utility', arguments: { domain: 'hash', operation: 'sha256', input: 'abc' },
    });
    assert.deepEqual(structured(hashed), {
      domain: 'hash', operation: 'sha256', output: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    });
    assert.equal(hashed.content.length, 1);
    assert.equal(hashed.content[0].type, 'text');
    assert.deepEqual(JSON.parse(hashed.content[0].text), hashed.structuredContent);

    const refused = await s.client.callTool({ name: 'run_utility', arguments: { domain: 'nope', operation: 'x' } });
    assert.equal(refused.isError, true);
    assert.ok(refused.content[0].text.length > 0);

    await assert.rejects(s.client.callTool({ name: 'no_such_tool', arguments: {} }), (error) => {
      assert.ok(error instanceof McpError);
      assert.equal(error.code, -32602);
      assert.match(error.message, /Unknown tool: no_such_tool/);
      return true;
    });
    await s.close();
  },

  // open_workspace and run_diagnostics on a small Go project whose main.go
  // gofmt reports.
  async diagnostics() {
    const root = env('MCP_E2E_GO_PROJECT');
    const s = await connect(env('MCP_E2E_DIR'));
    const opened = structured(await s.client.callTool({ name: 'open_workspace', arguments: { root } })).workspace;
    assert.equal(fs.realpathSync(opened.root), fs.realpathSync(root));
    assert.ok(opened.components.some((c) => c.language === 'go'), JSON.stringify(opened.components));

    const ran = await s.client.callTool({ name: 'run_diagnostics', arguments: { targets: ['main.go'], checks: ['format'] } });
    const result = structured(ran);
    const findings = result.diagnostics ?? result.result?.diagnostics;
    assert.ok(Array.isArray(findings) && findings.length > 0, JSON.stringify(result).slice(0, 2000));
    assert.ok(findings.some((d) => d.path === 'main.go'), JSON.stringify(findings));
    assert.match(ran.content[0].text, /main\.go/);
    await s.close();
  },

  // Aborting a foreground run_task sends notifications/cancelled; the job
  // ends cancelled and its process is gone.
  async cancel() {
    const token = env('MCP_E2E_TOKEN');
    const s = await connect(env('MCP_E2E_NPM_PROJECT'));
    const slow = await taskID(s.client, 'slow');
    const abort = new AbortController();
    const running = s.client.callTool({ name: 'run_task', arguments: { task_id: slow } }, undefined, { signal: abort.signal });
    await until('the task to start', () => processesWith(token).length > 0);
    abort.abort('enough');
    await assert.rejects(running);

    const job = await until('the job to end cancelled', async () => {
      const listed = structured(await s.client.callTool({ name: 'manage_job', arguments: { action: 'list', kind: 'task' } }));
      return (listed.jobs ?? []).find((j) => j.status === 'cancelled' && j.phase === 'cancelled');
    });
    assert.ok(job.completed_at);
    await until('the task process to end', () => processesWith(token).length === 0, 10000);
    // The session goes on as before.
    assert.equal(structured(await s.client.callTool({ name: 'run_utility', arguments: { domain: 'uuid', operation: 'v4' } })).domain, 'uuid');
    await s.close();
  },

  // A background job followed with a progress token: progress that only
  // grows up to its total, the final state as the result, and nothing for
  // the token afterwards.
  async progress() {
    const root = env('MCP_E2E_GO_PROJECT');
    const s = await connect(root);
    const seen = [];
    const result = await s.client.callTool(
      { name: 'run_diagnostics', arguments: { background: true, checks: ['format'] } }, undefined,
      { onprogress: (p) => seen.push(p) });
    const final = structured(result);
    assert.equal(final.status, 'succeeded', JSON.stringify(final).slice(0, 2000));
    assert.equal(final.kind, 'diagnostics');
    assert.ok(final.job_id);
    // On the wire: progress that only grows up to its total, every
    // notification for the call's token before its answer and none after.
    await sleep(1500);
    const answerAt = s.received.findIndex((m) => m.result?.structuredContent?.job_id === final.job_id);
    assert.ok(answerAt > 0);
    const progressAt = s.received.flatMap((m, i) => (m.method === 'notifications/progress' ? [i] : []));
    assert.ok(progressAt.every((i) => i < answerAt), JSON.stringify(s.received).slice(0, 3000));
    const wire = progressAt.map((i) => s.received[i].params);
    assert.ok(wire.length >= 2, JSON.stringify(wire));
    for (let i = 1; i < wire.length; i++) assert.ok(wire[i].progress > wire[i - 1].progress, JSON.stringify(wire));
    const last = wire[wire.length - 1];
    assert.equal(last.progress, last.total);
    assert.match(last.message, /succeeded/);
    // The client's callback saw them in order (it may miss the last one when
    // it reads it together with the answer: it handles notifications a
    // moment after answers, and then reports it as late).
    assert.deepEqual(seen, wire.slice(0, seen.length).map(({ progressToken, ...rest }) => rest));
    s.expectedError = (e) => /progress notification for an unknown token/.test(String(e));
    await s.close();
  },

  // A file written outside the client, in a watched workspace, is checked
  // automatically and reported as a log message.
  async perception() {
    const root = env('MCP_E2E_GO_PROJECT');
    const s = await connect(root);
    const messages = [];
    s.client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => messages.push(n.params));
    await s.client.setLoggingLevel('info');
    structured(await s.client.callTool({ name: 'open_workspace', arguments: { root, watch: true } }));
    // Well formatted, but the type checker reports it.
    fs.writeFileSync(path.join(root, 'typed.go'), 'package main\n\nfunc typed() int { return "x" }\n');
    const notice = await until('a log message about typed.go',
      () => messages.find((m) => (m.data.findings ?? []).some((f) => f.path === 'typed.go')));
    assert.equal(notice.level, 'warning');
    assert.equal(notice.logger, 'developer-tools');
    assert.equal(notice.data.summary.errors, 1);
    assert.match(notice.data.text, /1 个错误/);
    assert.equal(notice.data.findings[0].severity, 'error');
    await s.close();
  },
};

async function main() {
  const name = process.argv[2];
  const scenario = scenarios[name];
  if (!scenario) throw new Error(`unknown scenario ${name}; known: ${Object.keys(scenarios).join(', ')}`);
  await scenario();
  console.log(`${name}: ok`);
}

main().then(() => process.exit(0), (error) => {
  console.error(error && error.stack ? error.stack : String(error));
  for (const s of sessions) console.error(`--- bridge ${s.bridge} standard error ---\n${s.stderr()}`);
  process.exit(1);
});

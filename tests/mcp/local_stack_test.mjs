// The MCP SDK's own client against `quillon-cli mcp` on the local stack (real
// connection, login, pairing and signed requests to the device double; file transfers
// run by the host agent double as local jobs).
//   node local_stack_test.mjs <tests/local_stack/run> <scratch directory>
// The stack replaces /tmp in its own mount namespace: the device's call log and the
// file tools' local directory live below the working directory instead.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { CATALOGUE, closeWithHangingRelease } from "./shared.mjs";

const [run] = process.argv.slice(2);
const logDir = mkdtempSync(join(process.cwd(), "local-stack-"));
const callLog = join(logDir, "calls.log");
// The allowed local directory of the file tools.
const localDir = join(logDir, "local");
mkdirSync(localDir);
const calls = () => (existsSync(callLog) ? readFileSync(callLog, "utf8") : "");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function connect(extraEnv = {}) {
  const transport = new StdioClientTransport({
    command: run,
    args: [],
    env: { ...process.env, QUILLON_STACK_CALL_LOG: callLog, QUILLON_STACK_CLIENT_ROOT: localDir, ...extraEnv },
    stderr: "pipe",
  });
  let stderr = "";
  transport.stderr.on("data", (d) => { stderr += d.toString(); });
  const client = new Client({ name: "quillon-stack-test", version: "1.0.0" });
  await client.connect(transport, { timeout: 120_000 });
  return { client, transport, stderr: () => stderr };
}

const call = (client, name, args) =>
  client.callTool({ name, arguments: { device: "demo", ...args } }, undefined, { timeout: 120_000 });

// Follows a job with jobs.get to its end: its final description and its output.
async function follow(client, jobId) {
  let cursor = 0;
  let output = "";
  for (let i = 0; i < 120; ++i) {
    const got = await call(client, "jobs.get", { job_id: jobId, cursor, wait_ms: 2000 });
    assert.equal(got.isError, false, JSON.stringify(got));
    const r = got.structuredContent;
    for (const e of r.events) output += e.text;
    cursor = r.next_cursor;
    if (r.job.status !== "running" && r.job.status !== "queued" && r.has_more !== true) return { job: r.job, output };
  }
  assert.fail(`job ${jobId} did not end: ${output}`);
}

async function main() {
  {
    const { client } = await connect();
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), CATALOGUE);

    const info = await call(client, "devices.info", {});
    assert.equal(info.isError, false, JSON.stringify(info));
    assert.equal(info.structuredContent.hostname, "demo");
    const root = info.structuredContent.grant.file_roots[0];
    assert.ok(root, JSON.stringify(info.structuredContent));

    // A command job followed to its end.
    const command = `printf 'hello\\n'; printf x > '${root}/made.txt'; exit 3`;
    const started = await call(client, "exec.start", { command, request_key: "r1" });
    assert.equal(started.isError, false, JSON.stringify(started));
    const jobId = started.structuredContent.id;
    assert.match(jobId, /^[0-9a-f-]{36}$/);
    const { job, output } = await follow(client, jobId);
    assert.equal(output, "hello\n");
    assert.equal(job.status, "failed");
    assert.equal(job.exit_code, 3);
    // A retried submission with the same key answers with the same job.
    const again = await call(client, "exec.start", { command, request_key: "r1" });
    assert.equal(again.structuredContent.id, jobId);
    const listed = await call(client, "jobs.list", {});
    assert.ok(listed.structuredContent.data.some((j) => j.id === jobId), JSON.stringify(listed));

    // The device's file methods under the grant's root see what the job wrote.
    const files = await call(client, "files.list", { path: root });
    assert.equal(files.isError, false, JSON.stringify(files));
    assert.match(JSON.stringify(files.structuredContent), /made\.txt/);

    // The file tools hand a transfer to the host agent, which runs quillon-cli as its
    // worker: the upload lands on the device, the tree download on this disk.
    const sent = randomBytes(300_000);
    writeFileSync(join(localDir, "up.bin"), sent);
    const upload = await call(client, "files.upload",
      { local_path: join(localDir, "up.bin"), remote_path: `${root}/`, request_key: "u1" });
    assert.equal(upload.isError, false, JSON.stringify(upload));
    assert.match(upload.structuredContent.id, /^local:/);
    assert.equal(upload.structuredContent.kind, "transfer");
    const uploaded = await follow(client, upload.structuredContent.id);
    assert.equal(uploaded.job.status, "succeeded", uploaded.output);
    const stat = await call(client, "files.stat", { path: `${root}/up.bin` });
    assert.equal(stat.structuredContent.size, sent.length, JSON.stringify(stat));
    // A relative local path is the MCP server's, which the worker shares.
    const copy = join(localDir, "copy");
    const download = await call(client, "files.download",
      { remote_path: root, local_path: relative(process.cwd(), copy), request_key: "d1" });
    assert.equal(download.isError, false, JSON.stringify(download));
    const downloaded = await follow(client, download.structuredContent.id);
    assert.equal(downloaded.job.status, "succeeded", downloaded.output);
    assert.ok(readFileSync(join(copy, "up.bin")).equals(sent));
    assert.equal(readFileSync(join(copy, "made.txt"), "utf8"), "x");
    // Outside the allowed local directory nothing is started.
    const refused = await call(client, "files.upload",
      { local_path: join(logDir, "calls.log"), remote_path: `${root}/`, request_key: "u2" });
    assert.equal(refused.isError, true, JSON.stringify(refused));
    assert.equal(refused.content[0].text, "path is outside the authorized directories");

    // A real shell on the device.
    const opened = await call(client, "terminal.open", { rows: 24, cols: 80 });
    assert.equal(opened.isError, false, JSON.stringify(opened));
    const terminalId = opened.structuredContent.terminal_id;
    const wrote = await call(client, "terminal.write", { terminal_id: terminalId, text: "echo stack-$((40+2))\n" });
    assert.equal(wrote.isError, false, JSON.stringify(wrote));
    let screen = "";
    let tcursor = 0;
    for (let i = 0; i < 30 && !screen.includes("stack-42"); ++i) {
      const read = await call(client, "terminal.read", { terminal_id: terminalId, cursor: tcursor, wait_ms: 2000 });
      assert.equal(read.isError, false, JSON.stringify(read));
      screen += Buffer.from(read.structuredContent.data_base64, "base64").toString();
      tcursor = read.structuredContent.next_cursor;
    }
    assert.match(screen, /stack-42/);
    await call(client, "terminal.close", { terminal_id: terminalId });

    const shot = await call(client, "desktop.screenshot", {});
    assert.equal(shot.content[1].type, "image");
    assert.equal(shot.content[1].mimeType, "image/png");

    const failed = await call(client, "exec.start", { request_key: "r2" });
    assert.equal(failed.isError, true);
    assert.equal(failed.content[0].text, "provide exactly one of command or program");
    await client.close();
  }
  {
    // close() ends standard input: the device sees the desktop released.
    const { client } = await connect();
    const opened = await call(client, "desktop.open", {});
    const session = opened.structuredContent.session_id;
    await client.close();
    const line = `desktop.close {"device":"demo","session_id":"${session}"}`;
    for (let i = 0; i < 200 && !calls().includes(line); ++i) await sleep(50);
    assert.ok(calls().includes(line), calls());
  }
  {
    // Through the relay double: the device answers the punch request with a relay.
    const { client } = await connect({ QUILLON_STACK_RELAY: "1" });
    const info = await call(client, "devices.info", {});
    assert.equal(info.isError, false, JSON.stringify(info));
    assert.equal(info.structuredContent.hostname, "demo");
    assert.match(calls(), /^relay\.join \{"uuid":"stack-relay-\d+"\}$/m);
    await client.close();
  }
  {
    // A hanging release: the time-out line comes before the SDK's SIGKILL.
    const server = await connect({ QUILLON_STACK_DESKTOP_CLOSE: "hang" });
    await call(server.client, "desktop.open", {});
    await closeWithHangingRelease(server);
  }
  console.log("local stack: all checks passed");
}

main()
  .catch((e) => {
    console.error(e);
    process.exitCode = 1;
  })
  .finally(() => rmSync(logDir, { recursive: true, force: true }));

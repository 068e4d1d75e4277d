// The MCP SDK's own client against `quillon-cli mcp` over the scripted device.
//   node sdk_client_test.mjs <quillon-cli-fake> <scratch directory>
import assert from "node:assert/strict";
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { CATALOGUE, closeWithHangingRelease } from "./shared.mjs";

const [cli, scratch] = process.argv.slice(2);
const callLog = join(scratch, "calls.log");

async function connect(extraEnv = {}) {
  const transport = new StdioClientTransport({
    command: cli,
    args: ["mcp"],
    env: { ...process.env, HOME: scratch, QUILLON_FAKE_CALL_LOG: callLog, ...extraEnv },
    stderr: "pipe",
  });
  let stderr = "";
  transport.stderr.on("data", (d) => { stderr += d.toString(); });
  const client = new Client({ name: "quillon-test", version: "1.0.0" });
  await client.connect(transport);
  return { client, transport, stderr: () => stderr };
}

const calls = () => (existsSync(callLog) ? readFileSync(callLog, "utf8") : "");

async function main() {
  {
    const { client } = await connect();
    assert.equal(client.getServerVersion().name, "Quillon");
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), CATALOGUE);

    const started = await client.callTool({
      name: "exec.start", arguments: { device: "demo", command: "uname", request_key: "r1" },
    });
    assert.equal(started.isError, false);
    const jobId = started.structuredContent.id;
    assert.equal(jobId, "job-1");
    let cursor = 0;
    let output = "";
    for (let i = 0; i < 10; ++i) {
      const got = await client.callTool({ name: "jobs.get", arguments: { device: "demo", job_id: jobId, cursor } });
      const r = got.structuredContent;
      for (const e of r.events) if (typeof e === "object" && typeof e.text === "string") output += e.text;
      if (Number.isInteger(r.next_cursor)) cursor = r.next_cursor;
      if (r.job.status !== "running" && r.job.status !== "queued" && r.has_more !== true) break;
    }
    assert.equal(output, "hello\n");

    const upload = await client.callTool({
      name: "files.upload",
      arguments: { device: "demo", local_path: "report.pdf", remote_path: "desktop", request_key: "u1", overwrite: true },
    });
    assert.equal(upload.isError, false);
    const sent = upload.structuredContent.answered;
    assert.equal(sent.action, "local_transfer_start");
    assert.equal(sent.owner, "grant-1");
    assert.deepEqual(sent.spec.args, ["files", "upload", "--device", "123", "--request-key", "u1", "--source",
      "report.pdf", "--to", "desktop", "--overwrite"]);
    assert.equal(sent.spec.label, "files.upload: report.pdf");
    assert.deepEqual(sent.spec.env, { QUILLON_MCP_FILES: "1" });

    const local = await client.callTool({ name: "jobs.get", arguments: { device: "demo", job_id: "local:7" } });
    assert.equal(local.structuredContent.job.owner, "grant-1");

    const opened = await client.callTool({ name: "terminal.open", arguments: { device: "demo", rows: 24, cols: 80 } });
    assert.equal(opened.structuredContent.method, "terminal.open");
    const wrote = await client.callTool({ name: "terminal.write", arguments: { device: "demo", terminal_id: "t", text: "ls\n" } });
    assert.equal(wrote.structuredContent.params.text, "ls\n");
    const read = await client.callTool({ name: "terminal.read", arguments: { device: "demo", terminal_id: "t", cursor: 0 } });
    assert.equal(read.structuredContent.method, "terminal.read");

    const shot = await client.callTool({ name: "desktop.screenshot", arguments: { device: "demo" } });
    assert.equal(shot.content.length, 2);
    assert.equal(shot.content[1].type, "image");
    assert.equal(shot.content[1].mimeType, "image/png");

    const failed = await client.callTool({ name: "devices.info", arguments: { device: "999" } });
    assert.equal(failed.isError, true);
    assert.equal(failed.content[0].text, "automation login rejected: not approved");
    await client.close();
  }
  {
    // close() ends standard input: the open desktop session is released.
    const { client } = await connect();
    await client.callTool({ name: "desktop.open", arguments: { device: "demo" } });
    await client.close();
    for (let i = 0; i < 100 && !calls().includes('desktop.close {"device":"demo","session_id":"s-123"}'); ++i) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.match(calls(), /desktop\.close \{"device":"demo","session_id":"s-123"\}/);
  }
  {
    // A hanging release: the time-out line comes before the SDK's SIGKILL.
    const server = await connect({ QUILLON_FAKE_DESKTOP_CLOSE: "hang" });
    await server.client.callTool({ name: "desktop.open", arguments: { device: "demo" } });
    await closeWithHangingRelease(server);
  }
  console.log("sdk client: all checks passed");
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

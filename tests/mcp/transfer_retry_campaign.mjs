// Safe retries of transfers through the MCP SDK client on the local stack: each run sends a
// file up and fetches one down and kills one part of what carries it at a random moment of
// each transfer (SIGKILL): the MCP server with the whole stack, the user's host agent that
// runs the transfer, the doubles (the servers and the device) or the device's host agent.
// The next server then meets a fresh stack on the same state (a stack with a member gone is
// replaced whole) and retries with the same request key. Every transfer must end with the
// source's SHA-256, send at most 1.1 times the file over its tries, leave no partial file,
// and no job may show running once what ran it is gone; a transfer that lost its device
// fails with the reason in its "error" and is run again by the retry.
//   node transfer_retry_campaign.mjs <tests/local_stack/run>
// (ctest: McpClient.TransferRetryCampaign, label "campaign"; by hand, QUILLON_LOCAL_STACK_BIN
// names the built stack, see tests/local_stack/run)
// QUILLON_CAMPAIGN_RUNS (default 20) and QUILLON_CAMPAIGN_MIB (default 200) size it. The
// files live on tmpfs (/dev/shm when there is one): the stack hides /tmp, so its kept
// state and the file tools' local directory sit there instead.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeSync }
  from "node:fs";
import { basename, join } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [run] = process.argv.slice(2);
const runs = Number(process.env.QUILLON_CAMPAIGN_RUNS || 20);
const size = Number(process.env.QUILLON_CAMPAIGN_MIB || 200) * 1024 * 1024;
const kMaxSentRatio = 1.1;
const kJobEndMs = 60_000;  // a transfer that lost its device gives up within this
const kCallTimeoutMs = 120_000;
const kTransferDeadlineMs = 300_000;  // one try of one transfer, followed to its end
const kPartialPrefix = ".quillon-upload-";

const base = mkdtempSync(join(existsSync("/dev/shm") ? "/dev/shm" : process.cwd(), "quillon-retry-"));
// The stack sees its kept state as this prefix.
const kStateInside = "/tmp/quillon-state";
const state = join(base, "state");
const localDir = join(base, "local");
mkdirSync(state);
mkdirSync(localDir);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function connect() {
  const transport = new StdioClientTransport({
    command: run,
    args: [],
    env: { ...process.env, QUILLON_STACK_STATE: state, QUILLON_STACK_CLIENT_ROOT: localDir },
    stderr: "pipe",
  });
  let stderr = "";
  transport.stderr.on("data", (d) => { stderr += d.toString(); });
  const client = new Client({ name: "quillon-retry-campaign", version: "1.0.0" });
  await client.connect(transport, { timeout: kCallTimeoutMs });
  const pid = transport._process.pid;
  const exited = new Promise((resolve) => transport._process.once("exit", resolve));
  return { client, pid, exited, stderr: () => stderr };
}

// A kept state keeps its stack up after its server ends. Its keeper killed, the doubles and
// the host agents end with it (as they did with their server before), so every server here
// meets a stack of its own, whose loopback carries its own traffic only; the next server's
// start clears what is left of it.
// The kept stack's first record line: holder keeper doubles agent net device-agent.
const kMembers = { keeper: 1, doubles: 2, agent: 3, device_agent: 5 };
function killMember(member) {
  const pid = Number(readFileSync(join(state, "kept"), "utf8").split(/\s+/)[kMembers[member]]);
  try {
    process.kill(pid, "SIGKILL");
  } catch (e) {
    if (e.code !== "ESRCH") throw e;
  }
}
const endStack = () => killMember("keeper");

// The record of a local job, read where the user's host agent keeps it; null until found.
function jobRecord(jobId) {
  const name = `${jobId.replace(/^local:/, "")}.json`;
  const found = readdirSync(state, { recursive: true }).find((p) => basename(String(p)) === name);
  return found ? JSON.parse(readFileSync(join(state, String(found)), "utf8")).info : null;
}

async function call(client, name, args) {
  const r = await client.callTool({ name, arguments: { device: "demo", ...args } }, undefined,
    { timeout: kCallTimeoutMs });
  assert.equal(r.isError, false, `${name}: ${JSON.stringify(r.content)}`);
  return r.structuredContent;
}

// Bytes sent on the loopback of the server's own network namespace (the stack's whole
// traffic: the transfer's data and what little else the stack says).
function loopbackSent(pid) {
  const line = readFileSync(`/proc/${pid}/net/dev`, "utf8").split("\n").find((l) => l.trim().startsWith("lo:"));
  return Number(line.trim().split(/\s+/)[9]);
}

const active = (status) => status === "running" || status === "queued";

// Follows a job with jobs.get until it ends; its final description.
async function follow(client, jobId) {
  const deadline = Date.now() + kTransferDeadlineMs;
  let cursor = 0;
  let output = "";
  while (Date.now() < deadline) {
    const r = await call(client, "jobs.get", { job_id: jobId, cursor, wait_ms: 2000 });
    for (const e of r.events) output += e.text;
    cursor = r.next_cursor;
    if (!active(r.job.status) && r.has_more !== true) return { job: r.job, output };
  }
  assert.fail(`job ${jobId} did not end in ${kTransferDeadlineMs} ms: ${output}`);
}

async function shownRunning(client) {
  const listed = await call(client, "jobs.list", {});
  return listed.data.filter((j) => String(j.id).startsWith("local:") && active(j.status)).length;
}

function writeRandomFile(path) {
  const hash = createHash("sha256");
  const fd = openSync(path, "w");
  for (let done = 0; done < size;) {
    const piece = randomBytes(Math.min(8 << 20, size - done));
    writeSync(fd, piece);
    hash.update(piece);
    done += piece.length;
  }
  closeSync(fd);
  return hash.digest("hex");
}

const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

function partialsIn(...dirs) {
  return dirs.flatMap((d) => (existsSync(d) ? readdirSync(d) : []).filter((n) => n.startsWith(kPartialPrefix)));
}

// One transfer: started, `member` killed when a random share of the file has gone over the
// loopback, then retried with its key on a new server and followed to its end. Killing a
// member other than the server or the agent that runs it leaves the transfer to fail by
// itself first, which its job must record with its reason.
async function killAndRetry(kind, args, remoteDirOutside, member) {
  const share = Math.random();
  const first = await connect();
  let sent = 0;
  let id;
  let lost = null;
  try {
    id = (await call(first.client, `files.${kind}`, args)).id;
    const killBy = Date.now() + kTransferDeadlineMs;
    for (;;) {
      sent = loopbackSent(first.pid);
      if (sent >= share * size || Date.now() > killBy) break;
      const job = await call(first.client, "jobs.get", { job_id: id, wait_ms: 0 });
      if (!active(job.job.status)) break;
      await sleep(5);
    }
    sent = loopbackSent(first.pid);
    if (member === "doubles" || member === "device_agent") {
      killMember(member);
      const until = Date.now() + kJobEndMs;
      for (;;) {
        const job = jobRecord(id);
        if (job && !active(job.status)) {
          lost = job;
          break;
        }
        if (Date.now() > until) break;
        await sleep(50);
      }
      sent = loopbackSent(first.pid);
    } else if (member === "agent") {
      killMember(member);
    }
  } finally {
    process.kill(first.pid, "SIGKILL");
    await first.exited;
    // A stack with a member gone is replaced by the next run; the server killed alone is
    // followed by its stack, so that the next one's loopback carries its own traffic only.
    if (member === "server") endStack();
  }

  const second = await connect();
  const result = { status: "not followed", output: "", share, shownRunning: 0, sent, member, lost };
  try {
    if (member === "doubles" || member === "device_agent") {
      assert.ok(lost, `with the ${member} killed the transfer did not end within ${kJobEndMs} ms`);
      assert.equal(lost.status, "failed");
      assert.equal(lost.exit_code, 75, `the transfer did not end as one that lost its device: ${JSON.stringify(lost)}`);
      assert.ok(typeof lost.error === "string" && lost.error.length > 0, `no reason in the job: ${JSON.stringify(lost)}`);
    }
    const afterKill = await call(second.client, "jobs.get", { job_id: id });
    result.shownRunning = (active(afterKill.job.status) ? 1 : 0) + (await shownRunning(second.client));
    const retried = await call(second.client, `files.${kind}`, args);
    assert.equal(retried.id, id, "the retry answers with the job its key started");
    assert.equal(retried.rerun, true, `the retry did not run the transfer again: ${JSON.stringify(retried)}`);
    const { job, output } = await follow(second.client, id);
    Object.assign(result, { status: job.status, output });
    result.shownRunning += await shownRunning(second.client);
  } catch (e) {
    Object.assign(result, { status: "error", output: e.message });
  } finally {
    result.sent += loopbackSent(second.pid);
    result.partials = partialsIn(localDir, remoteDirOutside).length;
    await second.client.close();
    await second.exited;
    endStack();
  }
  return result;
}

async function main() {
  const setup = await connect();
  const info = await call(setup.client, "devices.info", {});
  await setup.client.close();
  await setup.exited;
  endStack();
  const root = info.grant.file_roots[0];
  assert.ok(root.startsWith(`${kStateInside}/`), `the device's files are not in the kept state: ${root}`);
  const remoteOutside = join(state, root.slice(kStateInside.length));

  const figures = { passed: 0, maxRatio: 0, partials: 0, shownRunning: 0 };
  const members = ["server", "agent", "doubles", "device_agent"];
  for (let i = 0; i < runs; ++i) {
    const member = members[i % members.length];
    const failures = [];
    const checks = [];
    const up = join(localDir, `up-${i}.bin`);
    const upSha = writeRandomFile(up);
    const sent = await killAndRetry("upload",
      { local_path: up, remote_path: `${root}/up-${i}.bin`, request_key: `campaign-up-${i}` }, remoteOutside, member);
    const arrived = join(remoteOutside, `up-${i}.bin`);
    checks.push(["upload", sent, existsSync(arrived) && sha256(arrived) === upSha]);
    rmSync(up);
    rmSync(arrived, { force: true });

    const source = join(remoteOutside, `down-${i}.bin`);
    const downSha = writeRandomFile(source);
    const down = join(localDir, `down-${i}.bin`);
    const fetched = await killAndRetry("download",
      { remote_path: `${root}/down-${i}.bin`, local_path: down, request_key: `campaign-down-${i}` }, remoteOutside, member);
    checks.push(["download", fetched, existsSync(down) && sha256(down) === downSha]);
    rmSync(source);
    rmSync(down, { force: true });

    for (const [kind, r, sameContent] of checks) {
      const ratio = r.sent / size;
      figures.maxRatio = Math.max(figures.maxRatio, ratio);
      figures.partials += r.partials;
      figures.shownRunning += r.shownRunning;
      if (r.status !== "succeeded") failures.push(`${kind} ended ${r.status}: ${r.output.slice(-500)}`);
      else if (!sameContent) failures.push(`${kind}: SHA-256 differs`);
      if (ratio > kMaxSentRatio) failures.push(`${kind}: sent ${ratio.toFixed(3)} x the file`);
      if (r.partials) failures.push(`${kind}: ${r.partials} partial files left`);
      if (r.shownRunning) failures.push(`${kind}: a dead transfer shown running`);
      console.log(`run ${i + 1} ${kind}: ${r.member} killed at ${(r.share * 100).toFixed(0)}%` +
        `${r.lost ? ` (ended ${r.lost.status}: ${r.lost.error})` : ""}, ${r.status}, ` +
        `sent ${ratio.toFixed(3)} x the file`);
    }
    if (failures.length === 0) ++figures.passed;
    else console.log(`run ${i + 1} failed: ${failures.join("; ")}`);
  }
  console.log(`campaign: ${figures.passed} of ${runs} runs passed; most sent ${figures.maxRatio.toFixed(3)} x ` +
    `the file; ${figures.partials} partial files left; ${figures.shownRunning} dead transfers shown running`);
  assert.equal(figures.passed, runs);
}

main()
  .catch((e) => {
    console.error(e);
    process.exitCode = 1;
  })
  .finally(() => rmSync(base, { recursive: true, force: true }));

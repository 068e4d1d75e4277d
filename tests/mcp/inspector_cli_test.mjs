// The MCP inspector's command-line mode: one tools/call against a stdio server, and on
// the stack a second run's jobs.get of the job it started, as the README shows them.
//   node inspector_cli_test.mjs <quillon-cli-fake> fake <scratch directory>
//   node inspector_cli_test.mjs <tests/local_stack/run> stack <scratch directory>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [server, mode, scratch] = process.argv.slice(2);
const inspector = join(dirname(fileURLToPath(import.meta.url)), "node_modules", ".bin", "mcp-inspector");
// The inspector starts the server with a fixed set of variables only; the stack's
// programs come from the build under test, not from the default build directory.
const stackEnv = mode !== "fake" && process.env.QUILLON_LOCAL_STACK_BIN
  ? ["-e", `QUILLON_LOCAL_STACK_BIN=${process.env.QUILLON_LOCAL_STACK_BIN}`] : [];
// The stack keeps its state between the two runs, as scripts/run does, in the build's
// working directory.
const stateDir = mode === "fake" ? null : mkdtempSync(join(process.cwd(), "inspector-stack-"));
const keptState = stateDir ? ["-e", `QUILLON_STACK_STATE=${stateDir}`] : [];
const serverArgs = mode === "fake" ? [server, "mcp"] : [...stackEnv, ...keptState, server];
const env = mode === "fake" ? { ...process.env, HOME: scratch } : process.env;
const callTool = (tool, args) => {
  const out = execFileSync(inspector, [
    // The stack pairs before it serves, which takes long in an instrumented build.
    "--cli", "--connect-timeout", "120000", ...serverArgs, "--method", "tools/call", "--tool-name", tool,
    ...args.flatMap((a) => ["--tool-arg", a]),
  ], { env, timeout: 120_000, encoding: "utf8" });
  const result = JSON.parse(out);
  assert.equal(result.isError, false, out);
  return result.structuredContent;
};
const started = callTool("exec.start", ["device=demo", "command=uname", "request_key=r1"]);
if (mode === "fake") {
  assert.equal(started.id, "job-1");
  assert.equal(started.spec.command, "uname");
} else {
  assert.match(started.id, /^[0-9a-f-]{36}$/);
  assert.equal(started.program, "/bin/sh");
  // A second run: the job the first one started ended there, and is on record.
  const got = callTool("jobs.get", ["device=demo", `job_id=${started.id}`]);
  assert.equal(got.job.status, "succeeded", JSON.stringify(got));
  assert.match(got.events.map((e) => e.text).join(""), /Linux/);
  rmSync(stateDir, { recursive: true, force: true });
}
console.log("inspector cli: tools/call answered");

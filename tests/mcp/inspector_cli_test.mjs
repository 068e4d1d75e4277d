// The MCP inspector's command-line mode: one tools/call against a stdio server, as the
// README shows it.
//   node inspector_cli_test.mjs <quillon-cli-fake> fake <scratch directory>
//   node inspector_cli_test.mjs <tests/local_stack/run> stack <scratch directory>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [server, mode, scratch] = process.argv.slice(2);
const inspector = join(dirname(fileURLToPath(import.meta.url)), "node_modules", ".bin", "mcp-inspector");
// The inspector starts the server with a fixed set of variables only; the stack's
// programs come from the build under test, not from the default build directory.
const stackEnv = mode !== "fake" && process.env.QUILLON_LOCAL_STACK_BIN
  ? ["-e", `QUILLON_LOCAL_STACK_BIN=${process.env.QUILLON_LOCAL_STACK_BIN}`] : [];
const serverArgs = mode === "fake" ? [server, "mcp"] : [...stackEnv, server];
const env = mode === "fake" ? { ...process.env, HOME: scratch } : process.env;
const out = execFileSync(inspector, [
  // The stack pairs before it serves, which takes long in an instrumented build.
  "--cli", "--connect-timeout", "120000", ...serverArgs, "--method", "tools/call", "--tool-name", "exec.start",
  "--tool-arg", "device=demo", "--tool-arg", "command=uname", "--tool-arg", "request_key=r1",
], { env, timeout: 120_000, encoding: "utf8" });
const result = JSON.parse(out);
assert.equal(result.isError, false, out);
if (mode === "fake") {
  assert.equal(result.structuredContent.id, "job-1");
  assert.equal(result.structuredContent.spec.command, "uname");
} else {
  assert.match(result.structuredContent.id, /^[0-9a-f-]{36}$/);
  assert.equal(result.structuredContent.program, "/bin/sh");
}
console.log("inspector cli: tools/call answered");

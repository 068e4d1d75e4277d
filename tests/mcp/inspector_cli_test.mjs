// The MCP inspector's command-line mode: one tools/call against `quillon-cli mcp`.
//   node inspector_cli_test.mjs <quillon-cli-fake> <scratch directory>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [cli, scratch] = process.argv.slice(2);
const inspector = join(dirname(fileURLToPath(import.meta.url)), "node_modules", ".bin", "mcp-inspector");
const out = execFileSync(inspector, [
  "--cli", cli, "mcp", "--method", "tools/call", "--tool-name", "exec.start",
  "--tool-arg", "device=demo", "--tool-arg", "command=uname", "--tool-arg", "request_key=r1",
], { env: { ...process.env, HOME: scratch }, timeout: 120_000, encoding: "utf8" });
const result = JSON.parse(out);
assert.equal(result.isError, false);
assert.equal(result.structuredContent.id, "job-1");
assert.equal(result.structuredContent.spec.command, "uname");
console.log("inspector cli: tools/call answered");

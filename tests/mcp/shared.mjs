// What the MCP client tests share.
import assert from "node:assert/strict";

// The tool names of `quillon-cli mcp`, in catalogue order.
export const CATALOGUE = [
  "terminal.list", "devices.list", "devices.info", "exec.start", "jobs.list", "jobs.get", "jobs.cancel",
  "jobs.wait", "jobs.logs", "jobs.archive", "files.list", "files.stat", "files.upload", "files.download",
  "desktop.displays", "desktop.button", "desktop.open", "desktop.screenshot", "desktop.click", "desktop.move",
  "desktop.drag", "desktop.scroll", "desktop.key", "desktop.type_text", "desktop.close", "terminal.open",
  "terminal.read", "terminal.write", "terminal.resize", "terminal.close",
];

// With the device's desktop release hanging, close() ends the server: the time-out line
// comes before the SDK's SIGKILL and the status is 0.
export async function closeWithHangingRelease({ client, transport, stderr }) {
  const exited = new Promise((resolve) => transport._process.once("exit", (code, signal) => resolve({ code, signal })));
  await client.close();
  const { code, signal } = await exited;
  assert.equal(signal, null, `ended by ${signal}: ${stderr()}`);
  assert.equal(code, 0);
  assert.match(stderr(), /Quillon desktop cleanup timed out; the remote lease expires within 30 seconds\./);
}

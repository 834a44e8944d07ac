// Times the page in Chromium over one million found files: the results
// screen from the page address to its first rows, a sort change, "select
// all" and "Show more". Each is taken five times; the median is reported,
// with the part spent waiting for the API (the longest API request of the
// step, from sending to the last byte) beside it.
//   node page_bench.mjs PAGE_SERVER_EXE
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(new URL("../../tests/page/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const server = spawn(process.argv[2], [], { stdio: ["ignore", "pipe", "inherit"] });
const url = await new Promise((resolve) => {
  let buf = "";
  server.stdout.on("data", (d) => { buf += d; const m = buf.match(/http:\S+/); if (m) resolve(m[0]); });
});
const profile = mkdtempSync(join(tmpdir(), "vmbench-profile-"));
const ctx = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium", headless: true, viewport: { width: 1240, height: 840 },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const page = ctx.pages()[0];
let apiWait = 0;
page.on("requestfinished", (r) => {
  if (!r.url().includes("/api/") || r.url().includes("/api/state")) return;
  const t = r.timing();
  apiWait = Math.max(apiWait, t.responseEnd - t.requestStart);
});
const waits = { "results screen": [], "sort change": [], "select all": [], "Show more": [] };
let step = "";
async function time(fn) {
  apiWait = 0;
  const t = performance.now();
  await fn();
  const took = performance.now() - t;
  await page.waitForTimeout(100); // the last requestfinished event
  waits[step].push(apiWait);
  return took;
}
const runs = { "results screen": [], "sort change": [], "select all": [], "Show more": [] };

for (let i = 0; i < 5; i++) {
  step = "results screen";
  runs["results screen"].push(await time(async () => {
    await page.goto(url);
    await page.locator("table.files tbody tr").first().waitFor({ timeout: 60000 });
  }));
  step = "sort change";
  runs["sort change"].push(await time(async () => {
    await page.getByRole("button", { name: /^Size/ }).click();
    await page.getByRole("button", { name: "Size ▼" }).waitFor();
    await page.waitForFunction(() => !st.loading && st.loadedFor.includes("|size|"));
  }));
  step = "select all";
  runs["select all"].push(await time(async () => {
    await page.locator("#all").click();
    await page.locator(".selbar", { hasText: "1,000,000 files selected" }).waitFor({ timeout: 60000 });
  }));
  step = "Show more";
  runs["Show more"].push(await time(async () => {
    await page.getByRole("button", { name: /^Show more/ }).click();
    await page.waitForFunction(() => document.querySelectorAll("table.files tbody tr").length === 400);
  }));
}
const total = await page.evaluate(() => st.total);
await ctx.close();
rmSync(profile, { recursive: true, force: true });
server.kill("SIGTERM");

const median = (l) => [...l].sort((a, b) => a - b)[2];
console.log(`page over ${total.toLocaleString("en-US")} files, Chromium, median of 5 (ms); load average ${(await import("node:os")).loadavg()[0].toFixed(1)}:`);
console.log("  step              total   of it API   (all totals)");
for (const [name, list] of Object.entries(runs)) {
  console.log(`  ${name.padEnd(16)} ${median(list).toFixed(0).padStart(6)}   ${median(waits[name]).toFixed(0).padStart(9)}   (${list.map((x) => x.toFixed(0)).join(", ")})`);
}

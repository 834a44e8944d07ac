// Shared pieces of the page tests: the real program on real images, Debian's
// Chromium through Playwright, screenshots at three window sizes, and the
// axe-core check.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const require = createRequire(import.meta.url);
export const IMAGES = process.env.VM_IMAGES;
export const OUT = process.env.VM_OUT || tmpdir();
const EXE = process.env.VM_EXE;

// Starts the program on the given image files; resolves once it printed its
// page address.
export async function startProgram(images = []) {
  const data = mkdtempSync(join(tmpdir(), "vmpage-data-"));
  const args = images.flatMap((i) => ["--image", i]);
  const proc = spawn(EXE, args, { env: { ...process.env, VELMARINE_DATA_DIR: data, DISPLAY: "" }, stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error("the program printed no address")), 20000);
    proc.stdout.on("data", (d) => {
      buf += d;
      const m = buf.match(/http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]+/);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    });
    proc.on("exit", (code) => reject(new Error("the program ended with " + code)));
  });
  return {
    url,
    token: new URL(url).searchParams.get("t"),
    origin: new URL(url).origin,
    async stop() {
      if (proc.exitCode === null) {
        const done = new Promise((r) => proc.on("exit", r));
        proc.kill("SIGTERM");
        await done;
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}

// A fresh headless Chromium with its own profile folder.
export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "vmpage-profile-"));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VM_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1240, height: 840 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const page = ctx.pages()[0] || (await ctx.newPage());
  const errors = [];
  const b = {
    ctx, page, errors,
    onDialog: null, // a test that expects a dialog answers it here

    async close() { await ctx.close(); rmSync(profile, { recursive: true, force: true }); },
  };
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("dialog", (d) => {
    if (b.onDialog) return b.onDialog(d);
    errors.push("unexpected dialog: " + d.message());
    return d.dismiss();
  });
  return b;
}

// Screenshots at 1240 × 840, 900 × 700 and 600 × 700, under the build folder.
export async function shot(page, name) {
  const dir = join(OUT, "shots");
  mkdirSync(dir, { recursive: true });
  for (const [w, h] of [[1240, 840], [900, 700], [600, 700]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(80);
    await page.screenshot({ path: join(dir, `${name}-${w}x${h}.png`) });
  }
  await page.setViewportSize({ width: 1240, height: 840 });
}

const AXE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
// No "serious" or "critical" accessibility violation on what is shown now.
export async function axe(page, what) {
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ content: AXE });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => v.id + ": " + v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", "));
  });
  assert.deepEqual(found, [], what + ": accessibility violations");
}

// The state view as the API answers it.
export async function apiState(prog) {
  const r = await fetch(prog.origin + "/api/state", { headers: { "X-Token": prog.token } });
  return r.json();
}

export async function waitFor(fn, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 200));
  }
}

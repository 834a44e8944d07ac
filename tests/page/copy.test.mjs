// Making a copy of a drive from the home screen and scanning the copy: the
// dialog, the progress screen with its map picture, the finished screen,
// and "Scan the copy" leading to the results of the image; opening a copy
// that is not there shows why.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { startProgram, startBrowser, shot, axe, apiState, waitFor, IMAGES } from "./harness.mjs";

let prog, b, page, dir;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "vmpage-copy-"));
  prog = await startProgram([join(IMAGES, "card.img")]);
  b = await startBrowser();
  page = b.page;
  await page.goto(prog.url);
});
after(async () => {
  await b?.close();
  await prog?.stop();
  rmSync(dir, { recursive: true, force: true });
});

test("a copy is made from the home screen and then scanned", async () => {
  await page.locator(".card", { hasText: "card.img" }).click();
  await page.locator(".pickbar", { hasText: "Make a copy first" }).waitFor();
  await page.getByRole("button", { name: "Make a copy first" }).click();
  await page.locator("#copyPath").fill("relative.img");
  await page.getByRole("button", { name: "Start the copy" }).click();
  await page.locator(".dialog .errline", { hasText: "Choose a full path for the copy" }).waitFor();
  await axe(page, "the copy dialog");

  const image = join(dir, "card-copy.img");
  await page.locator("#copyPath").fill(image);
  await page.getByRole("button", { name: "Start the copy" }).click();
  await page.locator("h1", { hasText: "The copy is finished" }).waitFor({ timeout: 60000 });
  await waitFor(async () => (await page.locator(".dmap svg rect.ok").count()) > 0, "the map picture");
  assert.equal(await page.locator(".dmap svg rect.bad").count(), 0);
  assert.match(await page.locator(".notice.ok").innerText(), /Every byte of the drive was read/);
  await axe(page, "the finished copy");
  await shot(page, "copy-finished");
  assert.ok(readFileSync(image).equals(readFileSync(join(IMAGES, "card.img"))), "the copy differs from the drive");

  await page.getByRole("button", { name: "Scan the copy" }).click();
  await waitFor(async () => {
    const s = await apiState(prog);
    return s.scan && s.scan.drive.path === undefined && s.scan.drive.label === "card-copy.img" && !s.copy;
  }, "the scan of the copy");
  await page.locator("#crumbs", { hasText: "card-copy.img" }).waitFor();
  assert.deepEqual(b.errors, []);
});

test("opening a copy that is not there says why", async () => {
  await page.evaluate(() => fetch("/api/scan/close", { method: "POST", headers: { "X-Token": new URLSearchParams(location.search).get("t") } }));
  await page.getByRole("button", { name: "Open a copy…" }).waitFor();
  await page.getByRole("button", { name: "Open a copy…" }).click();
  await page.locator("#openPath").fill(join(dir, "missing.img"));
  await page.getByRole("button", { name: "Open and scan" }).click();
  await page.locator(".dialog .errline", { hasText: "The image could not be opened" }).waitFor();
  await shot(page, "copy-open-missing");
  assert.deepEqual(b.errors, []);
});

test("the copy is offered prominently for a failing drive", async () => {
  // The state view of a failing drive, as the drive list gives it.
  const s = await apiState(prog);
  const failing = { ...s.drives[0], id: "disk9", kind: "disk", label: "", model: "Dying disk", failing: true };
  await page.route("**/api/state", (r) => r.fulfill({ json: { ...s, scan: undefined, copy: undefined, drives: [failing] } }));
  await page.reload();
  await page.locator(".card", { hasText: "Dying disk" }).click();
  const btn = page.getByRole("button", { name: "Make a copy first" });
  await btn.waitFor();
  assert.match(await btn.getAttribute("class"), /prominent/);
  await axe(page, "home with a failing drive and its copy button");
  await shot(page, "copy-failing-drive");
  await page.unroute("**/api/state");
});

test("the copy screen's figures agree with each other between phases and at the end", async () => {
  const s = await apiState(prog);
  const drive = s.drives[0];
  const GB = 1 << 30;
  let copy = { state: "running", drive: drive.id, phase: "trimming", pass: 1, bytes: 4 * GB, bytesDone: 3.8 * GB, bytesBad: 0.2 * GB,
    speed: 0, left: 0, image: "/media/usb/Copies/disk.img", map: "/media/usb/Copies/disk.img.map", resumed: false, duration: 600 };
  await page.route("**/api/state", (r) => r.fulfill({ json: { ...s, scan: undefined, copy } }));
  await page.route("**/api/image/map?*", (r) => r.fulfill({ json: { size: 4 * GB, cells: "+".repeat(380) + "-".repeat(20) } }));
  try {
    await page.reload();
    await page.locator(".big", { hasText: "95%" }).waitFor();
    // The bar shows what the big number says, not the areas tried.
    assert.equal(await page.locator(".bar").getAttribute("aria-valuenow"), "95");
    const fig = async (k) => page.locator(".figs > div", { has: page.locator(".fk", { hasText: k }) }).locator(".fv").textContent();
    assert.equal(await fig("Time left"), "—");
    // Lines of the first figure's text, counted in one step (the screen redraws).
    const lines = await page.evaluate(() => {
      const r = document.createRange();
      r.selectNodeContents(document.querySelector(".figs .fv"));
      return new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size;
    });
    assert.equal(lines, 1, "the size line wraps");
    await shot(page, "copy-trimming");

    copy = { ...copy, state: "done", phase: "finished", speed: 1234, left: -1 };
    await page.locator("h1", { hasText: "The copy is finished" }).waitFor();
    assert.equal(await fig("Average speed"), "6.5 MB/s");
    assert.equal(await page.locator(".fk", { hasText: "Read speed" }).count(), 0);
  } finally {
    await page.unroute("**/api/state");
    await page.unroute("**/api/image/map?*");
  }
});

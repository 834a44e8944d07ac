// The results screen where timing and partial answers matter, on a real scan
// of the NTFS image: loads overtaken by newer ones, the reload pace during
// the deep phase, "select all" beyond the loaded rows, a preview that finds a
// file damaged, the keyboard, and leaving without a selection.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startProgram, startBrowser, shot, axe, waitFor, IMAGES } from "./harness.mjs";

let prog, b, page;
const filesRequests = [];
const rows = () => page.locator("table.files tbody tr");
const rowNames = () => page.locator("table.files tbody tr .fn").allTextContents();

before(async () => {
  prog = await startProgram([join(IMAGES, "photos.img")]);
  b = await startBrowser();
  page = b.page;
  page.on("request", (r) => { if (r.url().includes("/api/files?")) filesRequests.push(Date.now()); });
  await page.goto(prog.url);
  await page.locator(".card", { hasText: "photos.img" }).click();
  await page.locator(".pickbar .btn.primary").click();
  await waitFor(async () => !(await page.locator(".deepline .spin").count()) && (await rows().count()) === 200, "the results");
});
after(async () => {
  await b?.close();
  await prog?.stop();
});

test("a load overtaken by a newer one shows only the newer answer", async () => {
  await page.route("**/api/files?*", async (route) => {
    if (route.request().url().includes("q=beach")) await new Promise((r) => setTimeout(r, 1500));
    await route.continue().catch(() => {});
  });
  await page.locator("#q").fill("beach");
  await page.waitForTimeout(400);
  await page.locator("#q").fill("garden");
  await waitFor(async () => (await rowNames()).join() === "garden.jpg", "the second search");
  await page.waitForTimeout(1800);
  assert.deepEqual(await rowNames(), ["garden.jpg"]);
  await page.unroute("**/api/files?*");
  await page.locator("#q").fill("");
  await waitFor(async () => (await rows().count()) === 200, "the whole list");
});

test("during the deep phase the list reloads at most every 2.5 s, and at once when the scan ends", async () => {
  let version = 1000, deep = true, endSeen = 0;
  await page.route("**/api/state", async (route) => {
    const res = await route.fetch();
    const s = await res.json();
    if (deep && s.scan) {
      version++;
      Object.assign(s.scan, { running: true, version });
      Object.assign(s.scan.progress, { phase: "deep", quickEnd: true, done: version - 1000, total: 100, elapsed: 30 });
    }
    await route.fulfill({ response: res, json: s });
    if (!deep && !endSeen) endSeen = Date.now();
  });
  try {
    await page.locator(".deepline", { hasText: "Deep scan" }).waitFor();
    filesRequests.length = 0;
    await waitFor(() => filesRequests.length >= 3, "three loads", 20000);
    const seen = [...filesRequests];
    for (let i = 1; i < seen.length; i++) assert.ok(seen[i] - seen[i - 1] >= 2400, "gap " + (seen[i] - seen[i - 1]));
    await shot(page, "results-deep");
    await axe(page, "results during the deep scan");

    // Measured from the first state that shows the scan ended, so the
    // poll's own pace does not count.
    deep = false;
    filesRequests.length = 0;
    await waitFor(() => filesRequests.length > 0 && endSeen, "the load after the scan", 8000);
    assert.ok(filesRequests[0] - endSeen < 1000, "reloaded " + (filesRequests[0] - endSeen) + " ms after the end");
  } finally {
    await page.unroute("**/api/state");
  }
});

test("select all with 10,000 matching files spreads the answer's size over the rows not loaded", async () => {
  const loaded = await page.evaluate(() => st.files.map((f) => f.id));
  const ids = [...loaded];
  for (let i = 1; ids.length < 10000; i++) ids.push(100000 + i);
  await page.route("**/api/ids?*", (route) => route.fulfill({ json: { ids, bytes: 5000000000 } }));
  await page.locator("#all").click();
  await page.locator(".selbar", { hasText: "10,000 files selected · 4.7 GB" }).waitFor();
  const total = await page.evaluate(() => st.sel.bytes);
  assert.ok(Math.abs(total - 5000000000) < 1, "selection size " + total);
  assert.equal(await page.locator("#all").isChecked(), true);
  await shot(page, "results-all-selected");
  // Unticking one loaded row takes exactly its size off; ticking it again puts it back.
  const first = await page.evaluate(() => st.files[0]);
  await page.locator('tr[data-id="' + first.id + '"] input[type=checkbox]').click();
  await page.locator(".selbar", { hasText: "9,999 files selected" }).waitFor();
  assert.ok(Math.abs(await page.evaluate(() => st.sel.bytes) - (total - first.size)) < 1);
  assert.equal(await page.locator("#all").isChecked(), false);
  await page.locator('tr[data-id="' + first.id + '"] input[type=checkbox]').click();
  await page.locator(".selbar", { hasText: "10,000 files selected" }).waitFor();
  assert.ok(Math.abs(await page.evaluate(() => st.sel.bytes) - total) < 1);
  assert.equal((await page.evaluate(() => st.sel.ids())).length, 10000);
  await page.locator("#all").click();
  await page.locator(".selbar", { hasText: "Tick the files you want back" }).waitFor();
  await page.unroute("**/api/ids?*");
});

test("a preview that finds the file damaged turns its chip into Damaged without a reload", async () => {
  await page.route("**/api/preview?*", async (route) => {
    const res = await route.fetch();
    const a = await res.json();
    a.file.status = "damaged";
    Object.assign(a.preview, { type: "info", status: "damaged", message: "The end of the file is missing." });
    await route.fulfill({ response: res, json: a });
  });
  const before = filesRequests.length;
  const row = rows().nth(2);
  const name = await row.locator(".fn").textContent();
  await row.click();
  await row.locator("td.c-chance .chip", { hasText: "Damaged" }).waitFor();
  assert.equal(await row.locator("td.c-chance .chip").getAttribute("title"), "The preview found the file damaged");
  await page.locator(".pvstatus", { hasText: "The end of the file is missing." }).waitFor();
  assert.equal(await page.locator(".pvname").textContent(), name);
  assert.equal(filesRequests.length, before);
  await page.unroute("**/api/preview?*");
});

test("the keyboard: rows, ticks, previews and the dialog", async () => {
  await page.locator("#q").focus();
  let onRow = false;
  for (let i = 0; i < 20 && !onRow; i++) {
    await page.keyboard.press("Tab");
    onRow = await page.evaluate(() => document.activeElement.matches("tr[data-id]"));
  }
  assert.ok(onRow, "Tab reaches the rows");
  const start = await page.evaluate(() => st.files.findIndex((f) => f.id === Number(document.activeElement.dataset.id)));
  await page.keyboard.press("ArrowDown");
  const second = await page.evaluate(() => st.files[st.files.findIndex((f) => f.id === Number(document.activeElement.dataset.id))]);
  assert.equal(second.id, await page.evaluate((i) => st.files[i + 1].id, start));
  assert.ok(await page.evaluate(() => document.activeElement.classList.contains("cur")));
  await page.keyboard.press(" ");
  await page.locator(".selbar", { hasText: "1 file selected" }).waitFor();
  await page.keyboard.press("Enter");
  await page.locator(".pvname", { hasText: second.name }).waitFor();
  const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.notEqual(outline, "none", "a visible focus ring");

  await page.getByRole("button", { name: "Recover 1 file…" }).focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press("Tab");
    assert.ok(await page.evaluate(() => document.getElementById("modal").contains(document.activeElement)), "focus stays in the dialog");
  }
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
});

test("leaving without a selection asks nothing", async () => {
  await page.getByRole("button", { name: "Clear" }).click();
  await page.getByRole("button", { name: "Scan another drive" }).click();
  await page.getByRole("heading", { name: "Where were the lost files?" }).waitFor();
  assert.deepEqual(b.errors, []);
});

// The page off the happy path, on real scans of the FAT32 card (three files)
// and the NTFS image: failed loads, a few files, the recovery dialog from the
// keyboard, focus through redraws, narrow windows, smaller faults, the
// Linux words, and at last the program going away under the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { startProgram, startBrowser, shot, axe, waitFor, IMAGES } from "./harness.mjs";

let prog, b, page, cardFiles = 0;
const dir = mkdtempSync(join(tmpdir(), "vmpage-faults-"));
const rows = () => page.locator("table.files tbody tr");
const card = (name) => page.locator(".card", { has: page.locator(".dname", { hasText: name }) });
const focused = () => page.evaluate(() => focusKey(document.activeElement));
// Measured in one step, so that a redraw cannot come between finding and measuring.
const box = (sel) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
}, sel);

before(async () => {
  prog = await startProgram([join(IMAGES, "card.img"), join(IMAGES, "photos.img")]);
  b = await startBrowser();
  page = b.page;
  await page.goto(prog.url);
});
after(async () => {
  await b?.close();
  await prog?.stop();
  rmSync(dir, { recursive: true, force: true });
});

async function scan(name) {
  if (await page.locator(".results").count()) {
    b.onDialog = (d) => d.accept();
    await page.getByRole("button", { name: "Scan another drive" }).click();
    await page.getByRole("heading", { name: "Where were the lost files?" }).waitFor();
    b.onDialog = null;
  }
  await card(name).click();
  await page.locator(".pickbar .btn.primary").click();
  await waitFor(async () => !(await page.locator(".deepline .spin").count()) && (await rows().count()) > 0, "the results of " + name);
}

test("the Linux words on the home screen", async () => {
  await card("card.img").click();
  await page.locator(".pickbar").getByText("This drive does not report its health.", { exact: true }).waitFor();
  assert.doesNotMatch(await page.locator("#view").innerText(), /Windows/);
  // The system's own drive carries "System".
  await page.route("**/api/state", async (route) => {
    const res = await route.fetch();
    const s = await res.json();
    s.drives.find((d) => d.label === "card.img").system = true;
    await route.fulfill({ response: res, json: s });
  });
  await page.reload();
  await card("card.img").locator(".chip", { hasText: "System" }).waitFor();
  await page.unroute("**/api/state");
  await shot(page, "faults-home-linux");
});

test("a file that is no copy of a drive is refused with a clear line", async () => {
  const text = join(dir, "notes.txt");
  writeFileSync(text, "shopping list\n".repeat(24));
  await page.getByRole("button", { name: "Open a copy…" }).click();
  assert.equal(await page.evaluate(() => document.activeElement.id), "openPath");
  await page.locator("#openPath").fill(text);
  await page.locator("#openPath").press("Enter");
  await page.locator(".dialog .errline", { hasText: "This file is not a copy of a drive" }).waitFor();
  assert.ok(!(await page.evaluate(() => S.drives.some((d) => d.path && d.path.endsWith("notes.txt")))), "listed as a drive");
  await shot(page, "faults-open-text-file");
  await page.keyboard.press("Escape");
});

test("with a few files the panels take the spare space, and a preview does not move them", async () => {
  await scan("card.img");
  cardFiles = await rows().count();
  assert.ok(cardFiles <= 3, cardFiles + " files on the card");
  const check = async (what) => {
    for (const [w, h] of [[1240, 840], [900, 700]]) {
      await page.setViewportSize({ width: w, height: h });
      await page.waitForTimeout(60);
      const line = await box(".deepline"), link = await box(".deepline .link"), body = await box(".rbody"), bar = await box(".selbar");
      assert.ok(line.height < 60, `${what} at ${w}: the deep-scan line is ${line.height} px high`);
      assert.ok(link.bottom <= line.bottom + 1 && link.top >= line.top - 1, `${what} at ${w}: the link is off its line`);
      assert.ok(Math.abs(bar.top - body.bottom) < 2 && body.top - line.bottom < 20, `${what} at ${w}: the panels do not fill the space`);
    }
    await page.setViewportSize({ width: 1240, height: 840 });
  };
  await check("three files");
  const before = await box(".rbody");
  await rows().first().click();
  await page.locator(".preview .pic img").waitFor();
  await page.locator(".pvname").waitFor();
  assert.deepEqual(await box(".rbody"), before, "the body moved when the preview opened");
  await shot(page, "faults-few-files");
  await page.locator("#q").fill("nothing by this name");
  await page.getByText("No file name matches the search.").waitFor();
  await check("no match");
  await shot(page, "faults-no-match");
  await page.locator("#q").fill("");
  await waitFor(async () => (await rows().count()) === cardFiles, "the card's files");
});

test("smaller faults: filters named, dimensions, the deep scan asks, names shown as they are", async () => {
  // A filter that hides everything is named, with a way out.
  await page.locator("#size").selectOption("l");
  await page.getByText("The size filter “Over 100 MB” hides the files here.").waitFor();
  await page.getByRole("button", { name: "Clear filters" }).click();
  await waitFor(async () => (await rows().count()) === cardFiles, "the files after clearing");
  assert.equal(await page.locator("#size").inputValue(), "");

  // A picture's pixel size is its dimensions; "Size" is the file's.
  await rows().first().click();
  await page.locator(".preview .facts th", { hasText: "Dimensions" }).waitFor();
  assert.deepEqual((await page.locator(".preview .facts th").allTextContents()).filter((t) => t === "Size"), ["Size"]);

  // "Run a deep scan" asks before it drops a selection.
  await rows().first().locator("input[type=checkbox]").click();
  let asked = "", scans = 0;
  const count = (r) => { if (r.url().endsWith("/api/scan")) scans++; };
  page.on("request", count);
  b.onDialog = (d) => { asked = d.message(); d.dismiss(); };
  await page.getByRole("button", { name: "Run a deep scan" }).click();
  await waitFor(() => asked, "the question");
  page.off("request", count);
  b.onDialog = null;
  assert.equal(asked, "Leave these results? The files you selected are not recovered yet.");
  assert.equal(scans, 0);
  await page.locator(".selbar", { hasText: "1 file selected" }).waitFor();
  await page.getByRole("button", { name: "Clear" }).click();

  // Names as they are: a right-to-left override shown as a mark, leading
  // spaces kept, and the longest chance chip whole in its column.
  const names = ["abc\u202etxt.exe", "  two spaces.jpg", "tab\there.jpg"];
  await page.route("**/api/files?*", async (route) => {
    const res = await route.fetch();
    const a = await res.json();
    a.files = names.map((name, i) => ({ ...a.files[0], id: a.files[0].id + 100000 + i, name, chance: "partial", status: "" }));
    await route.fulfill({ response: res, json: a });
  });
  await page.locator("#q").fill("jpg");
  await page.locator(".fn", { hasText: "[U+202E]" }).waitFor();
  const shown = await page.locator("table.files tbody .fn").evaluateAll((els) => els.map((e) => e.innerText));
  assert.deepEqual(shown, ["abc[U+202E]txt.exe", "  two spaces.jpg", "tab[U+0009]here.jpg"]);
  const clipped = await page.locator("table.files tbody td.c-chance").evaluateAll((tds) => tds.filter((td) => td.scrollWidth > td.clientWidth).length);
  assert.equal(clipped, 0, "chance chips cut off");
  await shot(page, "faults-names");
  await page.unroute("**/api/files?*");
  await page.locator("#q").fill("");
  await page.locator(".fn", { hasText: "[U+202E]" }).waitFor({ state: "detached" });

  // The first bytes of a file fit the panel with their text column.
  const hex = Array.from({ length: 16 }, (_, r) => (r * 16).toString(16).padStart(4, "0") + "  " +
    Array.from({ length: 16 }, (_, i) => ((r * 16 + i) & 255).toString(16).padStart(2, "0")).join(" ") + "  " + "ABCDEFGHIJKLMNOP").join("\n");
  await page.route("**/api/preview?*", async (route) => {
    const res = await route.fetch();
    const a = await res.json();
    a.preview = { type: "text", text: hex, status: "unknown", message: "This kind of file cannot be previewed. Shown: its first bytes.", facts: [] };
    delete a.image;
    await route.fulfill({ response: res, json: a });
  });
  await rows().first().click();
  const pre = page.locator(".preview pre.hex");
  await pre.waitFor();
  for (const w of [1240, 900]) {
    await page.setViewportSize({ width: w, height: 700 });
    const fit = await pre.evaluate((e) => e.scrollWidth - e.clientWidth);
    assert.ok(fit <= 1, "at " + w + " px the first bytes are " + fit + " px wider than their box");
  }
  await page.setViewportSize({ width: 1240, height: 840 });
  assert.match(await pre.innerText(), /ABCDEFGH/);
  await page.unroute("**/api/preview?*");

  // Deep folders keep room for their names; the tooltip has the whole path.
  await page.route("**/api/tree?*", async (route) => {
    const res = await route.fetch();
    const a = await res.json();
    let node = { name: "", path: "", total: 1, children: [] };
    a.tree = node;
    for (let i = 1, path = ""; i <= 20; i++) {
      path += (path ? "\\" : "") + "level " + i;
      const c = { name: "level " + i, path, total: 1, children: [] };
      node.children.push(c);
      node = c;
    }
    await route.fulfill({ response: res, json: a });
  });
  await page.evaluate(() => { st.treeFor = ""; st.tree = null; for (let p = "", i = 1; i <= 20; i++) { p += (p ? "\\" : "") + "level " + i; st.open.add(p); } });
  await page.getByRole("button", { name: /^All found files/ }).click();
  const deepest = page.locator(".tree .fold", { hasText: "level 20" });
  await deepest.waitFor();
  assert.ok((await deepest.locator(".fname").evaluate((e) => e.offsetWidth)) >= 60, "the 20th level has no room for its name");
  assert.match(await deepest.getAttribute("title"), /^level 1\\level 2\\.*\\level 20$/);
  await page.unroute("**/api/tree?*");
  assert.deepEqual(b.errors, []);
});

test("a failed list load shows why in place, waits, and tries again on request", async () => {
  let loads = 0;
  await page.route("**/api/files?*", (route) => {
    loads++;
    route.fulfill({ status: 500, json: { error: { code: "error", title: "Something went wrong", text: "the list broke" } } });
  });
  await page.locator(".side").getByRole("button", { name: /^Photos/ }).click();
  const failed = page.locator(".listbox [role=alert]", { hasText: "the list broke" });
  await failed.waitFor();
  loads = 0;
  await page.waitForTimeout(3000);
  assert.ok(loads <= 2, loads + " loads in 3 s");
  assert.equal(await page.getByText("Loading…").count(), 0);
  await shot(page, "faults-load-failed");
  await axe(page, "a failed list load");
  await page.unroute("**/api/files?*");
  await failed.getByRole("button", { name: "Try again" }).click();
  await waitFor(async () => (await rows().count()) === cardFiles, "the list after trying again");
});

test("the recovery dialog from the keyboard, and Choose… failing", async () => {
  await rows().first().locator("input[type=checkbox]").click();
  await page.getByRole("button", { name: "Recover 1 file…" }).click();
  const dialog = page.getByRole("dialog");
  const field = dialog.locator("#target"), go = dialog.getByRole("button", { name: "Recover", exact: true });
  await dialog.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), "target");
  await dialog.locator(".check .spin").waitFor({ state: "detached" });
  // The suggested folder is never at the top of the system's drive.
  assert.doesNotMatch(await field.inputValue(), /^\/Velmarine Recovered/);

  // A file is no folder: the server's line, and Recover stays off.
  const file = join(dir, "a file");
  writeFileSync(file, "x");
  await field.fill(file);
  await field.press("Enter");
  await dialog.locator(".errline", { hasText: "This is a file, not a folder." }).waitFor();
  assert.equal(await go.isDisabled(), true);

  // Enter checks; Tab from the field stays in the dialog.
  await field.fill(dir);
  await field.press("Enter");
  await dialog.getByText(/free there$/).waitFor();
  assert.equal(await go.isDisabled(), false);
  await field.press("Tab");
  assert.equal(await focused(), "a:pickTarget::::");

  // "Choose…" with no desktop to ask fails with the server's own words.
  const want = await page.evaluate(async () => {
    const r = await fetch("/api/target/pick", { method: "POST", headers: { "X-Token": token }, body: "{}" });
    return (await r.json()).error;
  });
  await page.keyboard.press("Enter");
  const err = dialog.locator(".errline");
  await err.waitFor();
  assert.doesNotMatch(await err.innerText(), /Something went wrong/);
  assert.ok((await err.innerText()).includes(want.text), (await err.innerText()) + " lacks " + want.text);
  assert.equal(await go.isDisabled(), true);
  await shot(page, "faults-choose-failed");
  await axe(page, "the recovery dialog after a failed Choose…");

  // The same text checked again: on Enter, and on leaving the field.
  await field.focus();
  await field.press("Enter");
  await dialog.getByText(/free there$/).waitFor();
  assert.equal(await go.isDisabled(), false);
  await dialog.getByRole("button", { name: "Choose…" }).click();
  await err.waitFor();
  await field.focus();
  await field.press("Tab");
  await dialog.getByText(/free there$/).waitFor();

  // Enter after a passed check recovers.
  await field.focus();
  await field.press("Enter");
  await page.getByRole("heading", { name: "1 file recovered" }).waitFor({ timeout: 60000 });
  await page.getByRole("button", { name: "Back to the files" }).click();
  await page.locator(".selbar", { hasText: "Tick the files you want back" }).waitFor();
});

test("the focus stays where it was through redraws, and dialogs give it back", async () => {
  await scan("photos.img");
  const keeps = async (what, locator, settle = 1200) => {
    await locator.focus();
    const key = await focused();
    await page.keyboard.press("Enter");
    await page.waitForTimeout(settle);
    assert.equal(await focused(), key, what);
  };
  await keeps("a side-panel view", page.locator(".side").getByRole("button", { name: /^Deleted files/ }));
  await keeps("a sort header", page.getByRole("button", { name: /^Size/ }));
  // The last "Show more" goes away: the first new row takes the focus.
  await page.getByRole("button", { name: /^Show more/ }).focus();
  await page.keyboard.press("Enter");
  await waitFor(async () => !(await page.getByRole("button", { name: /^Show more/ }).count()), "all rows");
  assert.equal(await focused(), "f:row:" + (await page.evaluate(() => st.files[200].id)));
  await rows().first().click();
  await keeps("Add to the selection", page.getByRole("button", { name: "Add to the selection" }));
  await page.getByRole("button", { name: "Clear" }).focus();
  await page.keyboard.press("Enter");
  await page.waitForTimeout(300);
  assert.ok(await page.evaluate(() => document.activeElement.closest("#listBox, .tools") !== null), "Clear left the focus at " + (await focused()));

  // The tree's triangles are reached with Tab.
  await page.locator(".tree li.node:has(button.twist) .fold").first().focus();
  await page.keyboard.press("Shift+Tab");
  assert.match(await focused(), /^a:twist/);

  // The top bar keeps its focus through polls; the log dialog gives it back.
  const log = page.getByRole("button", { name: "Log" });
  await log.focus();
  await page.waitForTimeout(2000);
  assert.equal(await focused(), "a:log::::");
  await page.keyboard.press("Enter");
  await page.getByRole("dialog").waitFor();
  await page.keyboard.press("Escape");
  assert.equal(await focused(), "a:log::::");

  // During a deep scan the list and the line redraw often: the focus stays.
  let version = 5000;
  await page.route("**/api/state", async (route) => {
    const res = await route.fetch();
    const s = await res.json();
    if (s.scan) {
      version++;
      Object.assign(s.scan, { running: true, version });
      Object.assign(s.scan.progress, { phase: "deep", quickEnd: true, done: version - 5000, total: 100, elapsed: 30 });
    }
    await route.fulfill({ response: res, json: s });
  });
  try {
    for (const control of [page.getByRole("button", { name: "Stop the deep scan" }), page.locator(".side").getByRole("button", { name: /^Photos/ })]) {
      await control.focus();
      const key = await focused();
      const from = version;
      await waitFor(() => version >= from + 4, "four polls", 10000);
      assert.equal(await focused(), key);
    }
  } finally {
    await page.unroute("**/api/state");
  }
  assert.deepEqual(b.errors, []);
});

test("narrow windows keep the names", async () => {
  for (const [w, h] of [[900, 700], [760, 700], [600, 700]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(80);
    const name = await box("table.files th.c-name");
    assert.ok(name.width >= 240, `at ${w} px the Name column is ${name.width} px`);
    const spill = await page.evaluate(() => document.documentElement.scrollWidth - innerWidth);
    assert.ok(spill <= 0, `at ${w} px the page is ${spill} px too wide`);
  }
  // The side panel folds behind a button and comes back with it.
  const fold = page.getByRole("button", { name: "Views and folders" });
  await fold.click();
  await page.locator(".side").getByRole("button", { name: /^Photos/ }).click();
  await waitFor(async () => (await rows().count()) === 4, "the photos");
  assert.equal(await page.locator(".side").isVisible(), false);
  await shot(page, "faults-narrow-results");

  await page.setViewportSize({ width: 600, height: 700 });
  b.onDialog = (d) => d.accept();
  await page.getByRole("button", { name: "Scan another drive" }).click();
  b.onDialog = null;
  await card("photos.img").click();
  const bar = page.locator(".pickbar");
  await bar.waitFor();
  const out = await bar.evaluate((e) => [...e.children].filter((c) => c.getBoundingClientRect().right > innerWidth + 0.5).map((c) => c.className));
  assert.deepEqual(out, [], "off the edge at 600 px");
  assert.ok((await box(".pickbar .switch")).height <= 64, "the deep-scan switch is a tall strip");
  await shot(page, "faults-narrow-home");
  await page.setViewportSize({ width: 1240, height: 840 });
  await axe(page, "home in a narrow window");
});

test("a program that stops is said so once, and the page goes still", async () => {
  await page.locator(".pickbar .btn.primary").click();
  await waitFor(async () => (await rows().count()) > 0, "the results");
  // The program is caught in its deep scan, then goes away.
  let requests = 0;
  await page.route("**/api/state", async (route) => {
    let res;
    try { res = await route.fetch(); } catch { return route.abort("connectionrefused"); }
    const s = await res.json();
    Object.assign(s.scan, { running: true });
    Object.assign(s.scan.progress, { phase: "deep", quickEnd: true, done: 31, total: 100, elapsed: 37 });
    await route.fulfill({ response: res, json: s });
  });
  await page.locator(".deepline", { hasText: "Deep scan 31%" }).waitFor();
  await prog.stop();
  page.on("request", () => requests++);
  await page.getByText("Lost contact with the program…").waitFor({ timeout: 8000 });
  await page.getByText("The program has closed.").waitFor({ timeout: 20000 });
  requests = 0;
  await page.waitForTimeout(4000);
  assert.ok(requests <= 2, requests + " requests in 4 s to a closed program");
  assert.equal(await page.locator(".spin:visible").count(), 0, "a spinner still turns");
  assert.equal(await page.getByText("Deep scan 31%").isVisible(), false);
  assert.ok(await page.evaluate(() => document.getElementById("view").inert), "the page still takes clicks");
  assert.equal(await page.getByText("Failed to fetch").count(), 0);
  await shot(page, "faults-program-closed");
  await axe(page, "the closed program's banner");
  await page.unroute("**/api/state");
});

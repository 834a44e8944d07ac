// The whole way as a person goes it, on a real NTFS image and a real FAT32
// card: pick a drive, scan with the deep scan, look through the results,
// preview, select, recover, compare the recovered bytes, go back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, readdirSync, statSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startProgram, startBrowser, shot, axe, waitFor, IMAGES } from "./harness.mjs";

let prog, b, page;
const target = mkdtempSync(join(tmpdir(), "vmpage-target-"));

before(async () => {
  prog = await startProgram([join(IMAGES, "photos.img"), join(IMAGES, "card.img")]);
  b = await startBrowser();
  page = b.page;
});
after(async () => {
  await b?.close();
  await prog?.stop();
  rmSync(target, { recursive: true, force: true });
});

const rows = () => page.locator("table.files tbody tr");
const rowNames = () => page.locator("table.files tbody tr .fn").allTextContents();
const card = (name) => page.locator(".card", { has: page.locator(".dname", { hasText: name }) });

function walk(dir) {
  const out = {};
  for (const e of readdirSync(dir)) {
    const p = join(dir, e);
    if (statSync(p).isDirectory()) Object.assign(out, walk(p));
    else out[e] = p;
  }
  return out;
}

test("home: drives, picking, the deep switch", async () => {
  await page.goto(prog.url);
  await page.getByRole("heading", { name: "Where were the lost files?" }).waitFor();
  await card("photos.img").waitFor();
  await shot(page, "home");
  await axe(page, "home");

  // Picking another drive brings the switch back to that drive's default.
  await card("photos.img").click();
  const sw = page.locator("#deepSw");
  assert.equal(await sw.isChecked(), false);
  await page.locator(".pickbar .switch").click();
  assert.equal(await sw.isChecked(), true);
  await card("card.img").click();
  const cardDefault = await page.evaluate(() => defaultDeep(S.drives.find((d) => d.id === st.picked)));
  assert.equal(await sw.isChecked(), cardDefault);
  await card("photos.img").click();
  assert.equal(await sw.isChecked(), false);
  await page.locator(".pickbar .switch").click();
  await shot(page, "home-picked");
  await axe(page, "home with a picked drive");
});

test("scan with the deep scan, then browse the results", async () => {
  const sent = page.waitForRequest((r) => r.url().endsWith("/api/scan") && r.method() === "POST");
  await page.locator(".pickbar .btn.primary").click();
  assert.deepEqual(JSON.parse((await sent).postData()).deep, true);
  await page.locator(".results").waitFor({ timeout: 60000 });
  await page.locator(".deepline", { hasText: "Not what you looked for?" }).waitFor({ state: "detached", timeout: 1 }).catch(() => {});
  // Wait for the scan's end: the list holds the deleted notes and photos.
  await waitFor(async () => !(await page.locator(".deepline .spin").count()) && (await rows().count()) > 0, "the end of the scan");
  await page.locator("table.files tbody tr").first().waitFor();
  await shot(page, "results");
  await axe(page, "results");

  // A name that is markup shows as that name and runs nothing.
  await page.getByRole("button", { name: "Deleted files" }).click();
  await page.locator("#q").fill("onerror");
  await waitFor(async () => (await rowNames()).length === 1, "the search");
  assert.deepEqual(await rowNames(), ["<img src=x onerror=alert(1)>.jpg"]);
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  await page.locator("#q").fill("");

  // Show more: 230 notes and more do not fit one page of 200.
  await waitFor(async () => (await rows().count()) === 200, "the first page");
  const more = page.getByRole("button", { name: /^Show more \(\d+ left\)$/ });
  const left = Number((await more.textContent()).match(/\(([\d,]+) left\)/)[1].replace(/,/g, ""));
  await more.click();
  await waitFor(async () => (await rows().count()) === 200 + left, "the next page");

  // A kind in the side panel, then a sort by name both ways.
  await page.locator(".side").getByRole("button", { name: /^Photos/ }).click();
  await waitFor(async () => (await rows().count()) === 4, "the photos");
  await page.getByRole("button", { name: /^Name/ }).click();
  await waitFor(async () => (await page.getByRole("button", { name: "Name ▲" }).count()) === 1, "the name sort");
  const asc = await rowNames();
  assert.deepEqual(asc, [...asc].sort((x, y) => x.toLowerCase() < y.toLowerCase() ? -1 : 1));
  await page.getByRole("button", { name: "Name ▲" }).click();
  await waitFor(async () => (await rowNames())[0] === asc[asc.length - 1], "the reversed sort");

  // A folder of the tree lists only its own files.
  await page.locator(".tree").getByRole("button", { name: /^Holiday 2024/ }).click();
  await waitFor(async () => (await rowNames()).sort().join() === "beach.jpg,harbour.jpg", "the folder");
  await shot(page, "results-folder");
});

test("previews: a photo shows its picture, a document its text", async () => {
  await page.locator("table.files tbody tr", { hasText: "beach.jpg" }).click();
  const img = page.locator(".preview .pic img");
  await img.waitFor();
  await waitFor(() => img.evaluate((i) => i.complete && i.naturalWidth > 0), "the picture");
  await shot(page, "preview-photo");
  await axe(page, "photo preview");

  await page.locator(".side").getByRole("button", { name: /^All found files/ }).click();
  await page.locator("#q").fill("minutes");
  await waitFor(async () => (await rowNames()).join() === "minutes.txt", "the document");
  await rows().first().click();
  await page.locator(".preview pre.pvtext", { hasText: "harbour committee" }).waitFor();
  await shot(page, "preview-document");
});

test("select, recover with the target check, compare the bytes", async () => {
  // Nothing selected: Recover is disabled.
  assert.equal(await page.getByRole("button", { name: /^Recover 0 files/ }).isDisabled(), true);
  await page.getByRole("button", { name: "Add to the selection" }).click();
  await page.locator("#q").fill("");
  await page.locator(".side").getByRole("button", { name: /^Photos/ }).click();
  await waitFor(async () => (await rows().count()) === 4, "the photos");
  for (const name of await rowNames()) {
    await page.locator("table.files tbody tr", { hasText: name }).locator("input[type=checkbox]").click();
  }
  await page.locator(".selbar", { hasText: "5 files selected" }).waitFor();

  await page.getByRole("button", { name: "Recover 5 files…" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  const go = dialog.getByRole("button", { name: "Recover", exact: true });
  // A relative folder fails the check and keeps Recover disabled.
  await dialog.locator("#target").fill("Recovered");
  await dialog.locator("#target").press("Tab");
  await dialog.getByText("Choose a full folder path, such as /media/usb/Recovered.").waitFor();
  assert.equal(await go.isDisabled(), true);
  await shot(page, "recover-dialog-error");
  await dialog.locator("#target").fill(target);
  await dialog.locator("#target").press("Tab");
  await dialog.getByText(/free there$/).waitFor();
  assert.equal(await go.isDisabled(), false);
  await shot(page, "recover-dialog");
  await axe(page, "recovery dialog");

  await go.click();
  await page.getByRole("heading", { name: "5 files recovered" }).waitFor({ timeout: 60000 });
  await shot(page, "recover-result");
  await axe(page, "recovery result");

  const got = walk(target);
  for (const rel of ["Pictures/Holiday 2024/beach.jpg", "Pictures/Holiday 2024/harbour.jpg", "Pictures/Family/garden.jpg",
    "Pictures/<img src=x onerror=alert(1)>.jpg", "Documents/minutes.txt"]) {
    const name = rel.split("/").pop();
    const want = readFileSync(join(IMAGES, "originals", rel));
    const file = Object.keys(got).find((k) => k === name || k.replace(/_/g, "") === name.replace(/[<>]/g, "").replace(/_/g, ""));
    assert.ok(file, "recovered " + rel + " among " + Object.keys(got).join(", "));
    assert.ok(readFileSync(got[file]).equals(want), rel + " is byte-identical");
  }

  await page.getByRole("button", { name: "Back to the files" }).click();
  await page.locator(".selbar", { hasText: "Tick the files you want back" }).waitFor();
});

test("Scan another drive asks first when files are selected", async () => {
  await rows().first().locator("input[type=checkbox]").click();
  await page.locator(".selbar", { hasText: "1 file selected" }).waitFor();
  let asked = "";
  b.onDialog = (d) => { asked = d.message(); d.dismiss(); };
  await page.getByRole("button", { name: "Scan another drive" }).click();
  await waitFor(() => asked, "the question");
  assert.equal(asked, "Leave these results? The files you selected are not recovered yet.");
  assert.equal(await page.locator(".results").count(), 1);
  b.onDialog = (d) => d.accept();
  await page.getByRole("button", { name: "Scan another drive" }).click();
  await page.getByRole("heading", { name: "Where were the lost files?" }).waitFor();
  b.onDialog = null;
  assert.deepEqual(b.errors, []);
});

// Screens that a real image cannot produce on demand (a failing drive, the
// system SSD, a scan or a recovery caught mid-way), drawn from state views
// that the test hands the page in place of /api/state; and the formatting
// functions as one table.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, startBrowser, shot, axe, waitFor } from "./harness.mjs";

let prog, b, page, fake = null;

before(async () => {
  prog = await startProgram([]);
  b = await startBrowser();
  page = b.page;
  await page.route("**/api/state", (route) => fake
    ? route.fulfill({ json: typeof fake === "function" ? fake() : fake })
    : route.continue());
});
after(async () => {
  await b?.close();
  await prog?.stop();
});

const TB = 1000204886016;
const drives = [
  { id: "c", kind: "volume", letter: "C:", label: "", fs: "NTFS", size: 512110190592, used: 300000000000, model: "Samsung SSD 980", bus: "NVMe",
    media: "SSD", trim: true, removable: false, system: true, locked: false, failing: false, disk: 0,
    health: { status: "ok", life: 97, temp: 41, hours: 5200, written: 18000000000000, spare: 100 } },
  { id: "d", kind: "volume", letter: "D:", label: "Archive", fs: "NTFS", size: TB, used: 800000000000, model: "WDC WD10EZEX", bus: "SATA",
    media: "HDD", trim: false, removable: false, system: false, locked: false, failing: true, disk: 1,
    health: { status: "bad", life: -1, temp: 48, hours: 40000, written: -1, spare: -1,
      problems: ["Its own health check (S.M.A.R.T.) reports a coming failure.", "1,024 sectors were moved to spare areas."] } },
  { id: "e", kind: "volume", letter: "E:", label: "", fs: "RAW", size: 64000000000, used: -1, bus: "SD", trim: false, removable: true,
    system: false, locked: false, failing: false, disk: 2 },
  { id: "disk1", kind: "disk", size: TB, used: -1, model: "WDC WD10EZEX", bus: "SATA", media: "HDD", trim: false, removable: false,
    system: false, locked: false, failing: true, disk: 1, volumes: "D:" },
];
const home = { version: "1.0.3", drives, refreshing: false, drivesAt: 1760000000 };

test("formatting functions", async () => {
  await page.goto(prog.url);
  await page.locator("#barRight").getByText("Version 1.0.3").waitFor();
  const cases = [
    ["human", [0], "0 B"], ["human", [1023], "1023 B"], ["human", [1536], "1.5 KB"], ["human", [1048576], "1.0 MB"],
    ["human", [150 * 1024 * 1024], "150 MB"], ["human", [-1], "—"], ["human", [null], "—"], ["human", [2 ** 60], "1024 PB"],
    ["nominal", [256060514304], "256 GB"], ["nominal", [1000204886016], "1 TB"], ["nominal", [1500301910016], "1.5 TB"],
    ["nominal", [15931539456], "16 GB"], ["nominal", [3000000], "2.9 MB"],
    ["decimal", [999], "999 B"], ["decimal", [18000000000000], "18.0 TB"], ["decimal", [123456789], "123 MB"],
    ["dur", [-1], "—"], ["dur", [0], "00:00"], ["dur", [59.6], "01:00"], ["dur", [3599], "59:59"], ["dur", [3600], "1:00:00"], ["dur", [90061], "25:01:01"],
    ["num", [1234567], "1,234,567"], ["num", [undefined], "0"],
    ["plural", [1, "file"], "1 file"], ["plural", [0, "file"], "0 files"], ["plural", [1500, "file"], "1,500 files"],
    ["date", ["0001-01-01T00:00:00Z"], "—"], ["date", [""], "—"], ["date", ["not a date"], "—"],
    ["years", [24 * 30], "30 days"], ["years", [24 * 365], "12 months"], ["years", [24 * 365 * 3], "3.0 years"],
  ];
  const got = await page.evaluate((cs) => cs.map(([fn, args]) => window[fn](...args)), cases);
  assert.deepEqual(got, cases.map((c) => c[2]));
  // Local time, day first.
  const d = await page.evaluate(() => date(new Date(2024, 5, 3, 7, 5).toISOString()));
  assert.equal(d, "03.06.2024 07:05");
});

test("a page without the token draws nothing and keeps polling", async () => {
  let polls = 0;
  const count = (r) => { if (r.url().includes("/api/state")) polls++; };
  page.on("request", count);
  await page.goto(prog.origin + "/");
  await page.waitForTimeout(3500);
  page.off("request", count);
  assert.ok(polls >= 2, "polls: " + polls);
  assert.equal(await page.locator("#view").innerHTML(), "");
});

test("home: health, TRIM, RAW and whole disks", async () => {
  fake = home;
  await page.goto(prog.url);
  const c = page.locator(".card", { hasText: "Local disk (C:)" });
  await c.waitFor();
  assert.equal(await c.locator(".dline").textContent(), "512 GB · 198 GB free · Samsung SSD 980");
  assert.deepEqual(await c.locator(".chip").allTextContents(), ["NTFS", "SSD", "Windows", "TRIM", "Health 97%"]);
  assert.equal(await c.locator(".chip", { hasText: "Health" }).getAttribute("title"),
    "Healthy · 97% of its life left · 41 °C · powered on 5,200 hours (7 months) · 18.0 TB written");
  const disk = page.locator(".card", { hasText: "WDC WD10EZEX" }).last();
  assert.equal(await disk.locator(".dline").textContent(), "1 TB · D:");
  assert.deepEqual(await disk.locator(".chip").allTextContents(), ["HDD", "Failing"]);

  await c.click();
  await page.getByText("This is the SSD Windows runs from").waitFor();
  assert.equal(await page.locator(".pickbar .btn.primary").textContent(), "Scan C:");
  await shot(page, "home-system-ssd");

  await page.locator(".card", { hasText: "Archive (D:)" }).click();
  const warn = page.locator(".notice", { hasText: "This drive reports that it is failing" });
  await warn.waitFor();
  // The health check's own finding is the title already; only the rest is listed.
  assert.deepEqual(await warn.locator("li").allTextContents(), ["1,024 sectors were moved to spare areas."]);
  assert.match(await page.locator(".pickbar").textContent(), /Drive health: Failing – 48 °C · powered on 40,000 hours \(4\.6 years\)/);
  await shot(page, "home-failing");
  await axe(page, "home with a failing drive");

  // A RAW card and a whole disk are always searched by content: no switch, deep sent.
  for (const name of ["SD card (E:)", "WDC WD10EZEX"]) {
    await page.locator(".card", { hasText: name }).last().click();
    await page.getByText("Searched by content (deep scan)").waitFor();
    assert.equal(await page.locator("#deepSw").count(), 0);
  }
  let body = null;
  await page.route("**/api/scan", (r) => { body = JSON.parse(r.request().postData()); r.fulfill({ json: { ok: true } }); });
  await page.locator(".pickbar .btn.primary").click();
  await waitFor(() => body, "the scan request");
  assert.deepEqual(body, { id: "disk1", deep: true });
  await page.unroute("**/api/scan");

  // A failed start shows its error view on the home screen.
  await page.route("**/api/scan", (r) => r.fulfill({ status: 400, json: { error: { code: "open", title: "The drive could not be read", text: "Access is denied.", hint: "Check that it is connected (and that a card is in the reader), then refresh the list." } } }));
  await page.locator(".pickbar .btn.primary").click();
  await page.locator(".notice", { hasText: "The drive could not be read" }).getByText("Access is denied.").waitFor();
  await page.unroute("**/api/scan");
  await shot(page, "home-scan-error");

  fake = { version: "1.0.3", drives: [], refreshing: false, drivesAt: 0, drivesError: "the drive list could not be read" };
  await page.getByText("The drives could not be listed").waitFor();
  await page.getByText("No drives found").waitFor();
});

test("a long mount point stays inside its drive card, whole in the tooltip", async () => {
  const mount = "/media/someone/Holiday photos from the summer of 2024 on the old camera card/DCIM";
  fake = { ...home, drives: [{ ...drives[1], id: "m", letter: mount, label: "", failing: false, health: null }, drives[0]] };
  await page.goto(prog.url);
  const c = page.locator(".card", { hasText: "Holiday photos" });
  await c.waitFor();
  await c.click();
  await page.locator(".pickbar .btn.primary").waitFor();
  await shot(page, "home-long-mount-point");
  // Nothing of the card's content reaches past its edges, at either size.
  for (const [w, h] of [[1240, 840], [900, 700]]) {
    await page.setViewportSize({ width: w, height: h });
    const spill = await c.evaluate((card) => {
      const box = card.getBoundingClientRect();
      return [...card.querySelectorAll("*")].filter((e) => {
        const r = e.getBoundingClientRect();
        return r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5 ||
          e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflow === "visible";
      }).map((e) => e.className || e.tagName);
    });
    assert.deepEqual(spill, [], w + " × " + h);
    // The chosen-drive bar stays a bar, with room for the name.
    const bar = await page.locator(".pickbar").evaluate((e) =>
      ({ spill: e.scrollWidth - e.clientWidth, height: e.offsetHeight, name: e.querySelector(".pbtext").offsetWidth }));
    assert.ok(bar.spill <= 0 && bar.height < h / 2 && bar.name >= 180, JSON.stringify(bar));
  }
  await page.setViewportSize({ width: 1240, height: 840 });
  assert.equal(await c.locator(".dname").getAttribute("title"), "Local disk (" + mount + ")");
  await axe(page, "home with a long mount point");
});

test("scan and recovery in progress, and the ends of a recovery", async () => {
  const drive = drives[0];
  fake = { ...home, scan: { drive, version: 3, running: true, bytes: 0,
    progress: { phase: "quick", done: 4200, total: 10000, files: 1234, kinds: { photo: 700, document: 300, video: 12 }, fs: "NTFS",
      deep: true, deepAll: false, started: "2026-01-01T10:00:00Z", elapsed: 75, quickEnd: false } } };
  await page.goto(prog.url);
  await page.locator(".big", { hasText: "42%" }).waitFor();
  await page.getByText("Reading what the NTFS file system remembers about deleted files…").waitFor();
  await page.getByText("This drive is an SSD").waitFor();
  assert.deepEqual(await page.locator(".figs .fv").allTextContents(), ["1,234", "700", "300", "12", "01:15"]);
  await shot(page, "scan");
  await axe(page, "scan screen");

  fake = { ...home, scan: fake.scan, job: { state: "running", target: "/media/usb/Recovered", duration: 3725,
    progress: { files: 10, done: 4, bytes: 4000000, bytesDone: 1000000, current: "beach.jpg" } } };
  await page.locator(".big", { hasText: "25%" }).waitFor();
  assert.deepEqual(await page.locator(".figs .fv").allTextContents(), ["4 / 10", "977 KB / 3.8 MB", "1:02:05"]);
  await shot(page, "recovering");
  await axe(page, "recovery screen");

  fake = { ...home, scan: fake.scan, job: { state: "done", target: "/media/usb/Recovered", duration: 9,
    progress: { files: 10, done: 10, bytes: 4000000, bytesDone: 4000000 },
    result: { folder: "/media/usb/Recovered/Recovered 2026-01-01", recovered: 8, damaged: 2, failed: 2, bytes: 4000000,
      problems: ["a.jpg: no space", "b.jpg: read error", "c.jpg: gone", "d.jpg: never shown"], report: "/media/usb/r.txt",
      reportXml: "/media/usb/r.xml", reportCsv: "/media/usb/r.csv", seconds: 9 } } };
  await page.getByRole("heading", { name: "8 files recovered" }).waitFor();
  await page.getByText("2 files may be damaged").waitFor();
  await page.getByText("a.jpg: no space · b.jpg: read error · c.jpg: gone").waitFor();
  assert.equal(await page.getByText("d.jpg").count(), 0);
  await page.getByRole("button", { name: "Open the report" }).waitFor();
  await page.getByRole("button", { name: "DFXML report" }).waitFor();
  await page.getByRole("button", { name: "CSV report" }).waitFor();
  await shot(page, "recover-result-mixed");
  await axe(page, "recovery result");

  // Nothing saved: a sentence for a person before the raw reasons, and no
  // empty folder to open.
  fake = { ...home, scan: fake.scan, job: { state: "done", target: "/media/usb/Recovered", duration: 2,
    progress: { files: 2, done: 2, bytes: 4000, bytesDone: 0 },
    result: { folder: "/media/usb/Recovered/Recovered 2026-01-01", recovered: 0, damaged: 0, failed: 2, bytes: 0,
      problems: ["a.jpg: open: permission denied", "b.jpg: open: permission denied"], seconds: 1 } } };
  await page.getByRole("heading", { name: "No file could be recovered" }).waitFor();
  await page.getByText("Nothing was written to the folder.", { exact: false }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Open the folder" }).count(), 0);
  await shot(page, "recover-nothing-saved");

  fake = { ...home, scan: fake.scan, job: { state: "failed", target: "/media/usb/Recovered", duration: 1, progress: {},
    error: { code: "error", title: "Something went wrong", text: "Disk full" } } };
  await page.getByRole("heading", { name: "The recovery could not finish" }).waitFor();
  await page.getByText("Disk full").waitFor();
  assert.equal(await page.getByRole("button", { name: "Open the folder" }).count(), 0);
  await shot(page, "recover-failed");
  fake = null;
});

test("the log dialog keeps the focus and closes with Escape", async () => {
  await page.goto(prog.url);
  await page.getByRole("button", { name: "Log" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("heading", { name: "Log" }).waitFor();
  assert.match(await dialog.locator(".logbox").textContent(), /Drive list/);
  await shot(page, "log");
  await axe(page, "log dialog");
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press("Tab");
    assert.ok(await page.evaluate(() => document.getElementById("modal").contains(document.activeElement)), "focus inside the dialog");
  }
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(b.errors, []);
});

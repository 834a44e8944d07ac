"use strict";
/* Copies of drives: "Make a copy first" for the picked drive, the copy's
   progress with a picture of its map, "Scan the copy", and opening a copy
   made earlier. Uses the page's helpers (app.js is loaded first). */

const cp = { path: "", err: null, starting: false, cells: "", cellsAt: 0, loading: false, forImage: "", final: false };

function wornOrFailing(d) {
  const h = d.health;
  return d.failing || (h && (h.status === "bad" || h.status === "caution"));
}

// A file name for the copy, from the drive's name.
function copyName(d) {
  const base = driveName(d).replace(/[^A-Za-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  return (base || "drive") + ".img";
}

function copyButton(d) {
  // Prominent for a drive that is failing or worn: a copy spares it.
  return '<button type="button" class="btn' + (wornOrFailing(d) ? " prominent" : "") + '" data-act="copyDialog">Make a copy first</button>';
}

function copyErrLine() {
  const v = cp.err;
  return v ? '<div class="errline"><b>' + esc(v.title || v.text) + "</b>" + (v.title && v.text ? "<div>" + esc(v.text) + "</div>" : "") + "</div>" : "";
}

function drawCopyDialog(first) {
  const d = (S.drives || []).find((x) => x.id === st.picked);
  if (!d) return;
  const html = '<h2 id="dlgTitle">Make a copy of <bdi>' + shown(driveName(d)) + "</bdi></h2>" +
    "<p>File Recovery reads the drive once, gently, into an image file on <b>another drive</b>. Then you can search the copy as often as you need without straining the drive. Areas that cannot be read stay empty in the copy.</p>" +
    '<label class="field" for="copyPath">Save the copy as</label><div class="pathrow"><input id="copyPath" type="text" spellcheck="false" value="' + esc(cp.path) + '">' +
    '<button type="button" class="btn" data-act="copyPick">Choose…</button></div>' +
    '<div class="check" role="status">' + copyErrLine() + "</div>" +
    '<p class="muted">A stopped copy goes on where it was when you choose the same file again.</p>' +
    '<div class="actions"><button type="button" class="btn" data-act="close">Cancel</button><button type="button" class="btn primary" data-act="copyStart"' +
    (cp.starting ? " disabled>" + SPIN + " Starting…" : ">Start the copy") + "</button></div>";
  if (first) { openDialog(html, "recover"); return; }
  const m = document.getElementById("modal");
  if (!m.hidden) m.querySelector(".dialog").innerHTML = html;
}

async function copyPick() {
  try {
    const a = await api("POST", "/api/target/pick", { start: cp.path });
    const d = (S.drives || []).find((x) => x.id === st.picked);
    if (a && a.path) cp.path = a.path.replace(/[\\/]+$/, "") + "/" + (d ? copyName(d) : "drive.img");
  } catch (e) {
    cp.err = e.view || { text: e.message };
  }
  drawCopyDialog(false);
}

async function copyStart(id, path) {
  cp.starting = true; cp.err = null;
  drawCopyDialog(false);
  try {
    await api("POST", "/api/image", { id, path });
    closeDialog();
    cp.cells = ""; cp.cellsAt = 0;
    await refetch();
  } catch (e) {
    cp.err = e.view || { text: e.message };
  }
  cp.starting = false;
  drawCopyDialog(false);
  render(true);
}

// The map picture is fetched at most every two seconds while the copy runs,
// and once more after it ended: a map asked for while it ran is not final.
function loadCells(c) {
  const now = Date.now();
  if (cp.loading || (cp.forImage === c.image && cp.cells && (cp.final || (c.state === "running" && now - cp.cellsAt < 2000)))) return;
  cp.loading = true;
  const final = c.state !== "running";
  api("GET", "/api/image/map?cells=400").then((a) => {
    cp.cells = a.cells || ""; cp.forImage = c.image; cp.final = final;
  }).catch((e) => report("map: " + e.message)).finally(() => {
    cp.loading = false; cp.cellsAt = Date.now(); render(true);
  });
}

const CELL = { "+": ["ok", "Copied"], "-": ["bad", "Unreadable"], "?": ["todo", "Not read yet"] };
function mapPicture() {
  const s = cp.cells;
  if (!s) return '<div class="dmap empty" aria-hidden="true"></div>';
  let rects = "";
  for (let i = 0; i < s.length;) {
    let j = i;
    while (j < s.length && s[j] === s[i]) j++;
    rects += '<rect class="' + (CELL[s[i]] || CELL["?"])[0] + '" x="' + i + '" y="0" width="' + (j - i) + '" height="1"/>';
    i = j;
  }
  const legend = Object.values(CELL).map(([c, t]) => '<span><i class="' + c + '"></i>' + esc(t) + "</span>").join("");
  return '<figure class="dmap"><svg viewBox="0 0 ' + s.length + ' 1" preserveAspectRatio="none" role="img" aria-label="Map of the drive: copied, unreadable and not yet read areas">' +
    rects + '</svg><figcaption class="legend">' + legend + "</figcaption></figure>";
}

function copyPhase(c) {
  if (c.state !== "running") return "";
  switch (c.phase) {
    case "copying": return c.pass > 1 ? "Going back into the areas skipped around read errors…" : "Copying the readable areas first…";
    case "trimming": return "Narrowing down the areas that could not be read…";
    case "scraping": return "Reading what is left of the damaged areas, sector by sector…";
    case "retrying": return "Trying the unreadable sectors once more…";
    default: return "Finishing…";
  }
}

function copyKey() {
  const c = S.copy;
  loadCells(c);
  return ["copy", c.state, c.bytesDone, c.bytesBad, c.phase, c.pass, c.duration, cp.cells].join("|");
}

function copyScreen() {
  const c = S.copy;
  const d = (S.drives || []).find((x) => x.id === c.drive);
  const name = d ? driveName(d) : c.drive;
  const pc = c.bytes > 0 ? Math.floor(c.bytesDone / c.bytes * 100) : 0;
  // While it runs: the recent read speed and the time left (none between
  // phases, when the next phase has not measured itself yet); after it: the
  // average over the whole copy.
  const running = c.state === "running";
  const speed = running ? c.speed : c.duration > 0 ? c.bytesDone / c.duration : -1;
  const figs = figures([["Copied", human(c.bytesDone) + " / " + human(c.bytes)], [running ? "Read speed" : "Average speed", speed > 0 ? human(speed) + "/s" : "—"],
    ["Unreadable", human(c.bytesBad)], ["Time left", running && c.left > 0 ? dur(c.left) : "—"], ["Elapsed", dur(c.duration)]]);
  if (c.state === "running") {
    return '<div class="col narrow prog"><h1>Copying <span class="muted">' + shown(name) + "</span></h1>" +
      '<div class="big" aria-live="polite">' + pc + '%</div><p class="phase">' + esc(copyPhase(c)) + "</p>" +
      bar({ done: c.bytesDone, total: c.bytes }) + mapPicture() + figs +
      '<p class="muted path">' + esc(c.image) + "</p>" +
      '<div class="actions"><button type="button" class="btn" data-act="copyStop">Stop</button></div></div>';
  }
  const title = c.state === "done" ? "The copy is finished" : c.state === "stopped" ? "The copy was stopped" : "The copy could not go on";
  let h = '<div class="col narrow prog"><h1>' + esc(title) + ' <span class="muted">' + esc(name) + "</span></h1>";
  if (c.error) h += errorNotice(c.error);
  if (c.state === "done" && c.bytesBad > 0) {
    h += notice("warn", human(c.bytesBad) + " could not be read", "Those areas are empty in the copy. The map beside it (" + c.map + ") shows where they are.");
  } else if (c.state === "done") {
    h += notice("ok", "Every byte of the drive was read", "You can now scan the copy as often as you need; the drive itself is no longer read.");
  } else if (c.state === "stopped") {
    h += notice("", "The copy can go on later", "Choose the same file again and it continues where it stopped.");
  }
  h += mapPicture() + figs + '<p class="muted path">' + esc(c.image) + "</p><div class=\"actions\">" +
    '<button type="button" class="btn" data-act="copyBack">Back to the drives</button>' +
    (c.state !== "done" ? '<button type="button" class="btn" data-act="copyAgain">Continue the copy</button>' : "") +
    '<button type="button" class="btn' + (c.state === "done" ? " primary" : "") + '" data-act="copyScan">Scan the copy</button></div></div>';
  return h;
}

// Lists the image as a drive and scans it; errors become the home notice.
async function scanImage(path) {
  try {
    const a = await api("POST", "/api/image/open", { path });
    await quiet(api("POST", "/api/image/dismiss"));
    closeDialog();
    await refetch();
    st.picked = a.drive.id;
    await startScan(a.drive, alwaysDeep(a.drive) || defaultDeep(a.drive));
  } catch (e) {
    return e.view || { text: e.message };
  }
  return null;
}

function openDialogHtml() {
  return '<h2 id="dlgTitle">Open a copy made earlier</h2><p>An image file of a drive, made by File Recovery or another imaging tool.</p>' +
    '<label class="field" for="openPath">Image file</label><div class="pathrow"><input id="openPath" type="text" spellcheck="false" value="' + esc(cp.path) + '"></div>' +
    '<div class="check" role="status">' + copyErrLine() + "</div>" +
    '<div class="actions"><button type="button" class="btn" data-act="close">Cancel</button><button type="button" class="btn primary" data-act="openCopy">Open and scan</button></div>';
}

Object.assign(actions, {
  copyDialog: () => { cp.err = null; drawCopyDialog(true); },
  copyPick: () => copyPick(),
  copyStart: () => copyStart(st.picked, cp.path.trim()),
  copyStop: () => quiet(api("POST", "/api/image/stop")),
  copyAgain: () => copyStart(S.copy.drive, S.copy.image),
  copyBack: async () => { await quiet(api("POST", "/api/image/dismiss")); await refetch(); render(true); },
  copyScan: async () => {
    const v = await scanImage(S.copy.image);
    if (v) { st.notice = v; render(true); }
  },
  openEarlier: () => { cp.err = null; openDialog(openDialogHtml()); },
  openCopy: async () => {
    const v = await scanImage(cp.path.trim());
    if (v) { cp.err = v; document.getElementById("modal").querySelector(".dialog").innerHTML = openDialogHtml(); }
  },
});

document.addEventListener("input", (e) => {
  if (e.target.id === "copyPath" || e.target.id === "openPath") cp.path = e.target.value;
});

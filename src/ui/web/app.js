// Velmarine File Recovery: the page. It keeps no data of its own beyond what
// the user is doing now: it polls /api/state, asks the API for lists, trees
// and previews, and redraws the main area as HTML. Every text that comes
// from a drive goes through esc() on its way into that HTML.
//
// Sections: formatting · API and error reports · page state · polling and
// drawing · home · scan · results (side panel, tree, table, preview) ·
// dialogs (log, recovery) · recovery screens · actions · keyboard and guards.
"use strict";

/* ---------- formatting ---------- */

const ESC = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
function esc(s) { return String(s == null ? "" : s).replace(/[&<>"']/g, (c) => ESC[c]); }
// Texts from a drive (names, folders, labels) show their control and
// direction characters as visible marks, so a right-to-left override cannot
// turn "abc\u202etxt.exe" into "abcexe.txt". The elements that hold them
// isolate their direction (app.css), or a <bdi> does where text surrounds them.
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
function visible(s) {
  return String(s == null ? "" : s).replace(CONTROL, (c) => "[U+" + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0") + "]");
}
function shown(s) { return esc(visible(s)); }

function steps(n, base, units) {
  if (n == null || typeof n !== "number" || isNaN(n) || n < 0) return "—";
  let i = 0;
  while (n >= base && i < units.length - 1) { n /= base; i++; }
  if (i === 0) return Math.round(n) + " " + units[0];
  return (n >= 100 ? Math.round(n) : n.toFixed(1)) + " " + units[i];
}
function human(n) { return steps(n, 1024, ["B", "KB", "MB", "GB", "TB", "PB"]); }
function decimal(n) { return steps(n, 1000, ["B", "KB", "MB", "GB", "TB", "PB"]); }

const NOMINAL = [1, 2, 4, 8, 16, 32, 60, 64, 120, 128, 240, 250, 256, 320, 400, 480, 500, 512, 640, 750,
  800, 960, 1000, 1024, 1500, 2000, 3000, 4000, 5000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000];
function nominal(bytes) {
  const gb = bytes / 1e9;
  let best = 0;
  for (const n of NOMINAL) {
    if (Math.abs(gb - n) / n < 0.08 && (!best || Math.abs(gb - n) < Math.abs(gb - best))) best = n;
  }
  if (!best) return human(bytes);
  if (best < 1000) return best + " GB";
  return (best % 1000 === 0 ? best / 1000 : (best / 1000).toFixed(1)) + " TB";
}

function two(n) { return String(n).padStart(2, "0"); }
function dur(s) {
  if (s == null || typeof s !== "number" || isNaN(s) || s < 0) return "—";
  s = Math.round(s);
  const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
  return h > 0 ? h + ":" + two(m) + ":" + two(sec) : two(m) + ":" + two(sec);
}
const NUM = new Intl.NumberFormat("en-US");
function num(n) { return NUM.format(n || 0); }
function plural(n, word) { return num(n) + " " + word + (n === 1 ? "" : "s"); }
function date(t) {
  if (!t) return "—";
  const d = new Date(t);
  if (isNaN(d.getTime()) || d.getUTCFullYear() <= 1) return "—";
  return two(d.getDate()) + "." + two(d.getMonth() + 1) + "." + d.getFullYear() + " " +
    two(d.getHours()) + ":" + two(d.getMinutes());
}
function years(hours) {
  const days = hours / 24;
  if (days < 60) return Math.round(days) + " days";
  if (days < 730) return Math.round(days / 30.4) + " months";
  return (days / 365).toFixed(1) + " years";
}

/* ---------- API and error reports ---------- */

const token = new URLSearchParams(location.search).get("t") || "";

async function api(method, path, body) {
  const init = { method, headers: { "X-Token": token, "Content-Type": "application/json" } };
  if (body !== undefined) init.body = JSON.stringify(body);
  let r;
  try {
    r = await fetch(path, init);
  } catch (e) {
    // No answer at all: the program is not there (any more).
    const err = new Error("The program does not answer.");
    err.view = { title: "The program does not answer", text: "It may have closed. Nothing on your drive was changed." };
    err.network = true;
    throw err;
  }
  let ans = null;
  try { ans = await r.json(); } catch (e) { ans = null; }
  if (!r.ok) {
    const view = (ans && ans.error) || { title: "Something went wrong", text: r.statusText };
    const err = new Error((ans && ans.error && ans.error.text) || r.statusText);
    err.view = view;
    throw err;
  }
  return ans;
}

function report(msg) {
  if (contact.state !== "ok") return;
  api("POST", "/api/log", { msg: String(msg).slice(0, 1900) }).catch(() => {});
}
window.addEventListener("error", (e) => report("error: " + e.message + " at " + e.filename + ":" + e.lineno));
window.addEventListener("unhandledrejection", (e) => {
  const r = e.reason;
  report("rejection: " + ((r && (r.stack || r.message)) || r));
});

function query(params) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== undefined) q.set(k, v);
  return q.toString();
}

/* ---------- page state ---------- */

// The selection: file id to size. Selecting all of a million files must not
// fill a Map of a million entries (that alone takes most of a second), so
// the ids of a "select all" stay in one sorted array, with the sizes known
// then (the loaded rows) and one even share for the others; ticks and
// unticks made afterwards are kept beside it.
function sortedHas(a, x) {
  let lo = 0, hi = a.length;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (a[mid] < x) lo = mid + 1; else hi = mid; }
  return lo < a.length && a[lo] === x;
}
class Selection {
  constructor(ids = new Float64Array(0), known = new Map(), each = 0) {
    this.all = ids; this.known = known; this.each = each;
    this.added = new Map(); this.removed = new Set();
    this.bytes = each * (ids.length - known.size);
    for (const v of known.values()) this.bytes += v;
  }
  get size() { return this.all.length - this.removed.size + this.added.size; }
  inAll(id) { return sortedHas(this.all, id); }
  sizeOf(id) { const v = this.known.get(id); return v !== undefined ? v : this.each; }
  has(id) { return this.added.has(id) || (!this.removed.has(id) && this.inAll(id)); }
  toggle(id, size) {
    if (this.added.has(id)) { this.bytes -= this.added.get(id); this.added.delete(id); }
    else if (this.removed.has(id)) { this.removed.delete(id); this.known.set(id, size); this.bytes += size; }
    else if (this.inAll(id)) { this.removed.add(id); this.bytes -= this.sizeOf(id); }
    else { this.added.set(id, size); this.bytes += size; }
  }
  ids() {
    const out = [];
    for (const id of this.all) if (!this.removed.has(id)) out.push(id);
    for (const id of this.added.keys()) out.push(id);
    return out;
  }
}

let S = null; // the last answer of /api/state
const st = {
  picked: null, deep: null,
  view: "all", folder: null, q: "", good: false, system: false, size: "", age: "",
  sort: "date", dir: "desc",
  files: [], total: 0, bytes: 0, loadedFor: "", loading: false,
  tree: null, counts: null, open: new Set([""]), treeOpened: false,
  cur: null, sel: new Selection(), notice: null, lastKey: "", treeFor: "",
  loadErr: null, // the last failed load: its key, error view and next retry
};
const pv = { id: null, ans: null, err: null, loading: false };
const dlg = { path: "", check: null, keep: true, checking: false, starting: false, open: false };
let loadSeq = 0, loadTimer = null, screen = "";
let qText = ""; // the search box as typed, applied to st.q 250 ms later

function resetResults() {
  Object.assign(st, { view: "all", folder: null, q: "", size: "", age: "",
    files: [], total: 0, bytes: 0, loadedFor: "", loading: false, tree: null, counts: null,
    open: new Set([""]), treeOpened: false, cur: null, sel: new Selection(), notice: null, treeFor: "" });
  loadSeq++; qText = "";
  failedLoad(null);
  clearTimeout(loadTimer); loadTimer = null;
  Object.assign(pv, { id: null, ans: null, err: null, loading: false });
}

function filterQuery(withFolder) {
  const f = { view: st.view, q: st.q, good: st.good ? "1" : "0", system: st.system ? "1" : "0", size: st.size, age: st.age };
  if (withFolder && st.folder !== null) f.folder = st.folder;
  return f;
}
function listKey() {
  return query(filterQuery(true)) + "|" + st.sort + "|" + st.dir + "|" + (S && S.scan ? S.scan.version : "");
}

/* ---------- polling and drawing ---------- */

// Contact with the program: polls that keep failing for a few seconds put
// up one banner and make the page inert; a program that refuses connections
// for longer has closed (a new start has a new address and token).
const contact = { since: 0, state: "ok" };
function contactLost(e) {
  const now = Date.now();
  if (!contact.since) contact.since = now;
  const gone = now - contact.since;
  const next = e.network && gone >= 8000 ? "closed" : gone >= 2500 ? "lost" : contact.state;
  if (next !== contact.state) { contact.state = next; drawContact(); }
}
function contactBack() {
  contact.since = 0;
  if (contact.state !== "ok") { contact.state = "ok"; drawContact(); }
}
function drawContact() {
  const off = contact.state !== "ok";
  let b = document.getElementById("contact");
  if (!off) { if (b) b.remove(); }
  else {
    if (!b) {
      b = document.createElement("div");
      b.id = "contact"; b.className = "contact"; b.setAttribute("role", "alert");
      document.querySelector(".top").after(b);
    }
    b.innerHTML = contact.state === "closed"
      ? "<b>The program has closed.</b> Start it again to go on; nothing on your drive was changed."
      : "<b>Lost contact with the program…</b> Waiting for it to answer again.";
  }
  document.body.classList.toggle("offline", off);
  for (const id of ["view", "modal", "barRight"]) document.getElementById(id).inert = off;
}

async function poll() {
  try {
    const next = await api("GET", "/api/state");
    contactBack();
    if (S && S.scan && !next.scan) resetResults();
    S = next;
    render(false);
  } catch (e) {
    contactLost(e);
    if (!e.network) report("poll: " + e.message);
  }
  const busy = S && ((S.scan && S.scan.running) || (S.job && S.job.state === "running") || S.refreshing ||
    (S.copy && S.copy.state === "running"));
  setTimeout(poll, contact.state === "closed" ? 5000 : busy ? 700 : 1500);
}

async function refetch() {
  try { S = await api("GET", "/api/state"); } catch (e) { report("poll: " + e.message); }
}

const ICON = {
  tick: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  cross: '<path d="M6 6l12 12M18 6L6 18"/>',
  warn: '<path d="M12 3.5L2.5 20h19z"/><path d="M12 10v4.5M12 17.2v.3"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.6v.3"/>',
  drive: '<rect x="3" y="7" width="18" height="10" rx="2"/><path d="M7 14h.01M11 14h6"/>',
  usb: '<rect x="7" y="9" width="10" height="12" rx="2"/><path d="M9 9V3h6v6M10.5 5.5h.01M13.5 5.5h.01"/>',
  card: '<path d="M7 3h8l4 4v14H7z"/><path d="M10 3v4M13 3v4M16 4.5V7"/>',
  search: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21"/>',
  folder: '<path d="M3 6.5h6l2 2h10V19H3z"/>',
  tri: '<path d="M9 6l6 6-6 6"/>',
  eye: '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
};
function icon(name, cls) {
  return '<svg class="ic ' + (cls || "") + '" viewBox="0 0 24 24" aria-hidden="true">' + ICON[name] + "</svg>";
}
const SPIN = '<span class="spin" aria-hidden="true"></span>';

function notice(style, title, text, extra) {
  return '<div class="notice ' + style + '" role="' + (style === "bad" ? "alert" : "status") + '"><b>' + esc(title) + "</b>" +
    (text ? "<div>" + esc(text) + "</div>" : "") + (extra || "") + "</div>";
}
function errorNotice(v) {
  return notice("bad", v.title || "Something went wrong", v.text, v.hint ? '<div class="hint">' + esc(v.hint) + "</div>" : "");
}

function render(force) {
  if (!S) return;
  // The top bar changes rarely: redrawn only then, so its focus stays.
  const bar = '<button type="button" class="link" data-act="log">Log</button><span class="ver">Version ' + esc(S.version) + "</span>";
  const crumbs = S.scan ? '<span aria-hidden="true">›</span> <bdi>' + shown(driveName(S.scan.drive)) + "</bdi>" : "";
  if (st.bar !== bar) { st.bar = bar; document.getElementById("barRight").innerHTML = bar; }
  if (st.crumbs !== crumbs) { st.crumbs = crumbs; document.getElementById("crumbs").innerHTML = crumbs; }
  let name, key, draw;
  const job = S.job, scan = S.scan;
  if (job && job.state === "running") {
    const p = job.progress || {};
    name = "job"; key = ["job", p.done, p.bytesDone, job.duration].join("|"); draw = jobScreen;
  } else if (job) {
    const r = job.result || {};
    name = "result"; key = ["result", job.state, r.recovered, r.failed, r.damaged, r.folder].join("|"); draw = jobResult;
  } else if (S.copy && !scan) {
    name = "copy"; key = copyKey(); draw = copyScreen;
  } else if (!scan) {
    name = "home"; key = ["home", S.drivesAt, S.refreshing, st.picked, st.deep, S.drivesError, st.notice ? st.notice.text : ""].join("|");
    draw = homeScreen;
  } else if (scan.running && !scan.progress.quickEnd) {
    const p = scan.progress;
    name = "scan"; key = ["scan", p.phase, p.done, p.files, p.elapsed].join("|"); draw = scanScreen;
  } else {
    scheduleLoad();
    const p = scan.progress;
    name = "results";
    key = ["results", p.phase, p.files, p.total > 0 ? Math.floor(p.done / p.total * 200) : 0, st.loadedFor,
      st.sel.size, scan.running, st.loading].join("|");
    draw = resultsScreen;
  }
  if (!force && key === st.lastKey) return;
  st.lastKey = key;
  const view = document.getElementById("view");
  const keep = saveView(name);
  view.innerHTML = draw();
  restoreView(keep);
  screen = name;
}

// What a redraw of the results screen must not lose: the focus and caret of
// the search box, the focused row, and the scroll positions of the panels.
// A control's stable key across redraws: its id, its data-focus, or its
// action with what the action is about.
function focusKey(el) {
  if (!el || el === document.body || !el.dataset) return "";
  if (el.id) return "#" + el.id;
  if (el.dataset.focus) return "f:" + el.dataset.focus;
  const d = el.dataset;
  return d.act ? ["a", d.act, d.view, d.sort, d.path, d.id].map((x) => x || "").join(":") : "";
}
function findByKey(key, root) {
  if (!key) return null;
  root = root || document;
  if (key[0] === "#") return document.getElementById(key.slice(1));
  if (key.startsWith("f:")) return root.querySelector('[data-focus="' + CSS.escape(key.slice(2)) + '"]');
  for (const el of root.querySelectorAll("[data-act]")) if (focusKey(el) === key) return el;
  return null;
}
function saveView(next) {
  const keep = { next };
  const a = document.activeElement;
  keep.focus = focusKey(a);
  keep.inView = !!(a && document.getElementById("view").contains(a) && a.id !== "view");
  if (a && a.id === "q") { keep.caret = [a.selectionStart, a.selectionEnd]; }
  if (screen === "results" && next === "results") {
    keep.scroll = {};
    for (const id of ["listBox", "side", "pvBox"]) {
      const el = document.getElementById(id);
      if (el) keep.scroll[id] = el.scrollTop;
    }
  }
  return keep;
}
function restoreView(keep) {
  if (keep.scroll) {
    for (const [id, top] of Object.entries(keep.scroll)) {
      const el = document.getElementById(id);
      if (el) el.scrollTop = top;
    }
  }
  let el = findByKey(keep.focus);
  // A control that went away (a "Clear" with nothing left to clear, the
  // last "Show more") hands the focus to the list's current row.
  // After the last "Show more" the first of the new rows takes it.
  if (!el && keep.focus === "a:more::::" && st.files[st.moreFrom]) el = document.querySelector('tr[data-id="' + st.files[st.moreFrom].id + '"]');
  if (!el && keep.inView && keep.next === "results") el = document.querySelector("#listBox tr[tabindex='0']") || document.getElementById("q");
  if (el && el !== document.activeElement) {
    el.focus({ preventScroll: true });
    if (keep.caret && el.setSelectionRange) el.setSelectionRange(keep.caret[0], keep.caret[1]);
  }
}

/* ---------- home ---------- */

// Texts about the system: Windows' words there, plain words elsewhere.
function onLinux() { return !!S && S.platform === "linux"; }
function sys(windows, other) { return onLinux() ? other : windows; }

function driveName(d) {
  if (!d) return "";
  if (d.kind === "disk") return d.model || (d.disk >= 0 ? "Disk " + d.disk : d.label || "Disk");
  let n = d.label || (d.bus === "SD" ? "SD card" : d.removable ? "USB drive" : "Local disk");
  if (d.letter) n += " (" + d.letter + ")";
  return n;
}
function isRaw(d) { return d.kind === "volume" && d.fs === "RAW"; }
function alwaysDeep(d) { return d.kind === "disk" || isRaw(d); }
function defaultDeep(d) {
  return alwaysDeep(d) || !!d.removable || d.bus === "SD" || d.bus === "USB";
}
function driveIcon(d) {
  if (d.bus === "SD" || d.bus === "MMC") return icon("card");
  if (d.bus === "USB" || d.removable) return icon("usb");
  // A drive letter fits the icon; a mount point (a path) is in the name.
  if (d.kind === "disk" || !/^[A-Za-z]:?$/.test(d.letter || "")) return icon("drive");
  return '<span class="letter">' + esc(d.letter.replace(/:$/, "")) + "</span>";
}
function chip(style, label, tip) {
  return '<span class="chip ' + style + '"' + (tip ? ' title="' + esc(tip) + '"' : "") + ">" + esc(label) + "</span>";
}
function statusWord(s) { return s === "bad" ? "Failing" : s === "caution" ? "Signs of wear" : "Healthy"; }
function healthFacts(h, withStatus) {
  const f = [];
  if (withStatus) f.push(statusWord(h.status));
  if (h.life >= 0) f.push(h.life + "% of its life left");
  if (h.temp >= 0) f.push(h.temp + " °C");
  if (h.hours >= 0) f.push("powered on " + num(h.hours) + " hours" + (h.hours >= 48 ? " (" + years(h.hours) + ")" : ""));
  if (h.written >= 0) f.push(decimal(h.written) + " written");
  return f;
}
function healthChip(d) {
  const h = d.health;
  if (!h) return d.failing ? chip("bad", "Failing", "The drive's own health check (S.M.A.R.T.) says it is failing") : "";
  const label = h.status === "bad" ? "Failing" : h.life >= 0 ? "Health " + h.life + "%" : h.status === "caution" ? "Caution" : "Healthy";
  const style = h.status === "bad" ? "bad" : h.status === "caution" ? "warn" : "ok";
  return chip(style, label, healthFacts(h, true).join(" · "));
}
function chips(d) {
  let c = "";
  if (d.fs) c += chip(d.fs === "RAW" ? "warn" : "", d.fs);
  if (d.media) c += chip("", d.media);
  if (d.bus === "SD" || d.bus === "MMC") c += chip("", "Memory card");
  else if (d.bus === "USB") c += chip("", "USB");
  if (d.system) c += chip("blue", sys("Windows", "System"));
  if (d.trim) c += chip("warn", "TRIM", sys("Windows", "The system") + " erases deleted files on SSDs soon after deleting (TRIM)");
  return c + healthChip(d);
}
function healthLine(d) {
  const h = d.health;
  if (!h) {
    if (d.kind === "volume" && !d.removable && d.bus !== "SD" && d.bus !== "USB") return sys("This drive does not report its health to Windows.", "This drive does not report its health.");
    return "";
  }
  const f = healthFacts(h, false);
  return "Drive health: " + statusWord(h.status) + (f.length ? " – " + f.join(" · ") : "");
}
function problems(h) {
  const list = ((h && h.problems) || []).filter((p) => !p.startsWith("Its own health check"));
  return list.length ? "<ul>" + list.map((p) => "<li>" + esc(p) + "</li>").join("") + "</ul>" : "";
}
function driveNotices(d) {
  let out = "";
  const h = d.health;
  if (d.failing || (h && h.status === "bad")) {
    out += notice("bad", "This drive reports that it is failing", "Its own health check (S.M.A.R.T.) warns of a coming failure. Scan it once, recover the most important files first, and avoid long deep scans: every hour of reading strains it more.", problems(h));
  } else if (h && h.status === "caution") {
    out += notice("warn", "This drive shows signs of wear", "It still works, but recover the files to another drive, the most important ones first, and keep a copy of what matters elsewhere.", problems(h));
  }
  if (d.system && (d.media === "SSD" || d.trim)) {
    out += notice("warn", "This is the SSD " + sys("Windows", "the system") + " runs from", "On it, deleted files usually disappear within minutes: the SSD erases their data (TRIM) and " + sys("Windows", "the system") + " reuses their place. The scan shows honestly what is left. Until you have finished, do not install or download anything to this drive.");
  }
  return out;
}
function driveCard(d) {
  const picked = st.picked === d.id;
  let line = nominal(d.size);
  if (d.kind === "volume") {
    if (d.used >= 0) line += " · " + human(d.size - d.used) + " free";
    if (d.model) line += " · " + d.model;
  } else {
    line += " · " + (d.volumes || "no drive letter");
  }
  const bar = d.kind === "volume" && d.used >= 0 && d.size > 0
    ? '<span class="usage" aria-hidden="true"><i style="width:' + Math.min(100, d.used / d.size * 100).toFixed(1) + '%"></i></span>' : "";
  return '<button type="button" class="card' + (picked ? " picked" : "") + '" data-act="pick" data-id="' + esc(d.id) +
    '" data-focus="drive:' + esc(d.id) + '" aria-pressed="' + picked + '">' +
    '<span class="dicon">' + driveIcon(d) + '</span><span class="dbody"><span class="dname" title="' + esc(visible(driveName(d))) + '">' + shown(driveName(d)) +
    '</span><span class="dline">' + esc(line) + '</span><span class="chips">' + chips(d) + "</span>" + bar + "</span></button>";
}
function pickedBar(d) {
  const raw = alwaysDeep(d);
  const deep = st.deep === null ? defaultDeep(d) : st.deep;
  const line = raw ? "Searched by content (deep scan): the files' names and folders are not known on such a drive."
    : d.note || "Quick scan: deleted files with their names and folders, in seconds.";
  const hl = healthLine(d);
  const scan = "Scan " + (d.letter || "");
  return '<div class="pickbar" role="region" aria-label="Chosen drive"><div class="pbtext"><b>' + shown(driveName(d)) + "</b><div>" + esc(line) + "</div>" +
    (hl ? '<div class="muted">' + esc(hl) + "</div>" : "") + "</div>" +
    (raw ? "" : switchHtml("deepSw", "deep", deep, "Deep scan too", "(finds more photos, videos and documents by content; takes longer)")) +
    copyButton(d) + '<button type="button" class="btn primary scanbtn" data-act="scan" title="' + esc(scan) + '"><span class="elide">' + esc(scan) + "</span></button></div>";
}
function switchHtml(id, act, on, label, extra) {
  return '<label class="switch"><input type="checkbox" role="switch" id="' + id + '" data-act="' + act + '"' + (on ? " checked" : "") +
    '><span class="track" aria-hidden="true"></span><span>' + esc(label) + (extra ? ' <span class="muted">' + esc(extra) + "</span>" : "") + "</span></label>";
}
function homeScreen() {
  const drives = S.drives || [];
  let h = '<div class="col home"><div class="headrow"><div><h1>Where were the lost files?</h1>' +
    '<p class="lead">Choose the drive they were on. Scanning only reads the drive – nothing on it is changed.</p></div>' +
    '<div class="headbtns"><button type="button" class="btn" data-act="openEarlier">Open a copy…</button>' +
    '<button type="button" class="btn" data-act="refresh"' + (S.refreshing ? " disabled>" + SPIN + " Reading drives…" : ">Refresh") + "</button></div></div>";
  if (st.notice) h += errorNotice(st.notice);
  if (S.drivesError) h += notice("bad", "The drives could not be listed", S.drivesError);
  if (!drives.length) {
    h += S.refreshing ? '<div class="empty">' + SPIN + " Reading the drives…</div>"
      : '<div class="empty"><b>No drives found</b><div>Connect the drive or card, then press Refresh.</div></div>';
  }
  const vols = drives.filter((d) => d.kind === "volume"), disks = drives.filter((d) => d.kind === "disk");
  if (vols.length) h += '<h2 class="sect">Drives</h2><div class="cards">' + vols.map(driveCard).join("") + "</div>";
  if (disks.length) {
    h += '<h2 class="sect">Whole disks <span class="remark">– ' + esc(sys("for a formatted drive, a card Windows asks to format, or a lost partition", "for a formatted drive, a card that cannot be read, or a lost partition")) + '</span></h2>' +
      '<div class="cards">' + disks.map(driveCard).join("") + "</div>";
  }
  const d = drives.find((x) => x.id === st.picked);
  if (d) h += '<div class="dnotes" id="driveNotes">' + driveNotices(d) + "</div>";
  h += "</div>";
  if (d) h += pickedBar(d);
  return h;
}

async function startScan(d, deep) {
  st.notice = null;
  resetResults();
  try {
    await api("POST", "/api/scan", { id: d.id, deep: !!deep });
    await refetch();
  } catch (e) {
    st.notice = e.view || { title: "Something went wrong", text: e.message };
    // A failed start may already have closed the old scan; take the new
    // state here so the next poll does not clear the notice with the results.
    await refetch();
  }
  render(true);
}

/* ---------- scan ---------- */

function phaseText(p) {
  switch (p.phase) {
    case "quick": return p.fs ? "Reading what the " + p.fs + " file system remembers about deleted files…" : "Starting…";
    case "trim": return "Checking which files the SSD has already erased…";
    case "partitions": return "Looking for partitions, also those that were deleted or lost…";
    case "restore": return "Looking in Windows restore points for files that are no longer on the drive…";
    case "deep": return "Deep scan: searching for photos, videos and documents by their content…";
    default: return "";
  }
}
function bar(p) {
  if (!(p.total > 0)) return '<div class="bar endless" role="progressbar" aria-label="Progress"><i></i></div>';
  const pc = Math.min(100, p.done / p.total * 100);
  return '<div class="bar" role="progressbar" aria-label="Progress" aria-valuemin="0" aria-valuemax="100" aria-valuenow="' + Math.floor(pc) +
    '"><i style="width:' + pc.toFixed(2) + '%"></i></div>';
}
function figures(list) {
  return '<div class="figs">' + list.map(([k, v]) => '<div><span class="fk">' + esc(k) + '</span><span class="fv">' + esc(v) + "</span></div>").join("") + "</div>";
}
function scanScreen() {
  const sc = S.scan, p = sc.progress, k = p.kinds || {};
  const pc = p.total > 0 ? Math.floor(p.done / p.total * 100) + "%" : "…";
  return '<div class="col narrow prog"><h1>Scanning <span class="muted">' + shown(driveName(sc.drive)) + "</span></h1>" +
    '<div class="big" aria-live="polite">' + pc + '</div><p class="phase">' + esc(phaseText(p)) + "</p>" + bar(p) +
    figures([["Found", num(p.files)], ["Photos", num(k.photo)], ["Documents", num(k.document)], ["Videos", num(k.video)], ["Elapsed", dur(p.elapsed)]]) +
    (sc.drive.trim ? notice("warn", "This drive is an SSD", sys("Windows", "The system") + " tells SSDs to erase deleted files (TRIM), usually within minutes. Files the SSD has already erased are shown as Lost: no program can bring them back.") : "") +
    '<div class="actions"><button type="button" class="btn" data-act="stopScan">Stop</button></div></div>';
}

/* ---------- results: loading ---------- */

// A failed load is never started again by a redraw: it waits for its retry
// timer (2 s, doubling up to 30 s) or for "Try again".
function scheduleLoad() {
  const key = listKey();
  if (st.loadedFor === key || st.loading || (st.loadErr && st.loadErr.key === key)) return;
  const now = !st.loadedFor || !S.scan.running;
  // A scan that has just ended does not wait for a reload already planned.
  if (now) { loadFiles(false); return; }
  if (loadTimer) return;
  loadTimer = setTimeout(() => { loadTimer = null; if (S && S.scan && st.loadedFor !== listKey()) loadFiles(false); }, 2500);
}

async function loadFiles(more) {
  const key = listKey(), seq = ++loadSeq;
  clearTimeout(loadTimer); loadTimer = null;
  st.loading = true;
  const fq = Object.assign(filterQuery(true), { sort: st.sort, dir: st.dir, offset: more ? st.files.length : 0, limit: 200 });
  // A new sort or folder leaves the tree as it is: over a million files it
  // is the slowest answer, so it is asked again only when it can differ.
  const treeQ = query(filterQuery(false)), treeKey = treeQ + "|" + (S && S.scan ? S.scan.version : "");
  const wantTree = !more && (st.treeFor !== treeKey || !st.tree);
  try {
    const [files, tree] = await Promise.all([
      api("GET", "/api/files?" + query(fq)),
      wantTree ? api("GET", "/api/tree?" + treeQ) : null,
    ]);
    if (seq !== loadSeq) return;
    st.files = more ? st.files.concat(files.files) : files.files;
    st.total = files.total; st.bytes = files.bytes;
    if (tree) {
      st.tree = tree.tree; st.counts = tree; st.treeFor = treeKey;
      if (!st.treeOpened) { st.treeOpened = true; openSmallTree(tree.tree); }
    }
    st.loadedFor = key;
    failedLoad(null);
  } catch (e) {
    if (seq !== loadSeq) return;
    report("files: " + e.message);
    failedLoad(key, e, more);
  } finally {
    if (seq === loadSeq) st.loading = false;
  }
  if (seq === loadSeq) render(true);
}

let retryTimer = null;
function failedLoad(key, e, more) {
  clearTimeout(retryTimer); retryTimer = null;
  if (key === null) { st.loadErr = null; return; }
  const delay = st.loadErr && st.loadErr.key === key ? Math.min(st.loadErr.delay * 2, 30000) : 2000;
  st.loadErr = { key, more, delay, view: e.view || { title: "The list could not be loaded", text: e.message } };
  retryTimer = setTimeout(retryLoad, delay);
}
function retryLoad() {
  clearTimeout(retryTimer); retryTimer = null;
  const f = st.loadErr;
  if (!f || !S || !S.scan || f.key !== listKey()) return;
  loadFiles(f.more && st.loadedFor === f.key);
}

function openSmallTree(root) {
  let n = 0;
  const walk = (node, depth) => { n++; for (const c of node.children || []) walk(c, depth + 1); };
  walk(root, 0);
  if (n - 1 >= 150) return;
  const open = (node, depth) => {
    if (depth >= 1 && depth <= 3) st.open.add(node.path);
    if (depth < 3) for (const c of node.children || []) open(c, depth + 1);
  };
  open(root, 0);
}

/* ---------- results: screen ---------- */

const KINDS = [["photo", "Photos", "#d0496b"], ["document", "Documents", "#1f5fd1"], ["video", "Videos", "#6a59b8"],
  ["audio", "Audio", "#1b8796"], ["archive", "Archives", "#a8640a"], ["program", "Programs", "#2f6f4f"], ["other", "Other", "#7d8aa1"]];
const KIND_COLOUR = Object.fromEntries(KINDS.map(([k, , c]) => [k, c]));
// The file badges carry small white letters: three kind colours are a shade
// darker there so the letters stay readable.
const BADGE = Object.assign({}, KIND_COLOUR, { photo: "#c84667", audio: "#197f8d", other: "#697487" });
const SOURCES = [["deleted", "Deleted files"], ["recycle", "Recycle Bin"], ["restore", "Restore points"], ["partition", "Lost partitions"], ["deep", "Deep scan"]];
const SOURCE_TEXT = { deleted: "Deleted", recycle: "In the Recycle Bin", "recycle-empty": "Emptied from the Recycle Bin",
  deep: "Found by the deep scan", partition: "In a lost partition", restore: "In a Windows restore point" };
const CHANCE = { good: ["ok", "Good"], partial: ["warn", "Partly overwritten"], lost: ["bad", "Lost"], unknown: ["", "Check the preview"] };

function chanceChip(f) {
  if (f.status === "erased") return chip("bad", "Erased", "The preview found only zeros: the data is gone");
  if (f.status === "damaged") return chip("bad", "Damaged", "The preview found the file damaged");
  const [style, label] = CHANCE[f.chance] || CHANCE.unknown;
  return chip(style, label);
}

function resultsHead() {
  const sc = S.scan, p = sc.progress, c = st.counts;
  let sum = plural(p.files, "file") + " found";
  if (sc.bytes) sum += " · " + human(sc.bytes);
  if (p.phase === "stopped") sum += " · scan stopped";
  let h = '<div class="rhead"><div class="rtitle"><h1>' + shown(driveName(sc.drive)) + '</h1><span class="muted">' + esc(sum) +
    (c && c.hidden ? ' · <button type="button" class="link" data-act="showSystem">' + esc(plural(c.hidden, "system file") + " hidden") + "</button>" : "") +
    '</span></div><button type="button" class="btn" data-act="another">Scan another drive</button></div>';
  let line = "";
  if (sc.running && p.phase === "deep") {
    const pc = p.total > 0 ? Math.floor(p.done / p.total * 100) : 0;
    const left = p.done > 0 && p.elapsed > 0 && p.total > 0 && p.done / p.total > 0.01 ? (p.total - p.done) * p.elapsed / p.done : -1;
    line = SPIN + "<span>Deep scan " + pc + '%</span><span class="thin">' + bar(p) + "</span>" +
      (left >= 0 ? "<span>about " + dur(left) + " left</span>" : "") + '<button type="button" class="link" data-act="skipDeep">Stop the deep scan</button>';
  } else if (sc.running) {
    line = SPIN + "<span>" + esc(phaseText(p)) + "</span>";
  } else if (sc.drive.kind === "volume" && !p.deep && p.phase !== "failed") {
    // One sentence with its link, so the link stays beside it when it wraps.
    line = "<span>Not what you looked for? A deep scan searches the free space for photos, videos and documents by their content. " +
      '<button type="button" class="link" data-act="deepScan">Run a deep scan</button></span>';
  }
  if (line) h += '<div class="deepline">' + line + "</div>";
  if (st.notice) h += errorNotice(st.notice);
  if (p.phase === "failed") h += notice("bad", "The scan stopped", p.error);
  if (p.notice) h += notice("info", p.notice);
  const d = sc.drive;
  if (d.failing || (d.health && d.health.status === "bad")) h += notice("bad", "This drive is failing", "Recover the most important files first, before the drive gets worse.");
  if (d.trim) h += notice("warn", "SSD: some files are already erased", sys("Windows", "The system") + " tells SSDs to erase deleted files (TRIM). Files marked Lost cannot be brought back by any program.");
  return h;
}

function sideEntry(view, label, count, colour) {
  const on = st.view === view && st.folder === null;
  return '<li><button type="button" class="entry' + (on ? " on" : "") + '" data-act="view" data-view="' + view + '"' + (on ? ' aria-current="true"' : "") + ">" +
    (colour ? '<i class="dot" style="background:' + colour + '"></i>' : "") + "<span>" + esc(label) + '</span><span class="n">' + num(count) + "</span></button></li>";
}
function sidePanel() {
  const c = st.counts || { kinds: {}, sources: {}, all: 0 };
  const kinds = c.kinds || {}, sources = c.sources || {};
  let h = '<aside class="side" id="side" aria-label="Views and folders"><h2 class="sect">Show</h2><ul class="entries">' + sideEntry("all", "All found files", c.all);
  for (const [k, label, colour] of KINDS) if (kinds[k] > 0 || st.view === k) h += sideEntry(k, label, kinds[k], colour);
  h += '</ul><h2 class="sect">Where they come from</h2><ul class="entries">';
  for (const [s, label] of SOURCES) if (sources[s] > 0 || st.view === s) h += sideEntry(s, label, sources[s]);
  h += '</ul><h2 class="sect">Folders</h2>' + treeHtml() + "</aside>";
  return h;
}
function treeHtml() {
  if (!st.tree) return '<div class="muted pad">…</div>';
  const kids = st.tree.children || [];
  if (!kids.length) return '<div class="muted pad">No folders</div>';
  const rows = [];
  const walk = (node, depth) => {
    const has = node.children && node.children.length, open = st.open.has(node.path);
    const on = st.folder === node.path;
    // Deep levels stop indenting after the sixth, so their names keep room;
    // the tooltip holds the whole path.
    rows.push('<li class="node' + (on ? " on" : "") + '" style="padding-left:' + (Math.min(depth - 1, 5) * 14 + 4) + 'px">' +
      (has ? '<button type="button" class="twist' + (open ? " open" : "") + '" data-act="twist" data-path="' + esc(node.path) + '" aria-expanded="' + open +
        '" aria-label="' + esc(visible((open ? "Close " : "Open ") + (node.name || "(root)"))) + '">' + icon("tri") + "</button>"
        : '<span class="twist"></span>') +
      '<button type="button" class="fold" data-act="folder" data-path="' + esc(node.path) + '" data-focus="folder:' + esc(node.path) + '" title="' + esc(visible(node.path)) + '"' + (on ? ' aria-current="true"' : "") + ">" + icon("folder") +
      '<span class="fname">' + shown(node.name || "(root)") + '</span><span class="n">' + num(node.total) + "</span></button></li>");
    if (has && open) for (const c of node.children) walk(c, depth + 1);
  };
  for (const c of kids) walk(c, 1);
  return '<ul class="tree" aria-label="Folders">' + rows.join("") + "</ul>";
}

const AGES = [["", "Any date"], ["1d", "Last 24 hours"], ["7d", "Last 7 days"], ["30d", "Last 30 days"], ["1y", "Last year"], ["old", "Older than a year"]];
const SIZES = [["", "Any size"], ["s", "Under 1 MB"], ["m", "1 – 100 MB"], ["l", "Over 100 MB"]];
// The filters of the tool row that are on, named as the row names them.
function activeFilters() {
  const label = (list, v) => (list.find(([k]) => k === v) || [v, v])[1];
  const out = [];
  if (st.size) out.push("size filter “" + label(SIZES, st.size) + "”");
  if (st.age) out.push("date filter “" + label(AGES, st.age) + "”");
  if (st.good) out.push("filter “Good chance only”");
  return out;
}
function option(value, label, cur) {
  return '<option value="' + value + '"' + (cur === value ? " selected" : "") + ">" + esc(label) + "</option>";
}
function toolRow() {
  return '<div class="tools"><button type="button" class="btn sidebtn" data-act="sideToggle" aria-expanded="' + !!st.sideOpen + '">' + icon("folder") + "Views and folders</button>" +
    '<label class="search">' + icon("search") +
    '<input id="q" type="search" placeholder="Search by name" aria-label="Search by name" value="' + esc(qText) + '"></label>' +
    '<select id="age" aria-label="Date" data-act="age">' + AGES.map(([v, l]) => option(v, l, st.age)).join("") + "</select>" +
    '<select id="size" aria-label="Size" data-act="size">' + SIZES.map(([v, l]) => option(v, l, st.size)).join("") + "</select>" +
    switchHtml("goodSw", "good", st.good, "Good chance only") + switchHtml("sysSw", "system", st.system, "System files") +
    '<span class="count">' + esc(plural(st.total, "file") + " · " + human(st.bytes)) + "</span></div>";
}

function allTicked() {
  if (!(st.total > 0) || st.sel.size < st.total) return false;
  for (const f of st.files) if (!st.sel.has(f.id)) return false;
  return true;
}
function sortHead(key, label, cls) {
  const cur = st.sort === key;
  const arrow = cur ? (st.dir === "asc" ? " ▲" : " ▼") : "";
  return '<th class="' + cls + '" aria-sort="' + (cur ? (st.dir === "asc" ? "ascending" : "descending") : "none") + '" scope="col">' +
    '<button type="button" class="sorter" data-act="sort" data-sort="' + key + '">' + esc(label) + arrow + "</button></th>";
}
function row(f, tab) {
  const ext = (f.ext || "").slice(0, 4);
  const sel = st.sel.has(f.id), cur = st.cur === f.id;
  return '<tr data-id="' + f.id + '" class="' + (sel ? "sel " : "") + (cur ? "cur" : "") + '" tabindex="' + (f.id === tab ? 0 : -1) + '" data-focus="row:' + f.id + '">' +
    '<td class="c-check"><input type="checkbox" data-act="tick" aria-label="Select ' + esc(visible(f.name)) + '"' + (sel ? " checked" : "") + ' tabindex="-1"></td>' +
    '<td class="c-name"><span class="badge" style="background:' + (BADGE[f.kind] || BADGE.other) + '">' + esc(ext ? ext.toUpperCase() : "?") + "</span>" +
    '<span class="nm"><span class="fn" title="' + esc(visible(f.name)) + '">' + shown(f.name) + '</span><span class="fd">' + shown(f.dir || "\\") + "</span>" +
    '<span class="nchance">' + chanceChip(f) + "</span></span></td>" +
    '<td class="c-size">' + human(f.size) + '</td><td class="c-date">' + date(f.modified) + '</td><td class="c-chance">' + chanceChip(f) + "</td></tr>";
}
function fileTable() {
  const ticked = allTicked();
  let h = '<div class="listbox" id="listBox"><table class="files" aria-label="Found files" aria-rowcount="' + (st.total + 1) + '">' +
    '<thead><tr><th class="c-check" scope="col"><input type="checkbox" id="all" data-act="all" title="' + esc("Select all " + num(st.total) + " files") +
    '" aria-label="' + esc("Select all " + num(st.total) + " files") + '"' + (ticked ? " checked" : "") + "></th>" +
    sortHead("name", "Name", "c-name") + sortHead("size", "Size", "c-size") + sortHead("date", "Modified", "c-date") + sortHead("chance", "Chance", "c-chance") +
    "</tr></thead><tbody>";
  const failed = st.loadErr && st.loadErr.key === listKey() && !st.loading ? st.loadErr : null;
  if (failed && (!failed.more || st.loadedFor !== failed.key)) {
    h += '</tbody></table><div class="empty failed" role="alert"><b>' + esc(failed.view.title || "The list could not be loaded") + "</b>" +
      (failed.view.text ? "<div>" + esc(failed.view.text) + "</div>" : "") +
      '<button type="button" class="link" data-act="retryLoad">Try again</button></div>';
  } else if (!st.loadedFor) {
    h += '</tbody></table><div class="empty">' + SPIN + " Loading…</div>";
  } else if (!st.files.length) {
    let title = "No files here", text, clear = false;
    const filters = activeFilters();
    if (S.scan.running) { title = "Nothing here yet"; text = "The scan is still running."; }
    else if (st.q) text = "No file name matches the search.";
    else if (filters.length) {
      text = "The " + filters.join(" and the ") + (filters.length > 1 ? " hide" : " hides") + " the files here.";
      clear = true;
    } else if (!st.system) text = "Try showing system files (above the list).";
    h += '</tbody></table><div class="empty"><b>' + esc(title) + "</b>" + (text ? "<div>" + esc(text) + "</div>" : "") +
      (clear ? '<button type="button" class="link" data-act="clearFilters">Clear filters</button>' : "") + "</div>";
  } else {
    // The current row is the one Tab reaches; without one, the first row.
    const tab = st.files.some((f) => f.id === st.cur) ? st.cur : st.files[0].id;
    h += st.files.map((f) => row(f, tab)).join("") + "</tbody></table>";
    if (failed) {
      h += '<div class="more failed" role="alert">' + esc(failed.view.title || "The list could not be loaded") +
        ' <button type="button" class="link" data-act="retryLoad">Try again</button></div>';
    } else if (st.files.length < st.total) {
      h += '<div class="more"><button type="button" class="btn" data-act="more"' + (st.loading ? " disabled" : "") + ">Show more (" + num(st.total - st.files.length) + " left)</button></div>";
    }
  }
  return h + "</div>";
}
function selBar() {
  const n = st.sel.size;
  return '<div class="selbar">' + (n ? "<span>" + esc(plural(n, "file") + " selected · " + human(selBytes())) + '</span> <button type="button" class="link" data-act="clear">Clear</button>'
    : '<span class="muted">Tick the files you want back, or click one to preview it.</span>') +
    '<button type="button" class="btn primary" data-act="recover"' + (n ? "" : " disabled") + ">Recover " + esc(plural(n, "file")) + "…</button></div>";
}
function resultsScreen() {
  return '<div class="results">' + resultsHead() + '<div class="rbody' + (st.sideOpen ? " sideopen" : "") + '">' + sidePanel() +
    '<section class="list" aria-label="Files">' + toolRow() + fileTable() + "</section>" + previewPanel() + "</div>" + selBar() + "</div>";
}

/* ---------- results: preview ---------- */

function statusIcon(s) { return s === "ok" ? icon("tick", "ok") : s === "erased" ? icon("cross", "bad") : s === "damaged" ? icon("warn", "warn") : icon("info", "blue"); }
function previewPanel() {
  let h = '<aside class="preview" id="pvBox" aria-label="Preview" aria-live="polite">';
  const f = st.files.find((x) => x.id === pv.id) || (pv.ans && pv.ans.file);
  if (pv.id === null) {
    h += '<div class="pvempty">' + icon("eye") + "<b>Click a file to preview it.</b><div>Photos show as a small picture, documents as the text of their first page.</div></div>";
  } else if (pv.loading) {
    h += '<div class="pvempty">' + SPIN + "</div>";
  } else if (pv.err) {
    h += notice("bad", pv.err);
  } else if (pv.ans) {
    const p = pv.ans.preview || {};
    if (p.type === "image" && pv.ans.image) h += '<div class="pic"><img src="' + esc(pv.ans.image) + '" alt="' + esc("Preview of " + f.name) + '" draggable="false"></div>';
    const hex = /first bytes/.test(p.message || "");
    if (p.type === "text" && p.text) h += '<pre class="pvtext' + (hex ? " hex" : "") + '" tabindex="0">' + esc(hex ? hexNarrow(p.text) : p.text) + "</pre>";
    h += '<div class="pvstatus">' + statusIcon(p.status) + "<span>" + esc(p.message) + "</span></div>";
  }
  if (f && !pv.loading) {
    const facts = [["Size", human(f.size)]];
    if (date(f.modified) !== "—") facts.push([f.source === "deep" ? "Taken" : "Modified", date(f.modified)]);
    if (date(f.deleted) !== "—") facts.push(["Deleted", date(f.deleted)]);
    facts.push(["Found", SOURCE_TEXT[f.source] || f.source]);
    let t = facts.map(([k, v]) => "<tr><th scope=\"row\">" + esc(k) + "</th><td>" + esc(v) + "</td></tr>").join("");
    t += '<tr><th scope="row">Chance</th><td>' + chanceChip(f) + (f.note ? '<div class="muted">' + esc(f.note) + "</div>" : "") + "</td></tr>";
    // A picture's pixel size is its dimensions: "Size" above is the file's.
    for (const [k, v] of (pv.ans && pv.ans.preview && pv.ans.preview.facts) || []) {
      t += '<tr><th scope="row">' + esc(k === "Size" ? "Dimensions" : k) + "</th><td>" + esc(v) + "</td></tr>";
    }
    const has = st.sel.has(f.id);
    h += '<div class="pvname">' + shown(f.name) + '</div><div class="muted pvdir">' + shown(f.dir ? f.dir + "\\" : "\\") + "</div>" +
      '<table class="facts">' + t + "</table>" +
      '<button type="button" class="btn' + (has ? "" : " primary") + '" data-act="toggleCur">' + (has ? "Remove from the selection" : "Add to the selection") + "</button>";
  }
  return h + "</aside>";
}

// The first bytes come as 16 to a line: 8 to a line fit the panel with
// their text column.
function hexNarrow(text) {
  const out = [];
  for (const line of text.split("\n")) {
    // "oooo  " + 16 × "xx " + " " + the 16 characters (fewer on the last line)
    const k = line.indexOf("  ");
    if (k < 1 || !/^[0-9a-f]+$/.test(line.slice(0, k))) { if (line) out.push(line); continue; }
    const bytes = line.slice(k + 2, k + 50).trim().split(" "), chars = line.slice(k + 51), at = parseInt(line.slice(0, k), 16);
    for (let i = 0; i < bytes.length; i += 8) {
      const off = (at + i).toString(16).padStart(k, "0");
      out.push(off + "  " + bytes.slice(i, i + 8).join(" ").padEnd(23) + "  " + chars.slice(i, i + 8));
    }
  }
  return out.join("\n");
}

async function loadPreview(id) {
  Object.assign(pv, { id, ans: null, err: null, loading: true });
  render(true);
  try {
    const ans = await api("GET", "/api/preview?" + query({ id }));
    if (pv.id !== id) return;
    pv.ans = ans;
    const row = st.files.find((f) => f.id === id);
    if (row && ans.file && (ans.file.status || "") !== (row.status || "")) row.status = ans.file.status;
  } catch (e) {
    if (pv.id !== id) return;
    pv.err = e.message;
  }
  pv.loading = false;
  render(true);
}

/* ---------- dialogs ---------- */

let modalReturn = null;
function openDialog(html, cls) {
  const m = document.getElementById("modal");
  if (m.hidden) modalReturn = { el: document.activeElement, key: focusKey(document.activeElement) };
  m.innerHTML = '<div class="dialog ' + (cls || "") + '" role="dialog" aria-modal="true" aria-labelledby="dlgTitle">' + html + "</div>";
  m.hidden = false;
  // A dialog with a path field opens with the focus there.
  const first = m.querySelector("input[type=text]") || m.querySelector("button:not([disabled])");
  if (first) first.focus();
}
function closeDialog() {
  const m = document.getElementById("modal");
  if (m.hidden) return;
  m.hidden = true; m.innerHTML = "";
  dlg.open = false;
  // Back to what opened the dialog, or to its redrawn twin.
  const r = modalReturn;
  modalReturn = null;
  const el = r && (document.contains(r.el) ? r.el : findByKey(r.key));
  if (el && el !== document.body) el.focus();
}

async function logDialog() {
  let text, path = "";
  try { const a = await api("GET", "/api/log"); text = a.text; path = a.path; } catch (e) { text = e.message; }
  openDialog('<h2 id="dlgTitle">Log</h2><div class="muted path">' + esc(path) + '</div><pre class="logbox" id="logBox" tabindex="0">' + esc(text) + "</pre>" +
    '<div class="actions"><button type="button" class="btn" data-act="openLogs">Open the log folder</button><button type="button" class="btn" data-act="close">Close</button></div>', "wide");
  const b = document.getElementById("logBox");
  b.scrollTop = b.scrollHeight;
}

function selIds() { return st.sel.ids(); }
function selBytes() { return Math.round(st.sel.bytes); }

function recoverDialog() {
  dlg.open = true; dlg.check = null; dlg.starting = false;
  drawRecoverDialog(true);
  checkTarget(dlg.path);
}
function checkLine() {
  if (dlg.checking) return SPIN + " Checking the folder…";
  const c = dlg.check;
  if (!c) return "";
  if (c.ok) {
    let h = '<div class="okline">✓ ' + (c.free >= 0 ? esc(human(c.free) + " free there") : "OK") + "</div>";
    if (c.risky > 0) {
      h += notice("warn", plural(c.risky, "selected file") + (c.risky === 1 ? " is" : " are") + " damaged or partly overwritten",
        "They are saved anyway, but may not open or may open with parts missing.");
    }
    return h;
  }
  return '<div class="errline"><b>' + esc(c.error || "This folder cannot be used.") + "</b>" + (c.hint ? "<div>" + esc(c.hint) + "</div>" : "") + "</div>";
}
function drawRecoverDialog(first) {
  if (!dlg.open) return;
  const n = st.sel.size;
  const ready = dlg.check && dlg.check.ok && !dlg.checking && !dlg.starting;
  const html = '<h2 id="dlgTitle">' + esc("Recover " + plural(n, "file") + " (" + human(selBytes()) + ")") + "</h2>" +
    "<p>Save them on <b>another drive</b> than the one you scanned – an external drive or a USB stick. Saving on the same drive could overwrite the files you want back.</p>" +
    '<label class="field" for="target">Save to</label><div class="pathrow"><input id="target" type="text" spellcheck="false" value="' + esc(dlg.path) + '">' +
    '<button type="button" class="btn" data-act="pickTarget">Choose…</button></div>' +
    '<div class="check" id="checkLine" role="status">' + checkLine() + "</div>" + switchHtml("keepSw", "keep", dlg.keep, "Keep the original folders") +
    '<div class="actions"><button type="button" class="btn" data-act="close">Cancel</button><button type="button" class="btn primary" data-act="startRecover"' +
    (ready ? "" : " disabled") + ">" + (dlg.starting ? SPIN + " Starting…" : "Recover") + "</button></div>";
  if (first) { openDialog(html, "recover"); return; }
  // Only the check line, the field's text and the Recover button change:
  // the rest stays, and with it the focus (Tab from the field stays here).
  const line = document.getElementById("checkLine"), go = document.querySelector('#modal [data-act="startRecover"]');
  const field = document.getElementById("target");
  if (!line || !go) return;
  line.innerHTML = checkLine();
  if (field && !field.value.trim() && dlg.path) field.value = dlg.path; // the suggested folder
  const wasFocused = document.activeElement === go;
  go.disabled = !ready;
  go.innerHTML = dlg.starting ? SPIN + " Starting…" : "Recover";
  if (wasFocused && go.disabled) document.querySelector('#modal [data-act="close"]').focus();
}

async function checkTarget(path) {
  dlg.checking = true; dlg.path = path; dlg.checked = path;
  const seq = (dlg.seq = (dlg.seq || 0) + 1);
  drawRecoverDialog(false);
  let c;
  try { c = await api("POST", "/api/target/check", { path, ids: selIds() }); } catch (e) { c = { ok: false, error: e.message }; }
  if (seq !== dlg.seq) return;
  if (!path.trim() && c.path) dlg.path = dlg.checked = c.path;
  dlg.check = c; dlg.checking = false;
  drawRecoverDialog(false);
}

async function pickTarget() {
  try {
    const a = await api("POST", "/api/target/pick", { start: dlg.path });
    if (a && a.path) checkTarget(a.path);
  } catch (e) {
    // The server's own words: its title, its text and its hint.
    const v = e.view || {};
    const error = v.title && v.title !== "Something went wrong" ? v.title : v.text || e.message;
    dlg.check = { ok: false, error, hint: [v.text, v.hint].filter((t) => t && t !== error).join(" ") };
    drawRecoverDialog(false);
  }
}

async function startRecover() {
  dlg.starting = true;
  drawRecoverDialog(false);
  try {
    await api("POST", "/api/recover", { ids: selIds(), target: dlg.path, keep: dlg.keep });
    closeDialog();
    await refetch();
    render(true);
  } catch (e) {
    const v = e.view || {};
    dlg.starting = false;
    dlg.check = { ok: false, error: v.title || e.message, hint: v.text };
    drawRecoverDialog(false);
  }
}

/* ---------- recovery screens ---------- */

function jobScreen() {
  const j = S.job, p = j.progress || {};
  const pc = p.bytes > 0 ? Math.floor(p.bytesDone / p.bytes * 100) : p.files > 0 ? Math.floor(p.done / p.files * 100) : 0;
  const frac = p.bytes > 0 ? { done: p.bytesDone, total: p.bytes } : { done: p.done, total: p.files };
  return '<div class="col narrow prog"><h1>Recovering to <span class="muted">' + esc(j.target) + "</span></h1>" +
    '<div class="big" aria-live="polite">' + pc + '%</div><p class="phase">' + esc(p.current || "") + "</p>" + bar(frac) +
    figures([["Files", num(p.done) + " / " + num(p.files)], ["Saved", human(p.bytesDone) + " / " + human(p.bytes)], ["Elapsed", dur(j.duration)]]) +
    '<div class="actions"><button type="button" class="btn" data-act="cancelJob">Stop</button></div></div>';
}
function jobResult() {
  const j = S.job, r = j.result || {};
  const recovered = r.recovered || 0;
  const mark = j.state === "done" && recovered > 0 ? ["ok", "tick"] : j.state === "failed" ? ["bad", "cross"] : ["blue", "info"];
  const title = j.state === "cancelled" ? "The recovery was stopped" : j.state === "failed" ? "The recovery could not finish"
    : recovered > 0 ? plural(recovered, "file") + " recovered" : "No file could be recovered";
  const folder = r.folder || j.target;
  let h = '<div class="col result"><div class="mark ' + mark[0] + '">' + icon(mark[1]) + "</div><h1>" + esc(title) + "</h1>" +
    '<dl class="facts"><dt>Saved:</dt><dd>' + human(r.bytes || 0) + "</dd><dt>Folder:</dt><dd>" + esc(folder) + "</dd><dt>Time:</dt><dd>" + dur(r.seconds) + "</dd></dl>";
  if (j.error) h += errorNotice(j.error);
  if (r.damaged > 0) h += notice("warn", plural(r.damaged, "file") + " may be damaged", "Parts of them had been overwritten by newer files before the recovery. They are saved anyway: many still open, at least in part. The report lists them.");
  if (r.failed > 0) {
    const why = recovered > 0 ? "The others were saved. " : "Nothing was written to the folder. ";
    h += notice("bad", plural(r.failed, "file") + " could not be saved", why + "Check that the folder's drive is connected, has room and can be written to; the reasons follow.", '<div class="hint">' + esc((r.problems || []).slice(0, 3).join(" · ")) + "</div>");
  }
  // An empty folder is not worth opening.
  h += '<div class="actions">' + (r.folder && (recovered > 0 || r.damaged > 0) ? '<button type="button" class="btn" data-act="openFolder">Open the folder</button>' : "") +
    (r.report ? '<button type="button" class="btn" data-act="openReport">Open the report</button>' : "") +
    (r.reportXml ? '<button type="button" class="btn" data-act="openReportXml">DFXML report</button>' : "") +
    (r.reportCsv ? '<button type="button" class="btn" data-act="openReportCsv">CSV report</button>' : "") +
    '<button type="button" class="btn primary" data-act="backToFiles">Back to the files</button></div></div>';
  return h;
}

/* ---------- actions ---------- */

// Every button and field names its action in data-act; one table maps the
// names to what they do, so new screens add entries here.
function fileById(id) { return st.files.find((f) => f.id === id); }
function reload() { loadFiles(false); }
function toggleSel(f) {
  st.sel.toggle(f.id, f.size);
  render(true);
}
function setCur(id, preview) {
  st.cur = id;
  render(true);
  const tr = document.querySelector('tr[data-id="' + id + '"]');
  if (tr) { tr.focus({ preventScroll: true }); tr.scrollIntoView({ block: "nearest" }); }
  if (preview) loadPreview(id);
}

async function selectAll() {
  if (allTicked()) { st.sel = new Selection(); render(true); return; }
  try {
    const a = await api("GET", "/api/ids?" + query(filterQuery(true)));
    const ids = Float64Array.from(a.ids);
    for (let i = 1; i < ids.length; i++) if (ids[i - 1] > ids[i]) { ids.sort(); break; }
    // Loaded rows count with their own size; the rest of the answer's
    // bytes is spread evenly over the others, so the total is right.
    const known = new Map();
    let rest = a.bytes;
    for (const f of st.files) {
      if (!known.has(f.id) && sortedHas(ids, f.id)) { known.set(f.id, f.size); rest -= f.size; }
    }
    const unloaded = ids.length - known.size;
    st.sel = new Selection(ids, known, unloaded ? rest / unloaded : 0);
  } catch (e) {
    report("ids: " + e.message);
  }
  render(true);
}

async function another() {
  if (st.sel.size && !confirm("Leave these results? The files you selected are not recovered yet.")) return;
  try { await api("POST", "/api/scan/close"); } catch (e) { report("close: " + e.message); }
  resetResults();
  await refetch();
  render(true);
}

const quiet = (p) => p.catch(() => {});
const actions = {
  log: () => logDialog(),
  close: () => closeDialog(),
  openLogs: () => quiet(api("POST", "/api/openlogs")),
  refresh: async () => { try { S = await api("POST", "/api/drives/refresh"); } catch (e) { report("refresh: " + e.message); } render(true); },
  pick: (el) => {
    if (st.picked !== el.dataset.id) { st.picked = el.dataset.id; st.deep = null; }
    render(true);
    // The picked drive's warnings sit below the cards: bring them into view.
    const n = document.getElementById("driveNotes");
    if (n && n.firstChild) n.scrollIntoView({ block: "nearest" });
  },
  deep: (el) => { st.deep = el.checked; render(true); },
  scan: () => {
    const d = (S.drives || []).find((x) => x.id === st.picked);
    if (d) startScan(d, alwaysDeep(d) || (st.deep === null ? defaultDeep(d) : st.deep));
  },
  stopScan: () => quiet(api("POST", "/api/scan/stop")),
  skipDeep: () => quiet(api("POST", "/api/scan/skipdeep")),
  deepScan: () => {
    if (st.sel.size && !confirm("Leave these results? The files you selected are not recovered yet.")) return;
    startScan(S.scan.drive, true);
  },
  another: () => another(),
  showSystem: () => { st.system = true; reload(); },
  clearFilters: () => { Object.assign(st, { size: "", age: "", good: false }); reload(); },
  view: (el) => { st.view = el.dataset.view; st.folder = null; st.sideOpen = false; reload(); },
  sideToggle: () => { st.sideOpen = !st.sideOpen; render(true); },
  twist: (el) => { const p = el.dataset.path; if (st.open.has(p)) st.open.delete(p); else st.open.add(p); render(true); },
  folder: (el) => { st.view = "all"; st.folder = el.dataset.path; st.open.add(el.dataset.path); st.sideOpen = false; reload(); },
  age: (el) => { st.age = el.value; reload(); },
  size: (el) => { st.size = el.value; reload(); },
  good: (el) => { st.good = el.checked; reload(); },
  system: (el) => { st.system = el.checked; reload(); },
  sort: (el) => {
    const k = el.dataset.sort;
    if (st.sort === k) st.dir = st.dir === "asc" ? "desc" : "asc";
    else { st.sort = k; st.dir = k === "name" ? "asc" : "desc"; }
    reload();
  },
  all: () => selectAll(),
  tick: (el) => { const f = fileById(Number(el.closest("tr").dataset.id)); if (f) toggleSel(f); },
  more: () => { st.moreFrom = st.files.length; loadFiles(true); },
  retryLoad: () => retryLoad(),
  clear: () => { st.sel = new Selection(); render(true); },
  toggleCur: () => {
    const f = fileById(pv.id) || (pv.ans && pv.ans.file);
    if (f) toggleSel(f);
  },
  recover: () => { if (st.sel.size) recoverDialog(); },
  pickTarget: () => pickTarget(),
  keep: (el) => { dlg.keep = el.checked; },
  startRecover: () => startRecover(),
  cancelJob: () => quiet(api("POST", "/api/recover/cancel")),
  openFolder: () => quiet(api("POST", "/api/openresult", { what: "folder" })),
  openReport: () => quiet(api("POST", "/api/openresult", { what: "report" })),
  openReportXml: () => quiet(api("POST", "/api/openresult", { what: "xml" })),
  openReportCsv: () => quiet(api("POST", "/api/openresult", { what: "csv" })),
  backToFiles: async () => {
    if (S.job && S.job.state === "done") st.sel = new Selection();
    await quiet(api("POST", "/api/recover/dismiss"));
    await refetch();
    render(true);
  },
};

document.addEventListener("click", (e) => {
  const modal = document.getElementById("modal");
  if (e.target === modal) { closeDialog(); return; }
  const el = e.target.closest("[data-act]");
  if (el && !el.disabled && el.tagName !== "SELECT") {
    if (el.type === "checkbox" && el.getAttribute("role") === "switch") return; // handled on change
    actions[el.dataset.act] && actions[el.dataset.act](el, e);
    return;
  }
  const tr = e.target.closest("tr[data-id]");
  if (tr) setCur(Number(tr.dataset.id), true);
});
document.addEventListener("change", (e) => {
  const el = e.target;
  if ((el.tagName === "SELECT" || el.getAttribute("role") === "switch") && el.dataset.act) actions[el.dataset.act](el, e);
});
// The path field is checked again when it is left or Enter is pressed, also
// when its text did not change (after a failed "Choose…", say); a check that
// passed for this very text is kept, so leaving the field for Recover works.
function recheck(value) {
  const path = value.trim();
  if (dlg.checking && dlg.checked === path) return;
  if (dlg.check && dlg.check.ok && dlg.checked === path) return;
  checkTarget(path);
}
document.addEventListener("focusout", (e) => {
  if (e.target.id === "target" && dlg.open && !dlg.starting) recheck(e.target.value);
});
let searchTimer = null;
document.addEventListener("input", (e) => {
  if (e.target.id === "target") dlg.path = e.target.value;
  if (e.target.id !== "q") return;
  qText = e.target.value;
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => {
    const q = e.target.value.trim();
    if (q !== st.q) { st.q = q; reload(); }
  }, 250);
});

/* ---------- keyboard and guards ---------- */

function isField(el) { return el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable); }

document.addEventListener("keydown", (e) => {
  const modal = document.getElementById("modal");
  if (e.key === "Enter" && e.target.id === "target" && dlg.open) {
    e.preventDefault();
    const path = e.target.value.trim();
    if (dlg.check && dlg.check.ok && !dlg.checking && dlg.checked === path) startRecover();
    else checkTarget(path);
    return;
  }
  if (e.key === "Enter" && (e.target.id === "copyPath" || e.target.id === "openPath")) {
    e.preventDefault();
    actions[e.target.id === "copyPath" ? "copyStart" : "openCopy"]();
    return;
  }
  if (e.key === "Escape" && !modal.hidden) { e.preventDefault(); closeDialog(); return; }
  if ((e.ctrlKey || e.metaKey) && ["s", "p", "c"].includes(e.key.toLowerCase()) && !isField(e.target)) { e.preventDefault(); return; }
  if (e.key === "Tab" && !modal.hidden) {
    // Keep the focus inside the open dialog.
    const items = Array.from(modal.querySelectorAll("button:not([disabled]), input:not([disabled]), select, [tabindex='0']"));
    if (!items.length) return;
    const i = items.indexOf(document.activeElement);
    if (e.shiftKey && (i <= 0)) { e.preventDefault(); items[items.length - 1].focus(); }
    else if (!e.shiftKey && (i === items.length - 1 || i < 0)) { e.preventDefault(); items[0].focus(); }
    return;
  }
  const tr = e.target.closest && e.target.closest("tr[data-id]");
  if (!tr || e.target.tagName === "INPUT") return;
  const id = Number(tr.dataset.id), i = st.files.findIndex((f) => f.id === id);
  if (e.key === "ArrowDown" || e.key === "ArrowUp") {
    e.preventDefault();
    const j = i + (e.key === "ArrowDown" ? 1 : -1);
    if (j >= 0 && j < st.files.length) setCur(st.files[j].id, false);
  } else if (e.key === "Enter") {
    e.preventDefault(); setCur(id, true);
  } else if (e.key === " ") {
    e.preventDefault();
    st.cur = id;
    const f = st.files[i];
    if (f) toggleSel(f);
  }
});
document.addEventListener("contextmenu", (e) => { if (!isField(e.target)) e.preventDefault(); });
document.addEventListener("dragstart", (e) => { if (e.target.tagName === "IMG") e.preventDefault(); });

poll();

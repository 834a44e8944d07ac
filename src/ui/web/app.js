// A plain page until the full application arrives: it lists the drives
// that the program sees. The token comes from the page address.
"use strict";

const token = new URLSearchParams(location.search).get("t") || "";

async function api(method, path) {
  const r = await fetch(path, { method, headers: { "X-Token": token } });
  const body = await r.json();
  if (!r.ok) throw new Error((body.error && body.error.text) || r.statusText);
  return body;
}

function size(n) {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let i = 0;
  while (n >= 1000 && i < units.length - 1) { n /= 1000; i++; }
  return (i ? n.toFixed(1) : n) + " " + units[i];
}

function draw(st) {
  document.getElementById("version").textContent = st.version;
  const list = document.getElementById("drives");
  list.replaceChildren();
  for (const d of st.drives) {
    const li = document.createElement("li");
    li.textContent = [d.label || d.model || d.id, d.fs, size(d.size), d.kind].filter(Boolean).join(" · ");
    list.append(li);
  }
  const status = document.getElementById("status");
  if (st.drivesError) status.textContent = st.drivesError;
  else if (st.refreshing) status.textContent = "Looking for drives…";
  else status.textContent = st.drives.length ? "" : "No drives were found.";
}

async function poll() {
  try { draw(await api("GET", "/api/state")); }
  catch (e) { document.getElementById("status").textContent = e.message; }
}

document.getElementById("refresh").addEventListener("click", async () => {
  try { draw(await api("POST", "/api/drives/refresh")); } catch (e) { /* the next poll shows it */ }
});
poll();
setInterval(poll, 1500);

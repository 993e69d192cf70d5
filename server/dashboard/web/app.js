// The dashboard's pages: each reads the JSON API for the chosen product and
// period and draws its charts and tables; changes go out with the session's
// CSRF token.
"use strict";

const state = { csrf: "", product: "", from: "", to: "" };
let charts = [];

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (name === "text") node.textContent = value;
    else if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value);
  }
  for (const child of children) node.append(child);
  return node;
}

async function api(name, params = {}) {
  const query = new URLSearchParams({ product: state.product, from: state.from, to: state.to, ...params });
  const response = await fetch(`/api/${name}?${query}`, { credentials: "same-origin" });
  if (response.status === 401) {
    location.href = "/signin";
    throw new Error("signed out");
  }
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

async function act(name, fields) {
  const response = await fetch(`/api/${name}`, {
    method: "POST",
    credentials: "same-origin",
    headers: { "X-CSRF-Token": state.csrf, "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(fields),
  });
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body.done;
}

function color(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

const palette = ["--series-1", "--series-2", "--series-3", "--series-4", "--series-5", "--series-6", "--series-7", "--series-8"];

function chart(title, type, labels, datasets, options = {}) {
  const canvas = el("canvas", { role: "img", "aria-label": title });
  const figure = el("figure", { class: "chart" }, el("figcaption", { text: title }), el("div", { class: "canvas" }, canvas));
  const text = color("--text");
  const grid = color("--grid");
  charts.push(new Chart(canvas, {
    type,
    data: {
      labels,
      datasets: datasets.map((set, i) => ({
        borderColor: color(palette[i % palette.length]),
        backgroundColor: color(palette[i % palette.length]),
        tension: 0.2,
        ...set,
      })),
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      indexAxis: options.horizontal ? "y" : "x",
      plugins: { legend: { display: datasets.length > 1, labels: { color: text } } },
      scales: {
        x: { ticks: { color: text, precision: 0 }, grid: { color: grid }, stacked: !!options.stacked },
        y: { ticks: { color: text, precision: 0 }, grid: { color: grid }, beginAtZero: true, stacked: !!options.stacked },
      },
    },
  }));
  return figure;
}

function table(caption, columns, rows, name) {
  const head = el("tr", {}, ...columns.map((c) => el("th", { scope: "col", text: c })));
  const body = rows.map((row) => el("tr", {}, ...columns.map((c) => {
    const value = row[c];
    const cell = value instanceof Node ? el("td", {}, value) : el("td", { text: value === undefined ? "" : String(value) });
    if (typeof value === "number") cell.className = "number";
    cell.dataset.column = c;
    return cell;
  })));
  const wrapper = el("div", { class: "table" }, el("table", { "data-table": name || caption },
    el("caption", { text: caption }), el("thead", {}, head), el("tbody", {}, ...body)));
  if (rows.length === 0) wrapper.append(el("p", { class: "empty", text: "Nothing in this period." }));
  return wrapper;
}

function figures(pairs) {
  return el("dl", { class: "figures" }, ...Object.entries(pairs).map(([name, value]) => el("div", {},
    el("dt", { text: name }), el("dd", { text: String(value), "data-total": name }))));
}

function section(title, ...children) {
  return el("section", {}, el("h2", { text: title }), ...children);
}

async function overview() {
  const data = await api("overview");
  const series = (name) => [{ label: name, data: data[name] }];
  const daily = data.days.map((day, i) => ({
    day,
    "new installations": data["new installations"][i],
    "active installations": data["active installations"][i],
    syncs: data.syncs[i],
    uploads: data.uploads[i],
    sessions: data.sessions[i],
    "run time (min)": data["run time (min)"][i],
  }));
  return [
    section("Overview", figures(data.totals)),
    el("div", { class: "grid" },
      chart("Active installations per day", "line", data.days, series("active installations")),
      chart("New installations per day", "bar", data.days, series("new installations")),
      chart("Sessions per day", "line", data.days, series("sessions")),
      chart("Run time per day (minutes)", "line", data.days, series("run time (min)")),
      chart("Syncs per day", "line", data.days, series("syncs"))),
    section("Per day", table("Per day", ["day", "new installations", "active installations", "syncs", "uploads",
      "sessions", "run time (min)"], daily.filter((row) => row.syncs || row["new installations"]), "daily")),
  ];
}

async function events() {
  const [data, features] = await Promise.all([api("events"), api("features")]);
  const top = data.events.slice(0, 15);
  return [
    section("Events",
      el("div", { class: "grid" },
        chart("Top events", "bar", top.map((e) => e.event), [{ label: "count", data: top.map((e) => e.count) }], { horizontal: true }),
        chart("Trend of the top events", "line", data.days, data.trend.map((t) => ({ label: t.event, data: t.counts })))),
      table("Events by name", ["event", "code", "count", "installations", "first day", "last day"], data.events, "events")),
    section("Features",
      el("p", {}, el("strong", { text: "Never used from the whitelist: " }),
        el("span", { "data-never-used": "", text: features["never used"].join(", ") || "none" })),
      table("Features", ["feature", "whitelisted", "events", "installations", "installations reporting", "first seen"],
        features.features.map((f) => ({ ...f, whitelisted: f.whitelisted ? "yes" : "no" })), "features")),
  ];
}

async function exceptions() {
  const data = await api("exceptions");
  const trended = data.exceptions.filter((e) => e.trend);
  return [section("Exceptions",
    chart("Exceptions per day", "line", data.days, trended.map((e) => ({ label: `${e.class}.${e.method}`, data: e.trend }))),
    table("Exceptions by class, method and message", ["class", "method", "message", "count", "installations",
      "first day", "last seen"], data.exceptions, "exceptions"))];
}

async function versions() {
  const data = await api("versions");
  return [section("Versions",
    chart("Active installations per version", "bar", data.days,
      data.versions.map((v) => ({ label: v.version || "unknown", data: v.active })), { stacked: true }),
    table("Installations per version", ["version", "installations"], data.versions, "versions"))];
}

async function sysinfo() {
  const data = await api("sysinfo");
  return [section("System information", el("div", { class: "grid" }, ...data.categories.map((c) =>
    el("div", {},
      chart(c.category, "bar", c.values.map((v) => v.value), [{ label: "installations", data: c.values.map((v) => v.installations) }], { horizontal: true }),
      table(`${c.category}: shares`, ["value", "installations", "share"], c.values, `sysinfo-${c.category}`)))))];
}

function installationLink(id) {
  return el("a", { href: `#installation/${encodeURIComponent(id)}`, text: id });
}

async function installations(search = "") {
  const data = await api("installations", { search });
  const box = el("input", { id: "search", type: "search", value: search, "aria-label": "Search installations" });
  const form = el("form", { class: "inline", onsubmit: async (event) => { event.preventDefault(); await show(() => installations(box.value)); } },
    el("label", { for: "search", text: "Client id, version or OS" }), box, el("button", { type: "submit", text: "Search" }));
  return [section("Installations", form, table("Installations", ["client id", "version", "OS", "registered", "last seen",
    "syncs", "uninstalled"], data.installations.map((i) => ({ ...i, "client id": installationLink(i["client id"]) })), "installations"))];
}

async function installation(id) {
  const data = await api("installation", { client: id });
  return [
    section(`Installation ${data["client id"]}`, figures({
      product: data.product, registered: data.registered, "last seen": data["last seen"],
      uninstalled: data.uninstalled || "no", "pending instruction": data["pending instruction"] || "none",
      "library version": data["library version"],
    }), instructionForm(data["client id"])),
    section("Syncs", table("Syncs, newest first", ["at", "sessions", "run time (min)", "upload"], data.syncs, "syncs")),
    section("Events per day", table("Event lines per day", ["day", "lines", "exceptions"], data.events, "installation-events")),
    section("Reported values", table("What it reported last", ["section", "item", "value", "updated"], data.values, "values")),
  ];
}

async function refusals() {
  const data = await api("refusals");
  return [section("Refusals",
    chart("Refused requests by reason", "bar", data.reasons.map((r) => `${r.status} ${r.reason}`),
      [{ label: "count", data: data.reasons.map((r) => r.count) }], { horizontal: true }),
    table("Refusals by reason", ["status", "reason", "count", "addresses", "first", "last"], data.reasons, "refusals"),
    table("Latest refusals", ["minute", "remote", "status", "count", "path", "rtype", "client id", "reason"], data.latest, "latest-refusals"))];
}

function field(id, label, attrs = {}) {
  return [el("label", { for: id, text: label }), el("input", { id, name: id, ...attrs })];
}

function actionForm(title, name, children, extra = () => ({})) {
  const status = el("p", { class: "status", role: "status" });
  const form = el("form", { class: "action", "data-action": name, onsubmit: async (event) => {
    event.preventDefault();
    const fields = Object.fromEntries(new FormData(form).entries());
    try {
      status.textContent = await act(name, { product: state.product, ...fields, ...extra() });
      status.className = "status done";
      setTimeout(() => route(), 600);
    } catch (error) {
      status.textContent = error.message;
      status.className = "status error";
    }
  } }, el("h3", { text: title }), ...children, el("button", { type: "submit", text: title }), status);
  return form;
}

function instructionForm(client) {
  const select = el("select", { id: "instruction", name: "instruction" },
    ...["FLUSHALL", "PURGELOG", "NOLOG", "none"].map((v) => el("option", { value: v, text: v })));
  return actionForm("Send instruction", "instruct", [el("label", { for: "instruction", text: "Instruction at its next sync" }), select],
    () => ({ client }));
}

async function settings() {
  const data = await api("configuration");
  const keys = el("select", { id: "key", name: "key" }, ...data.keys.map((k) => el("option", { value: k.key, text: `${k.key}: ${k.meaning}` })));
  const unsetKeys = el("select", { id: "unset-key", name: "key" }, ...data.settings.map((s) => el("option", { value: s.key, text: s.key })));
  const withdraw = (item) => el("button", { type: "button", "data-withdraw": `${item.kind}-${item.id}`,
    "aria-label": `Withdraw ${item.kind} ${item.id}`, onclick: async () => {
    try { await act("withdraw", { product: state.product, kind: item.kind, id: item.id }); } catch (error) { alert(error.message); }
    route();
  }, text: "Withdraw" });
  const version = data["latest version"];
  return [
    section("Settings", table("Product settings", ["key", "value", "revision"], data.settings, "settings"),
      el("div", { class: "forms" },
        actionForm("Set", "set", [el("label", { for: "key", text: "Setting" }), keys, ...field("value", "Value")]),
        actionForm("Remove", "unset", [el("label", { for: "unset-key", text: "Setting" }), unsetKeys]))),
    section("Latest version",
      figures(version ? { internal: version.internal, friendly: version.friendly, download: version.download, changelog: version.changelog } : { latest: "none" }),
      el("div", { class: "forms" },
        actionForm("Set latest version", "version", [...field("internal", "Internal version", { required: "" }),
          ...field("friendly", "Friendly version", { required: "" }), ...field("download", "Download URL", { type: "url", required: "" }),
          ...field("changelog", "Change log URL", { type: "url", required: "" })]),
        actionForm("Clear latest version", "clear-version", []))),
    section("Messages and reach-out pages",
      table("Queued", ["kind", "id", "content", "created", "delivered", "withdraw"], data.queue.map((q) => ({ ...q, withdraw: withdraw(q) })), "queue"),
      el("div", { class: "forms" },
        actionForm("Queue text message", "message", [...field("text", "Text", { required: "" })]),
        actionForm("Queue URL message", "message", [...field("message-url", "URL", { type: "url", required: "", name: "url" })]),
        actionForm("Queue reach-out page", "reachout", [...field("size", "Size (WIDTHxHEIGHT)", { required: "", placeholder: "400x300" }),
          ...field("position", "Position", { type: "number", min: "0", max: "65535", required: "", value: "0" }),
          ...field("reachout-url", "Page URL", { type: "url", required: "", name: "url" })]))),
    section("Instruction for one installation",
      actionForm("Send instruction to installation", "instruct", [...field("client", "Client id", { required: "" }),
        el("label", { for: "client-instruction", text: "Instruction" }),
        el("select", { id: "client-instruction", name: "instruction" }, ...["FLUSHALL", "PURGELOG", "NOLOG", "none"].map((v) => el("option", { value: v, text: v })))])),
    section("Changes made here", table("Changes, newest first", ["at", "user", "action", "detail"], data.changes, "changes")),
  ];
}

const pages = { overview, events, exceptions, versions, sysinfo, installations, refusals, settings };

async function show(render) {
  const main = document.getElementById("page");
  charts.forEach((c) => c.destroy());
  charts = [];
  main.setAttribute("aria-busy", "true");
  delete main.dataset.loaded;
  try {
    const parts = await render();
    main.replaceChildren(...parts);
  } catch (error) {
    main.replaceChildren(el("p", { class: "error", role: "alert", text: error.message }));
  }
  main.removeAttribute("aria-busy");
  main.dataset.loaded = location.hash || "#overview";
}

function route() {
  const hash = decodeURIComponent(location.hash.slice(1)) || "overview";
  for (const link of document.querySelectorAll("nav a")) {
    if (link.getAttribute("href") === `#${hash.split("/")[0]}`) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
  if (!state.product && hash !== "refusals") {
    return show(async () => [el("p", { text: "No product has reported yet." })]);
  }
  if (hash.startsWith("installation/")) return show(() => installation(hash.slice("installation/".length)));
  return show(pages[hash] || overview);
}

function isoDay(date) {
  return date.toISOString().slice(0, 10);
}

async function start() {
  const session = await api("session");
  state.csrf = session.csrf;
  document.getElementById("user").textContent = session.user;
  document.getElementById("signout-csrf").value = session.csrf;
  const params = new URLSearchParams(location.search);
  const today = new Date();
  state.to = params.get("to") || isoDay(today);
  state.from = params.get("from") || isoDay(new Date(today.getTime() - 29 * 86400000));
  const products = (await api("products")).products;
  const select = document.getElementById("product");
  for (const p of products) select.append(el("option", { value: p.product, text: p.product }));
  state.product = params.get("product") || (products[0] ? products[0].product : "");
  select.value = state.product;
  document.getElementById("from").value = state.from;
  document.getElementById("to").value = state.to;
  document.getElementById("period").addEventListener("submit", (event) => {
    event.preventDefault();
    state.product = select.value;
    state.from = document.getElementById("from").value;
    state.to = document.getElementById("to").value;
    history.replaceState(null, "", `?${new URLSearchParams({ product: state.product, from: state.from, to: state.to })}${location.hash}`);
    route();
  });
  window.addEventListener("hashchange", route);
  route();
}

document.addEventListener("DOMContentLoaded", () => {
  start().catch((error) => {
    document.getElementById("page").replaceChildren(el("p", { class: "error", role: "alert", text: error.message }));
  });
});

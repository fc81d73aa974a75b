// What the panel's tests stand on: the panel process, orvoctl in other
// processes, raw HTTP requests, an event-stream reader and a headless browser.
// One set of helpers for both builds:
//
//   ORVO_PANEL_TARGET  linux (the Linux build over a simulated machine) or
//                      wine (orvoctl.exe beside the DLL, in a stand-in prefix)
//   ORVOCTL            the tool (orvoctl or orvoctl.exe)
//   ORVO_PANEL_OUT     the folder for screenshots and logs
//   ORVO_NODE_MODULES  the folder whose node_modules holds playwright-core
//   ORVO_CHROMIUM      the browser (default: chromium on PATH)
// and the environment of the machine (ORVO_SIM_DIR, or WINEPREFIX and the rest).
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const target = process.env.ORVO_PANEL_TARGET || 'linux';
const wine = target === 'wine';
const orvoctlPath = process.env.ORVOCTL;
const out = process.env.ORVO_PANEL_OUT || fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-panel-'));
fs.mkdirSync(out, { recursive: true });
const modules = process.env.ORVO_NODE_MODULES || __dirname;
// A generous bound for anything asynchronous: the checks wait for what they
// expect, never for a time; a wait that reaches this is a failure.
const PATIENCE = wine ? 30000 : 15000;

let counter = 0;
const logFile = (name) => path.join(out, `${target}-${String(++counter).padStart(3, '0')}-${name}`);

// Runs a program with its output in files (a Wine process must never write
// into a pipe: the services it starts would keep the pipe open).
function run(program, args, { timeout = 120000, env, label } = {}) {
  const base = logFile((label || path.basename(program) + '-' + (args[0] || 'run')).replace(/[^A-Za-z0-9.-]+/g, '_'));
  const stdout = fs.openSync(base + '.out', 'w');
  const stderr = fs.openSync(base + '.err', 'w');
  return new Promise((resolve) => {
    const child = spawn(program, args, { stdio: ['ignore', stdout, stderr], env: env || process.env });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      fs.closeSync(stdout);
      fs.closeSync(stderr);
      resolve({ code, signal, stdout: fs.readFileSync(base + '.out', 'utf8'), stderr: fs.readFileSync(base + '.err', 'utf8') });
    });
  });
}

// orvoctl in a process of its own, as a person in another terminal runs it.
async function orvoctl(...args) {
  const label = 'orvoctl-' + args.slice(0, 2).join('-');
  const r = wine ? await run('wine', [orvoctlPath, ...args], { label }) : await run(orvoctlPath, args, { label });
  r.stdout = r.stdout.replace(/\r/g, '');
  return r;
}
async function orvoctlJson(...args) {
  const r = await orvoctl(...args, '--json');
  if (r.code !== 0) throw new Error(`orvoctl ${args.join(' ')}: exit ${r.code}: ${r.stderr.trim()}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

// Waits until `probe` returns a value that is not false/undefined; returns it.
async function until(what, probe, patience = PATIENCE) {
  const start = Date.now();
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last !== undefined && last !== false && last !== null) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() - start > patience) throw new Error(`waited ${patience} ms for ${what}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The panel, started as a person starts it; stopped by Ctrl-C (SIGINT).
async function startPanel(extra = [], { env } = {}) {
  const args = ['panel', '--no-browser', '--port', '0', '--json', ...extra];
  const base = logFile('panel');
  const stdout = fs.openSync(base + '.out', 'w');
  const stderr = fs.openSync(base + '.err', 'w');
  const options = { stdio: ['ignore', stdout, stderr], env: Object.assign({}, process.env, env || {}) };
  const child = wine ? spawn('wine', [orvoctlPath, ...args], options) : spawn(orvoctlPath, args, options);
  let exited = null;
  const exit = new Promise((resolve) => child.on('exit', (code, signal) => { exited = { code, signal }; resolve(exited); }));
  const lines = () => fs.readFileSync(base + '.out', 'utf8').split(/\r?\n/).filter(Boolean);
  const first = await until('the panel to print its address', () => {
    if (exited) throw new Error(`the panel ended (${JSON.stringify(exited)}): ${fs.readFileSync(base + '.err', 'utf8')}`);
    const l = lines();
    return l.length ? JSON.parse(l[0]) : undefined;
  }, wine ? 60000 : 20000);
  const url = new URL(first.url);
  return {
    url: first.url,
    origin: url.origin,
    port: first.port,
    token: first.token,
    child,
    exit,
    lines,
    stderr: () => fs.readFileSync(base + '.err', 'utf8'),
    exited: () => exited,
    async stop() {
      if (exited) return exited;
      child.kill('SIGINT');
      const timer = setTimeout(() => child.kill('SIGKILL'), PATIENCE);
      const r = await exit;
      clearTimeout(timer);
      fs.closeSync(stdout);
      fs.closeSync(stderr);
      return r;
    },
  };
}

// A raw HTTP request with exactly the headers given (Host and Origin too).
function request(panel, method, pathname, { headers = {}, body, token = panel.token } = {}) {
  return new Promise((resolve, reject) => {
    const h = Object.assign({}, headers);
    if (token) h['X-Orvo-Token'] = token;
    if (body !== undefined && h['Content-Type'] === undefined) h['Content-Type'] = 'application/json';
    const data = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
    if (data !== undefined && h['Content-Length'] === undefined && h['Transfer-Encoding'] === undefined) h['Content-Length'] = Buffer.byteLength(data);
    const req = http.request({ host: '127.0.0.1', port: panel.port, method, path: pathname, headers: h, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    req.setTimeout(PATIENCE, () => req.destroy(new Error('no answer')));
    if (data !== undefined) req.write(data);
    req.end();
  });
}
const get = (panel, p, o) => request(panel, 'GET', p, o);
const post = (panel, p, body, o = {}) => request(panel, 'POST', p, Object.assign({ body }, o));

// Reads an event stream and keeps what arrives.
function events(panel, { token = panel.token } = {}) {
  const got = [];
  let buffer = '';
  let res = null;
  const req = http.get({ host: '127.0.0.1', port: panel.port, path: '/api/events?token=' + token, agent: false }, (r) => {
    res = r;
    r.setEncoding('utf8');
    r.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const e = { type: 'message' };
        for (const line of block.split('\n')) {
          if (line.startsWith('event: ')) e.type = line.slice(7);
          else if (line.startsWith('data: ')) e.data = JSON.parse(line.slice(6));
          else if (line.startsWith('id: ')) e.id = +line.slice(4);
        }
        if (e.data) got.push(e);
      }
    });
  });
  req.on('error', () => {});
  return {
    got,
    status: () => res && res.statusCode,
    find: (pred) => got.find(pred),
    close: () => req.destroy(),
  };
}

// ---- the browser ----

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const n of names) {
      const p = path.join(dir, n);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* not here */ }
    }
  }
  return null;
}

// Debian's Chromium, started here with a new empty profile (the test tool
// downloads no browser of its own), and driven over its debugging protocol.
async function startBrowser() {
  const { chromium } = require(path.join(modules, 'node_modules', 'playwright-core'));
  const executable = process.env.ORVO_CHROMIUM || findOnPath(['chromium', 'chromium-browser', 'google-chrome']);
  if (!executable) throw new Error('no chromium on PATH (set ORVO_CHROMIUM)');
  const profile = fs.mkdtempSync(path.join(out, 'chromium-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile, '--remote-debugging-port=0',
    '--window-size=1440,1000',
    // A name of another site that resolves to this machine, as a rebinding attacker's does.
    '--host-resolver-rules=MAP rebinding.test 127.0.0.1', 'about:blank'];
  // Chromium refuses to start as root with its sandbox; nobody else needs this.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const log = fs.createWriteStream(logFile('chromium.log'));
  const child = spawn(executable, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const endpoint = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('chromium did not start: ' + text)), 60000);
    child.stderr.on('data', (chunk) => {
      log.write(chunk);
      text += chunk;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error('chromium ended with ' + code + ': ' + text)); });
  });
  const browser = await chromium.connectOverCDP(endpoint);
  return {
    browser,
    async page(url, { width = 1440, height = 1000 } = {}) {
      const context = await browser.newContext({ viewport: { width, height } });
      const page = await context.newPage();
      const problems = [];
      page.on('pageerror', (e) => problems.push('page error: ' + e.message));
      page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
      page.problems = problems;
      if (url) await page.goto(url);
      return page;
    },
    async close() {
      await browser.close().catch(() => {});
      child.kill();
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
      // The browser's helper processes may still be leaving.
      try { fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }); } catch { /* left in the output folder */ }
    },
  };
}

function screenshotPath(name) {
  return path.join(out, `${target}-${name}.png`);
}

module.exports = {
  target, wine, out, PATIENCE, orvoctl, orvoctlJson, until, startPanel, request, get, post, events,
  startBrowser, screenshotPath, run,
};

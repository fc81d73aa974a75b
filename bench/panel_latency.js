// The panel's latency: from the library's notification callback (where the
// panel stamps each notification) to the event's arrival in the panel's page
// in headless Chromium; beside it the same event sent by a bare server of the
// same HTTP library (bench/panel_bare.cpp), in alternating rounds.
//
//   node bench/panel_latency.js BARE_SERVER [ROUNDS]    (bench/run.sh panel runs it)
//
// The environment is the panel tests' (tests/panel/lib.js): ORVOCTL, a
// simulated machine (ORVO_SIM_DIR, ORVO_SIM_MACHINE), ORVO_NODE_MODULES.
// Nothing here passes or fails: the figures are for reading.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('../tests/panel/lib.js');

const bare = process.argv[2];
const rounds = +(process.argv[3] || 21);
const perRound = 15;

function figures(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.max(0, Math.ceil(q * s.length) - 1))];
  return { n: s.length, median: at(0.5), p99: at(0.99), max: s[s.length - 1] };
}

// Records, inside a page, how long each notification took to arrive.
function listen(page) {
  return page.evaluate(() => {
    window.latencies = [];
    window.addEventListener('orvo-event', (e) => {
      if (e.detail.type === 'notify' && e.detail.data.code === 27) window.latencies.push(e.detail.arrived - e.detail.data.at / 1000);
    });
  });
}

// One change, then a pause for the page to finish reading it back: each
// notification meets an idle page, as one made by a person or another
// program does.
async function one(page, trigger) {
  const n = await page.evaluate(() => window.latencies.length);
  await trigger();
  await page.waitForFunction((count) => window.latencies.length > count, n, { polling: 5, timeout: 10000 });
  await new Promise((r) => setTimeout(r, 25));
}

async function main() {
  const portFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'orvo-bare-')), 'port');
  const server = spawn(bare, [portFile], { stdio: 'ignore' });
  const barePort = +(await h.until('the bare server', () => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8').trim()));
  const panel = await h.startPanel();
  const browser = await h.startBrowser();
  try {
    const panelPage = await browser.page(panel.url);
    await panelPage.waitForSelector('[data-endpoint="playback:0"]');
    const barePage = await browser.page(`http://127.0.0.1:${barePort}/`);
    await barePage.waitForFunction(() => document.title === 'ready');
    await listen(panelPage);
    await listen(barePage);
    let volume = 0;
    const triggers = {
      // A volume set through the panel: the library reports it to its own process too (code 27).
      panel: () => h.post(panel, '/api/endpoints/playback/0/volume', { volume: 9000 + (volume++ % 2) * 1000 }),
      bare: () => h.request({ port: barePort }, 'POST', '/trigger', { body: '{}', token: null }),
    };
    const pages = { panel: panelPage, bare: barePage };
    // A few of each first, so that neither side pays for its first connection in the figures.
    for (const which of ['panel', 'bare']) for (let i = 0; i < 5; ++i) await one(pages[which], triggers[which]);
    await listen(panelPage);
    await listen(barePage);
    for (let r = 0; r < rounds; ++r) {
      for (const which of r % 2 ? ['bare', 'panel'] : ['panel', 'bare']) {
        for (let i = 0; i < perRound; ++i) await one(pages[which], triggers[which]);
      }
    }
    const p = figures(await panelPage.evaluate(() => window.latencies));
    const b = figures(await barePage.evaluate(() => window.latencies));
    const ms = (v) => v.toFixed(2) + ' ms';
    console.log(`panel: a notification from the library's callback to its arrival in the page (headless Chromium), ${p.n} changes`);
    console.log('| figure | orvoctl panel | bare server, same HTTP library, same run | ratio | goal |');
    console.log('|---|---:|---:|---:|---|');
    console.log(`| median | ${ms(p.median)} | ${ms(b.median)} | ${(p.median / b.median).toFixed(2)}x | within 16 ms and 1.5x |`);
    console.log(`| p99 | ${ms(p.p99)} | ${ms(b.p99)} | ${(p.p99 / b.p99).toFixed(2)}x | within 16 ms |`);
    console.log(`| largest | ${ms(p.max)} | ${ms(b.max)} | | |`);
    console.log('(the page\'s clock has a resolution of 0.1 ms; both sides stamp with the system clock)');
  } finally {
    await browser.close();
    await panel.stop();
    server.kill();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

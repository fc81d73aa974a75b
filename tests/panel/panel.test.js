// orvoctl panel against a running machine: its HTTP API, its event stream,
// and its page driven in a real browser, with orvoctl changing the machine
// from other processes. The same file runs on both builds (see lib.js).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const h = require('./lib.js');

let panel, browser, page;
// The machine's endpoints, as another process lists them.
let devices, playback, record;

const api = (p, o) => h.get(panel, '/api/' + p, o);
const apiPost = (p, body, o) => h.post(panel, '/api/' + p, body, o);
async function state() {
  const r = await api('state');
  assert.equal(r.status, 200, r.text);
  return r.json;
}
// Everything the library reports, without the panel's own counters.
async function snapshot() {
  const s = await state();
  delete s.live;
  return s;
}
async function setting(name) {
  return (await h.orvoctlJson('get', name)).value;
}
function assertOneLineError(r, what) {
  assert.match(String(r.headers['content-type']), /^application\/json/, what + ': content type');
  assert.equal(r.text.trim().split('\n').length, 1, what + ': one line');
  assert.deepEqual(Object.keys(r.json || {}), ['error'], what + ': ' + r.text);
  assert.equal(typeof r.json.error, 'string');
  assert.ok(r.json.error.length > 0);
}
const card = (direction, index) => `[data-endpoint="${direction}:${index}"]`;

before(async () => {
  panel = await h.startPanel();
  browser = await h.startBrowser();
  devices = await h.orvoctlJson('devices');
  // The endpoints the checks work on: an active playback endpoint with a
  // volume, and a record endpoint with a switch among its controls.
  playback = devices.find((d) => d.direction === 'playback' && d.state === 'active' && d.channels > 0);
  record = devices.find((d) => d.direction === 'record' && d.state === 'active');
  assert.ok(playback && record, 'the machine has an active playback and an active record endpoint');
});

after(async () => {
  if (browser) await browser.close();
  if (panel) await panel.stop();
});

test('the API refuses a request without the right token, and nothing changes', async () => {
  const before = await snapshot();
  const width = await setting('width');
  const cases = [
    { name: 'a read without the token', method: 'GET', path: '/api/state', token: null },
    { name: 'the event stream without the token', method: 'GET', path: '/api/events', token: null },
    { name: 'a change without the token', method: 'POST', path: '/api/effects/settings/width', body: { value: width + 7 }, token: null },
    { name: 'a change with a wrong token', method: 'POST', path: '/api/effects/settings/width', body: { value: width + 7 }, token: 'f'.repeat(32) },
    { name: 'a change with a token one digit short', method: 'POST', path: '/api/effects/settings/width', body: { value: width + 7 }, token: panel.token.slice(1) },
    { name: 'a change with the token in the address only', method: 'POST', path: '/api/effects/settings/width?token=' + panel.token, body: { value: width + 7 }, token: null },
    { name: 'a volume change without the token', method: 'POST', path: `/api/endpoints/playback/${playback.index}/volume`, body: { volume: 1 }, token: null },
    { name: 'a shutdown without the token', method: 'POST', path: '/api/shutdown', body: {}, token: null },
  ];
  for (const c of cases) {
    const r = await h.request(panel, c.method, c.path, { body: c.body, token: c.token });
    assert.equal(r.status, 401, c.name + ': ' + r.text);
    assertOneLineError(r, c.name);
  }
  assert.deepEqual(await snapshot(), before);
  assert.equal(await setting('width'), width);
  assert.equal(panel.exited(), null, 'the panel still runs');
});

test('requests from other sites are refused: a foreign Origin, a rebinding Host, cross-site fetch metadata', async () => {
  const before = await snapshot();
  const width = await setting('width');
  const here = `127.0.0.1:${panel.port}`;
  const change = { method: 'POST', path: '/api/effects/settings/width', body: { value: width + 3 } };
  const cases = [
    Object.assign({ name: 'Origin of another site', headers: { Origin: 'http://evil.example' } }, change),
    Object.assign({ name: 'Origin "null" (a sandboxed frame, a file)', headers: { Origin: 'null' } }, change),
    Object.assign({ name: 'Origin of another server on this machine', headers: { Origin: `http://127.0.0.1:${panel.port + 1}` } }, change),
    Object.assign({ name: 'Origin over https', headers: { Origin: `https://${here}` } }, change),
    Object.assign({ name: 'Host of a rebinding name', headers: { Host: `rebinding.test:${panel.port}` } }, change),
    Object.assign({ name: 'Host naming another port', headers: { Host: `127.0.0.1:${panel.port + 1}` } }, change),
    Object.assign({ name: 'Sec-Fetch-Site cross-site', headers: { 'Sec-Fetch-Site': 'cross-site' } }, change),
    { name: 'a read with a foreign Origin', method: 'GET', path: '/api/state', headers: { Origin: 'http://evil.example' } },
    { name: 'the page under a rebinding Host', method: 'GET', path: '/', headers: { Host: `rebinding.test:${panel.port}` } },
    { name: 'the event stream under a rebinding Host', method: 'GET', path: '/api/events', headers: { Host: `rebinding.test:${panel.port}` } },
  ];
  for (const c of cases) {
    const r = await h.request(panel, c.method, c.path, { body: c.body, headers: c.headers });
    assert.equal(r.status, 403, c.name + ': ' + r.text);
    assertOneLineError(r, c.name);
  }
  // The same change from this machine's own names goes through.
  for (const host of [`localhost:${panel.port}`, here]) {
    const r = await h.request(panel, 'GET', '/api/server', { headers: { Host: host, Origin: 'http://' + host } });
    assert.equal(r.status, 200, host + ': ' + r.text);
  }
  assert.deepEqual(await snapshot(), before);
  assert.equal(await setting('width'), width);
});

test('a bad request gets a 4xx with a one-line JSON error, and nothing changes', async () => {
  const s = await state();
  const p = `/api/endpoints/playback/${playback.index}`;
  const recordEndpoint = s.record.endpoints[record.index];
  const stage = recordEndpoint.controls.find((c) => c.type === 'volume');
  const anyControl = recordEndpoint.controls[0];
  const unsupported = [0, 1, 2, 3, 4].find((m) => !s.effects.speakers.supported.some((x) => x.mode === m));
  const presets = s.effects.preset.count;
  const cases = [
    { path: '/api/effects/settings/width', body: { value: 'wide' }, status: 400 },
    { path: '/api/effects/settings/width', body: { value: 2.5 }, status: 400 },
    { path: '/api/effects/settings/width', body: { value: 2147483648 }, status: 400 },
    { path: '/api/effects/settings/width', body: {}, status: 400 },
    { path: '/api/effects/settings/width', body: { value: 1, extra: 2 }, status: 400 },
    { path: '/api/effects/settings/width', body: '{"value": 1', status: 400 },
    { path: '/api/effects/settings/width', body: '[1]', status: 400 },
    { path: '/api/effects/settings/width', body: '{"value": 1}', contentType: 'text/plain', status: 415 },
    { path: '/api/effects/settings/width', body: '{"value": 1, "pad": "' + 'x'.repeat(5000) + '"}', status: 413 },
    { path: '/api/effects/settings/width', body: '{"value": 1}', chunked: true, status: 411 },
    { path: '/api/effects/settings/loudness-war', body: { value: 1 }, status: 404 },
    { path: '/api/effects/settings/preset', body: { value: 1 }, status: 404 },
    { path: p + '/volume', body: { volume: 32768 }, status: 400 },
    { path: p + '/volume', body: { volume: -1 }, status: 400 },
    { path: p + '/volume', body: { volume: 100, channel: playback.channels }, status: 400 },
    { path: p + '/volume', body: { level: 100 }, status: 400 },
    { path: p + '/mute', body: { mute: 1 }, status: 400 },
    { path: `/api/endpoints/playback/${s.playback.count}/volume`, body: { volume: 1 }, status: 404 },
    { path: '/api/endpoints/playback/-1/volume', body: { volume: 1 }, status: 404 },
    { path: '/api/endpoints/sideways/0/volume', body: { volume: 1 }, status: 404 },
    { path: `/api/endpoints/record/${record.index}/controls/${recordEndpoint.controls.length}`, body: { value: 0 }, status: 404 },
    { path: `/api/endpoints/record/${record.index}/controls/0`, body: { value: anyControl.type === 'volume' ? anyControl.maximum + 1 : 2 }, status: 400 },
    stage && stage.step > 1 && { path: `/api/endpoints/record/${record.index}/controls/${stage.control}`, body: { value: stage.minimum + 1 }, status: 400 },
    { path: '/api/effects/eq/7', body: { gain: 1 }, status: 404 },
    { path: '/api/effects/eq/3', body: {}, status: 400 },
    { path: '/api/effects/eq/3', body: { gain: 1, tilt: 1 }, status: 400 },
    { path: '/api/effects/speakers', body: { mode: 5 }, status: 400 },
    unsupported !== undefined && { path: '/api/effects/speakers', body: { mode: unsupported }, status: 400 },
    { path: '/api/effects/preset/apply', body: { preset: 0 }, status: 400 },
    { path: '/api/effects/preset/apply', body: { preset: presets + 1 }, status: 400 },
    { path: '/api/effects/preset/undo', body: {}, status: 404 },
    { path: '/api/effects/preset/save', body: { now: true }, status: 400 },
    { path: '/api/effects/bass', body: { mode: '2' }, status: 400 },
    { path: '/api/meters', body: { on: 1 }, status: 400 },
    { path: '/api/nothing-here', body: {}, status: 404 },
    { method: 'PUT', path: '/api/effects/settings/width', body: { value: 1 }, status: 405 },
    { method: 'DELETE', path: '/api/state', status: 405 },
    { method: 'OPTIONS', path: '/api/effects/settings/width', status: 405 },
  ].filter(Boolean);
  const before = await snapshot();
  for (const c of cases) {
    const headers = {};
    if (c.contentType) headers['Content-Type'] = c.contentType;
    const body = c.body === undefined ? undefined : typeof c.body === 'string' ? c.body : JSON.stringify(c.body);
    if (c.chunked) headers['Transfer-Encoding'] = 'chunked';
    const r = await h.request(panel, c.method || 'POST', c.path, { body: c.chunked ? body.length.toString(16) + '\r\n' + body + '\r\n0\r\n\r\n' : body, headers });
    const what = `${c.method || 'POST'} ${c.path} ${body === undefined ? '' : body.slice(0, 60)}`;
    assert.equal(r.status, c.status, what + ': ' + r.text);
    assertOneLineError(r, what);
  }
  assert.deepEqual(await snapshot(), before, 'nothing changed');
  assert.equal(panel.exited(), null, 'the panel still runs');
});

test('a change through the API is what another process reads', async () => {
  const width = (await setting('width')) + 11;
  let r = await apiPost('effects/settings/width', { value: width });
  assert.equal(r.status, 200, r.text);
  assert.equal(r.json.value, width);
  assert.equal(await setting('width'), width);

  r = await apiPost(`endpoints/playback/${playback.index}/volume`, { volume: 9830 });
  assert.equal(r.status, 200, r.text);
  await h.until('the volume in another process', async () => (await h.orvoctlJson('volume', String(playback.index))).volume === 9830);

  r = await apiPost('effects/eq/2', { gain: 5, q: 14 });
  assert.equal(r.status, 200, r.text);
  const band = (await h.orvoctlJson('eq')).bands[2];
  assert.equal(band.gain, 5);
  assert.equal(band.q, 14);

  const muted = (await h.orvoctlJson('mute', String(playback.index))).mute;
  r = await apiPost(`endpoints/playback/${playback.index}/mute`, { mute: !muted });
  assert.equal(r.status, 200, r.text);
  await h.until('the mute in another process', async () => (await h.orvoctlJson('mute', String(playback.index))).mute === !muted);
  await apiPost(`endpoints/playback/${playback.index}/mute`, { mute: muted });
});

test('the event stream carries every notification with its code and index, and the changes made through the panel', async () => {
  const es = h.events(panel);
  try {
    await h.until('hello', () => es.find((e) => e.type === 'hello'));
    assert.equal(es.status(), 200);
    assert.equal((await h.orvoctl('sim', 'volume', `playback:${playback.index}`, '33')).code, 0);
    const volume = await h.until('code 27', () => es.find((e) => e.type === 'notify' && e.data.code === 27 && e.data.index === playback.index));
    assert.ok(volume.id > 0 && volume.data.seq === volume.id);
    assert.ok(Math.abs(volume.data.at / 1000 - Date.now()) < 600000, 'the time stamp is the wall clock in microseconds');

    assert.equal((await h.orvoctl('set', 'ambience', '31')).code, 0);
    await h.until('code 20 from another process', () => es.find((e) => e.type === 'notify' && e.data.code === 20));

    assert.equal((await apiPost('effects/settings/reflections', { value: 4 })).status, 200);
    const mine = await h.until('the panel\'s own change', () => es.find((e) => e.type === 'change' && e.data.what === 'reflections'));
    assert.equal(mine.data.scope, 'effects');
    // Numbered in the order they were sent.
    const ids = es.got.filter((e) => e.id).map((e) => e.id);
    assert.deepEqual(ids, [...ids].sort((a, b) => a - b));
  } finally {
    es.close();
  }
});

test('a page that goes away costs nothing, and the number of streams is bounded', async () => {
  const gone = Array.from({ length: 24 }, () => h.events(panel));
  await h.until('24 streams to begin', () => gone.every((e) => e.status() === 200 || e.status() === 503) && gone.some((e) => e.got.length));
  for (const e of gone) e.close();
  await h.until('every stream to be let go', async () => (await api('server')).json.streams === 0);

  const open = Array.from({ length: 16 }, () => h.events(panel));
  await h.until('16 streams', async () => open.every((e) => e.find((x) => x.type === 'hello')));
  const extra = await api('events');
  assert.equal(extra.status, 503, extra.text);
  assertOneLineError(extra, 'the seventeenth stream');
  for (const e of open) e.close();
  await h.until('the streams to be let go', async () => (await api('server')).json.streams === 0);
  const again = h.events(panel);
  await h.until('a new stream', () => again.find((x) => x.type === 'hello'));
  again.close();
});

test('the page shows the machine\'s endpoints, controls and jacks as the library reports them', async () => {
  devices = await h.orvoctlJson('devices');
  page = await browser.page(panel.url);
  await page.waitForSelector(card('playback', 0), { timeout: h.PATIENCE });
  assert.ok(!page.url().includes('token'), 'the token is taken out of the address bar');
  await page.evaluate(() => { window.notReloaded = true; });
  const cards = await page.$$('[data-endpoint]');
  assert.equal(cards.length, devices.length);
  for (const d of devices) {
    const sel = card(d.direction, d.index);
    const text = await page.textContent(sel);
    assert.ok(text.includes(d.description), `${sel} shows "${d.description}"`);
    assert.ok(text.includes(d.adapter), `${sel} shows its adapter`);
    assert.ok(text.includes(d.state), `${sel} shows its state`);
    if (d.volumePercent !== undefined && d.volumePercent !== null)
      assert.equal(await page.textContent(`${sel} [data-role=volume-text]`), d.volumePercent + '%');
    const controls = (await h.orvoctlJson('controls', 'list', String(d.index), ...(d.direction === 'record' ? ['--record'] : []))).controls;
    for (const c of controls) assert.ok(text.includes(c.name), `${sel} shows the control "${c.name}"`);
    const jacks = (await h.orvoctlJson('jacks', String(d.index), ...(d.direction === 'record' ? ['--record'] : []))).jacks;
    const colors = await page.$$eval(`${sel} [data-color]`, (list) => list.map((e) => e.dataset.color));
    assert.deepEqual(colors, jacks.map((j) => '#' + (j.color & 0xffffff).toString(16).padStart(6, '0')), `${sel} jacks`);
  }
  const settings = await h.orvoctlJson('get');
  for (const name of ['width', 'ambience', 'deep-bass-freq', 'low-cut-freq'])
    assert.equal(await page.inputValue(`[data-setting="${name}"]`), String(settings[name]), name);
  assert.deepEqual(page.problems, []);
  await page.screenshot({ path: h.screenshotPath('overview'), fullPage: true });
});

test('moving a slider changes what orvoctl reports in another process', async () => {
  const sel = card('playback', playback.index);
  await page.fill(`${sel} [data-role=volume]`, '37');
  await h.until('orvoctl volume to report 37%', async () => (await h.orvoctlJson('volume', String(playback.index))).volumePercent === 37);
  await h.until('the page to read 37% back', async () => (await page.textContent(`${sel} [data-role=volume-text]`)) === '37%');

  await page.fill('[data-role=gain-slider][data-band="3"]', '7');
  await h.until('orvoctl eq to report +7 dB in band 3', async () => (await h.orvoctlJson('eq')).bands[3].gain === 7);

  await page.fill('[data-setting="width"]', '42');
  await page.press('[data-setting="width"]', 'Enter');
  await h.until('orvoctl get width to report 42', async () => (await setting('width')) === 42);

  const recordCard = card('record', record.index);
  const stage = (await h.orvoctlJson('controls', 'list', String(record.index), '--record')).controls.find((c) => c.type === 'volume');
  if (stage) {
    const target = stage.value === stage.maximum ? stage.minimum : stage.maximum;
    await page.fill(`${recordCard} [data-role=control][data-control="${stage.control}"]`, String(Math.round(target * 10)));
    await h.until(`orvoctl controls to report ${target} dB`, async () =>
      (await h.orvoctlJson('controls', 'list', String(record.index), '--record')).controls[stage.control].value === target);
  }
});

test('changes made elsewhere appear on the page without a reload', async (t) => {
  const sel = card('playback', playback.index);
  const s = await state();
  const agc = s.record.endpoints[record.index].controls.find((c) => c.type === 'agc' || c.type === 'loudness');
  const preset = s.effects.preset.current === 3 ? 2 : 3;
  const cases = [
    {
      name: 'a volume moved in the system mixer (orvoctl sim volume)',
      act: ['sim', 'volume', `playback:${playback.index}`, '65'],
      seen: () => page.textContent(`${sel} [data-role=volume-text]`).then((v) => v === '65%'),
    },
    agc && {
      name: 'a control switched in the system (orvoctl sim control)',
      act: ['sim', 'control', `record:${record.index}`, agc.name, agc.value ? 'off' : 'on'],
      seen: () => page.isChecked(`${card('record', record.index)} [data-role=control][data-control="${agc.control}"]`).then((on) => on === !agc.value),
    },
    {
      name: 'a preset applied by another process (orvoctl preset apply)',
      act: ['preset', 'apply', String(preset)],
      seen: () => page.getAttribute('#preset-info', 'data-current').then((v) => v === String(preset)),
    },
    {
      name: 'an effect setting changed by another process (orvoctl set)',
      act: ['set', 'ambience', '55'],
      seen: () => page.inputValue('[data-setting="ambience"]').then((v) => v === '55'),
    },
    {
      name: 'an endpoint plugged in (orvoctl sim add), which rebuilds the list',
      act: ['sim', 'add', 'playback', 'USB Headset', '--adapter', 'Orvo USB Audio'],
      seen: () => page.$$eval('[data-endpoint^="playback:"] .ep-name', (l) => l.map((e) => e.textContent)).then((names) => names.includes('USB Headset')),
    },
  ].filter(Boolean);
  for (const c of cases) {
    const r = await h.orvoctl(...c.act);
    assert.equal(r.code, 0, `orvoctl ${c.act.join(' ')}: ${r.stderr}`);
    const returned = Date.now();
    await h.until(c.name, c.seen);
    t.diagnostic(`${c.name}: on the page ${Date.now() - returned} ms after the command returned`);
  }
  assert.equal(await page.evaluate(() => window.notReloaded), true, 'the page was not reloaded');
  const rows = await page.$$eval('#log li[data-code]', (l) => l.map((e) => e.dataset.code + ' ' + e.querySelector('.name').textContent));
  for (const expected of ['27 PlaybackVolume', '13 Preset', '20 Ambience', '0 PlaybackReinit']) assert.ok(rows.includes(expected), `the log shows "${expected}"`);
  if (agc) assert.ok(rows.includes('39 RecordControl'), 'the log shows "39 RecordControl"');
  assert.deepEqual(page.problems, []);
  await page.screenshot({ path: h.screenshotPath('after-changes'), fullPage: true });
});

test('two tabs stay in step', async () => {
  const other = await browser.page(panel.url);
  try {
    await other.waitForSelector(card('playback', 0), { timeout: h.PATIENCE });
    await page.fill('[data-setting="width"]', '23');
    await page.press('[data-setting="width"]', 'Enter');
    await h.until('the other tab to show width 23', async () => (await other.inputValue('[data-setting="width"]')) === '23');

    const sel = card('playback', playback.index);
    await other.fill(`${sel} [data-role=volume]`, '44');
    await h.until('the first tab to show 44%', async () => (await page.textContent(`${sel} [data-role=volume-text]`)) === '44%');

    await other.click(`${sel} [data-role=mute]`);
    await h.until('the first tab to show the mute', async () => (await page.getAttribute(`${sel} [data-role=mute]`, 'aria-pressed')) === 'true');
    await page.click(`${sel} [data-role=mute]`);
    await h.until('the other tab to show it unmuted', async () => (await other.getAttribute(`${sel} [data-role=mute]`, 'aria-pressed')) === 'false');
    assert.deepEqual(other.problems, []);
    await other.screenshot({ path: h.screenshotPath('second-tab'), fullPage: true });
  } finally {
    await other.context().close();
  }
});

test('the equaliser curve changes when a band changes', async () => {
  const curve = () => page.getAttribute('#eq-path', 'd');
  const first = await curve();
  await page.fill('[data-role=gain][data-band="5"]', '9');
  await page.press('[data-role=gain][data-band="5"]', 'Enter');
  await h.until('band 5 at +9 dB', async () => (await h.orvoctlJson('eq')).bands[5].gain === 9);
  const second = await h.until('the curve to change', async () => { const d = await curve(); return d !== first && d; });
  assert.equal((await h.orvoctl('eq', '1', '--gain', '-7')).code, 0);
  await h.until('the curve to follow a change made by another process', async () => (await curve()) !== second);
  assert.equal(await page.inputValue('[data-role=gain][data-band="1"]'), '-7');
  const shape = await page.$eval('#eq-curve', (node) => node.getBoundingClientRect().toJSON());
  await page.screenshot({ path: h.screenshotPath('equaliser'), clip: { x: shape.x - 16, y: shape.y - 50, width: shape.width + 32, height: shape.height + 260 } });
});

test('meter notifications bring the levels and the processing state live', async () => {
  await page.click('label.switch:has(#meters)');
  await h.until('meter notifications on', async () => (await api('server')).json.meters === true);
  assert.equal((await h.orvoctl('sim', 'status', `playback:${playback.index}`, '--levels', '10,12,14', '--state', '2')).code, 0);
  const sel = card('playback', playback.index);
  await h.until('the levels on the page', async () => {
    const text = await page.textContent(`${sel} [data-role=level-text]`);
    return text.startsWith('10 12 14') && text.includes('processing state 2');
  });
  const rows = await page.$$eval('#log li[data-code]', (l) => l.map((e) => e.dataset.code));
  assert.ok(rows.includes('40') && rows.includes('25'), 'the log shows codes 40 and 25: ' + rows.join(' '));
  await page.click('label.switch:has(#meters)');
  await h.until('meter notifications off', async () => (await api('server')).json.meters === false);
});

test('a page of another site cannot change anything, nor read', async () => {
  const width = await setting('width');
  const before = await snapshot();
  const target = `http://127.0.0.1:${panel.port}`;
  // The attacker's page: requests it can make without the panel's consent.
  const evil = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!doctype html><form id="f" method="POST" enctype="text/plain" action="${target}/api/effects/settings/width">
<input name='{"value": 99, "x": "' value='"}'></form><script>
const t = ${JSON.stringify(target)};
Promise.allSettled([
  fetch(t + '/api/effects/settings/width', { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: '{"value": 99}' }),
  fetch(t + '/api/effects/settings/width', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Orvo-Token': 'guess' }, body: '{"value": 99}' }),
  fetch(t + '/api/state').then((r) => r.text()),
]).then((r) => { window.results = r.map((x) => x.status); document.title = 'done'; });
</script>`);
  });
  await new Promise((r) => evil.listen(0, '127.0.0.1', r));
  const attacker = await browser.page(`http://127.0.0.1:${evil.address().port}/`);
  try {
    await h.until('the attacker\'s requests', async () => (await attacker.title()) === 'done');
    const results = await attacker.evaluate(() => window.results);
    assert.equal(results[1], 'rejected', 'a request with a header of its own needs a permission the server never gives');
    assert.equal(results[2], 'rejected', 'the state cannot be read from another site');
    await Promise.all([attacker.waitForNavigation({ timeout: h.PATIENCE }).catch(() => {}), attacker.evaluate(() => document.getElementById('f').submit())]);
    assert.match(await attacker.content(), /refused/, 'the form post is refused');
    // A rebinding name: the attacker's own site, resolved to this machine.
    const rebound = await attacker.goto(`http://rebinding.test:${panel.port}/?token=${panel.token}`);
    assert.equal(rebound.status(), 403);
  } finally {
    await attacker.context().close();
    evil.close();
  }
  assert.equal(await setting('width'), width);
  assert.deepEqual(await snapshot(), before);
});

test('a shutdown request ends the panel cleanly and frees the library', async () => {
  const second = await h.startPanel();
  const r = await h.post(second, '/api/shutdown', {});
  assert.equal(r.status, 200, r.text);
  const exit = await second.exit;
  assert.deepEqual(exit, { code: 0, signal: null });
  assert.deepEqual(JSON.parse(second.lines().pop()), { stopped: true, freed: true });
});

test('Ctrl-C ends the panel cleanly while pages are open, and the library is freed', async () => {
  await page.screenshot({ path: h.screenshotPath('panel'), fullPage: false });
  const exit = await panel.stop();
  assert.deepEqual(exit, { code: 0, signal: null }, panel.stderr());
  assert.deepEqual(JSON.parse(panel.lines().pop()), { stopped: true, freed: true });
  await h.until('the page to see the server gone', async () => (await page.textContent('#live')) !== 'live');
});

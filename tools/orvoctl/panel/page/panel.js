// The panel's page: reads the library's state through the JSON API, follows
// its notifications through the event stream, and reads again what each one
// says has changed.
'use strict';

(() => {
  // ---- the token: from the printed address, kept for reloads of this tab ----
  const params = new URLSearchParams(location.search);
  let token = params.get('token') || sessionStorage.getItem('orvo-token') || '';
  if (params.has('token')) {
    sessionStorage.setItem('orvo-token', token);
    // Out of the address bar, the history and what a screenshot shows.
    history.replaceState(null, '', location.pathname);
  }

  const CODE_NAMES = {
    0: 'PlaybackReinit', 1: 'DefaultPlayback', 2: 'Power', 3: 'BassMgmtMode', 4: 'DeviceFormat',
    6: 'SubXoverFreq', 7: 'RoomDepth', 10: 'SurroundFaderX', 11: 'SurroundFaderY', 12: 'CenterLevel',
    13: 'Preset', 14: 'Dynamics', 15: 'Brilliance', 16: 'Solo', 17: 'DeepBass', 18: 'AudioContrast',
    19: 'Width', 20: 'Ambience', 21: 'Reflections', 22: 'UserEQBandFreq', 23: 'UserEQBandQ',
    24: 'UserEQBandGain', 25: 'PlaybackMeters', 26: 'UserEQPower', 27: 'PlaybackVolume', 28: 'RecordVolume',
    29: 'RecordReinit', 30: 'DefaultRecord', 31: 'PlaybackMute', 32: 'RecordMute', 33: 'RecordMeters',
    34: 'LowCutPower', 35: 'LowCutFreq', 36: 'DeepBassFreq', 37: 'DeepBassQ', 38: 'PlaybackControl',
    39: 'RecordControl', 40: 'ProcessingState',
  };
  const SPEAKERS = ['FL', 'FR', 'FC', 'LFE', 'BL', 'BR', 'FLC', 'FRC', 'BC', 'SL', 'SR', 'TC', 'TFL', 'TFC', 'TFR', 'TBL', 'TBC', 'TBR'];
  const CONNECTIONS = ['unknown', '3.5 mm', '6.3 mm', 'ATAPI internal', 'RCA', 'optical', 'other digital', 'other analog',
    'multichannel DIN', 'XLR', 'RJ-11', 'combination'];
  const PLACES = ['', 'rear', 'front', 'left', 'right', 'top', 'bottom', 'rear panel', 'riser', 'inside lid', 'drive bay',
    'HDMI', 'outside lid', 'ATAPI'];
  const MAX_VOLUME = 32767;
  const EQ_RANGE = 15;  // the sliders' dB; the number beside each takes any value
  const LOG_LENGTH = 250;

  const $ = (id) => document.getElementById(id);
  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null || v === false) continue;
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else if (k === 'style') Object.assign(e.style, v);  // the page's policy allows no style attribute
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v === true ? '' : v);
    }
    for (const c of children) if (c !== null && c !== undefined) e.append(c);
    return e;
  }
  const svg = (tag, attrs) => {
    const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    return e;
  };
  // Rebuilds a part of the page only when what it shows has changed: less
  // work for the browser between two notifications.
  const shown = new WeakMap();
  function changed(node, ...what) {
    const key = JSON.stringify(what);
    if (shown.get(node) === key) return false;
    shown.set(node, key);
    return true;
  }
  const percent = (units) => Math.round(units * 100 / MAX_VOLUME);
  const units = (p) => Math.round(p * MAX_VOLUME / 100);
  const db = (tenths) => (tenths > 0 ? '+' : '') + (tenths / 10).toFixed(1) + ' dB';
  const humanize = (name) => name.replace(/-/g, ' ').replace(/^./, (c) => c.toUpperCase()).replace(/\bq\b/, 'Q').replace(/\beq\b/, 'EQ')
    .replace(/\bfreq\b/, 'frequency').replace(/\bxover\b/, 'crossover');

  // ---- talking to the server ----
  async function api(path, body) {
    const options = { headers: { 'X-Orvo-Token': token } };
    if (body !== undefined) {
      options.method = 'POST';
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
    const response = await fetch('/api/' + path, options);
    const reply = await response.json().catch(() => ({ error: response.statusText }));
    if (!response.ok) throw new Error(reply.error || response.statusText);
    return reply;
  }

  let toastTimer = 0;
  function toast(message) {
    const t = $('toast');
    t.textContent = message;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.hidden = true; }, 5000);
  }
  // A change the server refused is shown, and the page reads everything again
  // (what it shows may have been ahead of the library); the result is then null.
  const change = (path, body) => api(path, body).catch((e) => { toast(e.message); refresh('all'); return null; });

  // ---- reading again: one request per scope at a time, the latest wish kept ----
  const state = { playback: null, record: null, effects: null, live: null };
  const scopes = new Map();
  function refresh(scope) {
    let s = scopes.get(scope);
    if (!s) { s = { busy: false, again: false, waiting: [] }; scopes.set(scope, s); }
    if (s.busy) { s.again = true; return; }
    s.busy = true;
    s.again = false;
    read(scope).catch((e) => toast('cannot read ' + scope + ': ' + e.message)).finally(() => {
      s.busy = false;
      if (s.again) { refresh(scope); return; }
      for (const done of s.waiting.splice(0)) done();
    });
  }
  // Settles once what `refresh(scope)` asked for has been read and shown.
  function afterRead(scope) {
    const s = scopes.get(scope);
    if (!s || !s.busy) return Promise.resolve();
    return new Promise((resolve) => s.waiting.push(resolve));
  }
  async function read(scope) {
    if (scope === 'all') {
      const all = await api('state');
      state.effects = all.effects; state.live = all.live;
      takeDirection('playback', all.playback); takeDirection('record', all.record); renderEffects(); renderLive();
      return;
    }
    if (scope === 'effects') { state.effects = await api('effects'); renderEffects(); return; }
    const [direction, index] = scope.split(':');
    if (index === undefined) { takeDirection(direction, await api('endpoints/' + direction)); return; }
    const endpoint = await api('endpoints/' + direction + '/' + index);
    const list = state[direction];
    if (!list || !list.endpoints[+index] || list.endpoints[+index].id !== endpoint.id) { refresh(direction); return; }
    list.endpoints[+index] = endpoint;
    updateCard(direction, endpoint);
  }

  // A direction's list as read; while the library rebuilds it (between the
  // codes 0 and 29 of one device change, say) the page keeps what it shows and
  // reads again a moment later.
  function takeDirection(direction, list) {
    if (list.available === false) {
      setTimeout(() => refresh(direction), 200);
      return;
    }
    state[direction] = list;
    renderDirection(direction);
  }

  // What a notification code asks to read again.
  function scopesOf(code, index) {
    switch (code) {
      case 0: case 29: return ['all'];
      case 1: case 38: return ['playback'];
      case 30: case 39: return ['record'];
      case 25: case 27: case 31: case 40: return ['playback:' + index];
      case 28: case 32: case 33: return ['record:' + index];
      default: return ['effects'];
    }
  }

  // ---- endpoints ----
  const cards = { playback: new Map(), record: new Map() };
  let structure = { playback: '', record: '' };

  function shapeOf(list) {
    return list.endpoints.map((e) => [e.id, e.index, e.volume ? e.volume.channels.length : -1, e.controls.map((c) => c.type).join(),
      e.jacks.length, e.direction].join('|')).join(';');
  }

  function renderDirection(direction) {
    const list = state[direction];
    if (!list) return;
    $(direction + '-count').textContent = list.count + (list.count === 1 ? ' endpoint' : ' endpoints');
    const shape = shapeOf(list);
    const container = $(direction + '-list');
    if (shape !== structure[direction]) {
      structure[direction] = shape;
      cards[direction].clear();
      container.replaceChildren(...list.endpoints.map((e) => buildCard(direction, e)));
      if (!list.endpoints.length) container.append(el('div', { class: 'card muted', text: 'No ' + direction + ' endpoint.' }));
    }
    for (const e of list.endpoints) updateCard(direction, e);
  }

  // A control the user is moving keeps its value until it is let go.
  function holdWhileMoving(input) {
    input.addEventListener('pointerdown', () => { input.dataset.held = '1'; });
    const release = () => { delete input.dataset.held; };
    input.addEventListener('pointerup', release);
    input.addEventListener('pointercancel', release);
    input.addEventListener('blur', release);
  }
  // Sends at most one change per interval while a slider moves, and the last one always.
  function throttled(send, interval = 60) {
    let last = 0, timer = 0, value;
    return (v) => {
      value = v;
      const wait = last + interval - Date.now();
      clearTimeout(timer);
      if (wait <= 0) { last = Date.now(); send(value); } else timer = setTimeout(() => { last = Date.now(); send(value); }, wait);
    };
  }

  function slider(attrs, onValue) {
    const input = el('input', Object.assign({ type: 'range' }, attrs));
    holdWhileMoving(input);
    const send = throttled(onValue);
    input.addEventListener('input', () => send(+input.value));
    return input;
  }

  function buildCard(direction, e) {
    const key = direction + ':' + e.index;
    const path = 'endpoints/' + direction + '/' + e.index;
    const refs = {};
    refs.name = el('div', { class: 'ep-name' });
    refs.adapter = el('div', { class: 'ep-adapter' });
    refs.badges = el('div', { class: 'badges' });
    refs.select = el('button', { class: 'small', 'data-role': 'select', onclick: () => change(path + '/select', {}) }, 'Select');
    const body = el('div', { class: 'ep-body' });
    if (e.volume) {
      refs.mute = el('button', { class: 'mute', 'data-role': 'mute', 'aria-pressed': 'false',
        onclick: () => change(path + '/mute', { mute: refs.mute.getAttribute('aria-pressed') !== 'true' }) }, 'Mute');
      refs.volume = slider({ min: 0, max: 100, step: 1, 'data-role': 'volume', 'aria-label': 'Volume of ' + e.name },
        (p) => change(path + '/volume', { volume: units(p) }));
      refs.volumeText = el('span', { class: 'value', 'data-role': 'volume-text' });
      body.append(el('div', { class: 'row' }, refs.mute, refs.volume, refs.volumeText));
      refs.channels = [];
      const channels = el('details', { class: 'channels' }, el('summary', { text: 'Channels (' + e.volume.channels.length + ')' }));
      e.volume.channels.forEach((_, c) => {
        const input = slider({ min: 0, max: 100, step: 1, 'data-role': 'channel', 'data-channel': c, 'aria-label': 'Channel ' + (c + 1) },
          (p) => change(path + '/volume', { channel: c, volume: units(p) }));
        const text = el('span', { class: 'value' });
        refs.channels.push({ input, text });
        channels.append(el('div', { class: 'row' }, el('span', { class: 'label', text: 'Channel ' + (c + 1) }), input, text));
      });
      body.append(channels);
    } else {
      body.append(el('div', { class: 'muted', text: 'No volume control.' }));
    }
    refs.controls = [];
    if (e.controls.length) {
      const box = el('div', { class: 'controls' });
      for (const c of e.controls) {
        let input, text = null;
        const send = (v) => change(path + '/controls/' + c.control, { value: v });
        if (c.type === 'volume') {
          input = slider({ min: c.minimum, max: c.maximum, step: c.step > 0 ? c.step : 1, 'data-role': 'control', 'data-control': c.control,
            'aria-label': c.name }, send);
          text = el('span', { class: 'value' });
          box.append(el('div', { class: 'row' }, el('span', { class: 'label', text: c.name }), input, text),
            el('div', { class: 'range-text', text: db(c.minimum) + ' to ' + db(c.maximum) + ' in steps of ' + (c.step / 10).toFixed(1) + ' dB' }));
        } else {
          input = el('input', { type: 'checkbox', 'data-role': 'control', 'data-control': c.control, 'aria-label': c.name });
          input.addEventListener('change', () => send(input.checked ? 1 : 0));
          text = el('span', { class: 'muted' });
          box.append(el('div', { class: 'row' }, el('span', { class: 'label', text: c.name }),
            el('label', { class: 'switch' }, input, el('span', { class: 'track' }), text)));
        }
        refs.controls.push({ info: c, input, text });
      }
      body.append(box);
    }
    refs.jacks = el('div', { class: 'jacks', 'data-role': 'jacks' });
    body.append(el('div', { class: 'row' }, el('span', { class: 'label', text: 'Jacks' }), refs.jacks));
    refs.levels = el('div', { class: 'levels', 'data-role': 'levels' });
    refs.levelText = el('div', { class: 'level-text', 'data-role': 'level-text' });
    refs.meters = el('div', { class: 'meters' });
    body.append(el('div', { class: 'row' }, el('span', { class: 'label', text: 'Levels' }), refs.levels,
      el('div', {}, refs.levelText, refs.meters)));
    const card = el('article', { class: 'card endpoint', 'data-endpoint': key, 'data-id': e.id || '' },
      el('div', { class: 'ep-title' }, el('div', {}, refs.name, refs.adapter), refs.select), refs.badges, body);
    cards[direction].set(e.index, { card, refs });
    return card;
  }

  function jackChip(j) {
    const speakers = SPEAKERS.filter((_, bit) => j.channelMapping & (1 << bit)).join(' ') || 'no channels';
    const place = PLACES[j.geoLocation] || '';
    const text = [CONNECTIONS[j.connectionType] || 'type ' + j.connectionType, place, speakers].filter(Boolean).join(' · ');
    return el('span', { class: 'jack' + (j.isConnected ? '' : ' unplugged'), 'data-color': j.color,
      title: 'colour ' + j.color + ', ' + (j.isConnected ? 'connected' : 'not connected') },
      el('span', { class: 'dot', style: { background: j.color } }), text + (j.isConnected ? '' : ' (not connected)'));
  }

  function setRange(input, value) {
    if (input.dataset.held) return;
    if (String(input.value) !== String(value)) input.value = value;
  }

  function updateCard(direction, e) {
    const entry = cards[direction].get(e.index);
    if (!entry) return;
    const { card, refs } = entry;
    refs.name.textContent = e.name || '(no name)';
    refs.adapter.textContent = e.adapter || '';
    card.classList.toggle('selected', e.selected);
    card.classList.toggle('inactive', e.state !== 'active');
    refs.select.hidden = e.selected;
    const badges = [el('span', { class: 'badge state-' + (e.state || 'unknown'), text: e.state || 'state unknown' })];
    if (e.selected) badges.push(el('span', { class: 'badge selected', text: 'selected' }));
    if (e.default) badges.push(el('span', { class: 'badge default', text: 'default' }));
    badges.push(el('span', { class: 'badge effect', title: 'effect kind', text: e.effect === 'none' ? 'no effect' : e.effect }));
    if (e.wave !== null) badges.push(el('span', { class: 'badge', title: 'legacy wave device', text: 'wave ' + e.wave }));
    if (changed(refs.badges, e.state, e.selected, e.default, e.effect, e.wave)) refs.badges.replaceChildren(...badges);
    if (e.volume && refs.volume) {
      const muted = e.volume.mute === true;
      refs.mute.setAttribute('aria-pressed', String(muted));
      refs.mute.textContent = muted ? 'Muted' : 'Mute';
      if (e.volume.master !== null) {
        setRange(refs.volume, percent(e.volume.master));
        refs.volumeText.textContent = percent(e.volume.master) + '%';
        refs.volumeText.title = e.volume.master + ' of 32767';
      }
      e.volume.channels.forEach((v, c) => {
        const r = refs.channels[c];
        if (!r || v === null) return;
        setRange(r.input, percent(v));
        r.text.textContent = percent(v) + '%';
      });
    }
    e.controls.forEach((c, i) => {
      const r = refs.controls[i];
      if (!r || c.value === null) return;
      if (c.type === 'volume') { setRange(r.input, c.value); r.text.textContent = db(c.value); }
      else { r.input.checked = c.value !== 0; r.text.textContent = c.value ? 'on' : 'off'; }
    });
    if (changed(refs.jacks, e.jacks)) refs.jacks.replaceChildren(...(e.jacks.length ? e.jacks.map(jackChip) : [el('span', { class: 'muted', text: 'none reported' })]));
    if (!changed(refs.levels, e.levels, e.processing, e.meters)) return;
    const levels = e.levels.map((v) => (v === null ? 0 : v));
    const top = Math.max(1, ...levels);
    refs.levels.replaceChildren(...levels.map((v, i) => el('span', { class: 'bar', title: 'level ' + i + ': ' + v,
      style: { height: Math.round(2 + 30 * v / top) + 'px' } })));
    refs.levelText.replaceChildren(el('div', { text: levels.join(' ') }),
      ...(e.processing ? [el('div', { text: 'processing state ' + e.processing.state + ', value ' + e.processing.value })] : []));
    refs.meters.replaceChildren(...(e.meters && /[^0]/.test(e.meters.a + e.meters.b)
      ? [meterStrip(e.meters.a, 'meter record A'), meterStrip(e.meters.b, 'meter record B')] : []));
  }

  // The meter records' bytes as published, one column each (darker is larger).
  function meterStrip(hex, title) {
    const n = hex.length / 2;
    const s = svg('svg', { class: 'meter-strip', viewBox: '0 0 ' + n + ' 1', preserveAspectRatio: 'none' });
    s.append(Object.assign(svg('title', {}), { textContent: title }));
    for (let i = 0; i < n; ++i) {
      const v = parseInt(hex.substr(i * 2, 2), 16);
      if (v) s.append(svg('rect', { x: i, y: 0, width: 1, height: 1, fill: '#16a34a', 'fill-opacity': (v / 255).toFixed(3) }));
    }
    return s;
  }

  // ---- effects ----
  let effectsBuilt = '';
  const settingInputs = new Map();
  const bandRefs = [];

  function numberInput(attrs, onCommit) {
    const input = el('input', Object.assign({ type: 'number', class: 'num', step: 1 }, attrs));
    input.addEventListener('input', () => { input.dataset.typed = '1'; });
    input.addEventListener('change', () => {
      delete input.dataset.typed;
      if (input.value === '' || !Number.isInteger(+input.value)) { toast('a whole number, please'); refresh('effects'); return; }
      onCommit(+input.value);
    });
    input.addEventListener('blur', () => { delete input.dataset.typed; });
    return input;
  }
  function setNumber(input, value) {
    if (input.dataset.typed) return;
    const text = value === null ? '' : String(value);
    if (input.value !== text) input.value = text;
  }

  function buildEffects(fx) {
    const grid = $('settings');
    settingInputs.clear();
    grid.replaceChildren(...fx.settings.map((s) => {
      const id = 'setting-' + s.name;
      const input = numberInput({ id, 'data-setting': s.name }, (v) => change('effects/settings/' + s.name, { value: v })
        .then((r) => { if (r) state.effects.settings.find((x) => x.name === s.name).value = r.value; }));
      settingInputs.set(s.name, input);
      return el('div', { class: 'setting', 'data-setting-row': s.name, title: s.field + (s.code >= 0 ? ', notification code ' + s.code : ', no notification code') },
        el('label', { for: id, text: humanize(s.name) }), input);
    }));
    const bands = $('eq-bands');
    bandRefs.length = 0;
    bands.replaceChildren(...fx.eq.bands.map((b) => {
      const path = 'effects/eq/' + b.band;
      const refs = {};
      refs.title = el('span', { class: 'band-name' });
      refs.slider = slider({ min: -EQ_RANGE, max: EQ_RANGE, step: 1, 'data-band': b.band, 'data-role': 'gain-slider',
        'aria-label': 'Gain of band ' + b.band }, (v) => { previewBand(b.band, { gain: v }); change(path, { gain: v }); });
      refs.gain = numberInput({ 'data-band': b.band, 'data-role': 'gain', 'aria-label': 'Gain of band ' + b.band },
        (v) => change(path, { gain: v }));
      refs.freq = numberInput({ 'data-band': b.band, 'data-role': 'freq', 'aria-label': 'Frequency of band ' + b.band },
        (v) => change(path, { freq: v }));
      refs.q = numberInput({ 'data-band': b.band, 'data-role': 'q', 'aria-label': 'Q of band ' + b.band },
        (v) => change(path, { q: v }));
      refs.box = el('div', { class: 'band', 'data-band-box': b.band }, refs.title, refs.slider,
        el('label', {}, 'dB', refs.gain), el('label', {}, 'Hz', refs.freq), el('label', {}, 'Q ×0.1', refs.q));
      bandRefs.push(refs);
      return refs.box;
    }));
  }

  function renderEffects() {
    const fx = state.effects;
    if (!fx) return;
    const shape = fx.settings.map((s) => s.name).join() + '|' + fx.eq.bands.length;
    if (shape !== effectsBuilt) { effectsBuilt = shape; buildEffects(fx); }
    $('effects-endpoint').textContent = fx.endpoint ? 'of ' + (fx.endpoint.name || 'playback ' + fx.endpoint.index) + ' (playback ' + fx.endpoint.index + ')' : 'no playback endpoint selected';
    $('effects-unavailable').hidden = fx.available;
    $('effects').classList.toggle('unavailable', !fx.available);
    for (const s of fx.settings) {
      const input = settingInputs.get(s.name);
      if (!input) continue;
      const before = input.value;
      setNumber(input, s.value);
      if (before !== '' && before !== input.value) flash(input.closest('.setting'));
    }
    fx.eq.bands.forEach((b, i) => {
      const r = bandRefs[i];
      if (!r) return;
      r.title.textContent = 'Band ' + b.band;
      if (b.gain !== null) setRange(r.slider, Math.max(-EQ_RANGE, Math.min(EQ_RANGE, b.gain)));
      setNumber(r.gain, b.gain);
      setNumber(r.freq, b.freq);
      setNumber(r.q, b.q);
    });
    $('eq-info').textContent = 'type ' + (fx.eq.type ?? '?') + ' · power ' + (fx.eq.power ?? '?') + ' · ' + fx.eq.bands.length + ' bands';
    drawCurve(fx.eq.bands);

    const select = $('preset-select');
    const count = fx.preset.count || 0;
    if (select.options.length !== count) {
      select.replaceChildren(...Array.from({ length: count }, (_, i) => el('option', { value: i + 1, text: 'Preset ' + (i + 1) })));
    }
    if (fx.preset.current !== null && document.activeElement !== select) select.value = String(fx.preset.current);
    $('preset-info').textContent = fx.preset.current !== null ? 'current: ' + fx.preset.current + ' of ' + count : 'not available';
    $('preset-info').dataset.current = fx.preset.current ?? '';

    const modes = $('speaker-modes');
    if (changed(modes, fx.speakers)) {
      const names = ['stereo (0)', 'stereo', 'quad', '5.1', '7.1'];
      const supported = new Set(fx.speakers.supported.map((m) => m.mode));
      modes.replaceChildren(...names.map((n, m) => el('button', { 'data-mode': m, 'aria-pressed': String(fx.speakers.mode === m),
        disabled: !supported.has(m), title: supported.has(m) ? 'speaker mode ' + m : 'the jacks offer no such layout',
        onclick: () => change('effects/speakers', { mode: m }) }, n)));
    }
    $('speaker-info').textContent = fx.speakers.mode !== null ? 'mode ' + fx.speakers.mode + ' (' + fx.speakers.name + ')' : 'mode unknown';
    setNumber($('bass-mode'), fx.bass.mode);
  }

  function flash(node) {
    if (!node) return;
    node.classList.remove('flash');
    void node.offsetWidth;
    node.classList.add('flash');
  }

  // ---- the equaliser's response: peaking bands (the usual biquad) at 48 kHz ----
  const EQ_RATE = 48000;
  const CURVE = { w: 640, h: 230, left: 38, right: 20, top: 12, bottom: 24, fMin: 20, fMax: 20000 };
  let previewed = null;
  function previewBand(band, values) {
    if (!state.effects) return;
    previewed = state.effects.eq.bands.map((b) => (b.band === band ? Object.assign({}, b, values) : b));
    drawCurve(previewed);
  }
  function bandResponse(b, f) {
    if (b.freq === null || b.gain === null || b.q === null) return 0;
    const f0 = Math.min(Math.max(b.freq, 10), EQ_RATE / 2 - 1);
    const q = Math.max(b.q / 10, 0.05);
    const A = Math.pow(10, b.gain / 40);
    const w0 = 2 * Math.PI * f0 / EQ_RATE;
    const alpha = Math.sin(w0) / (2 * q);
    const cw = Math.cos(w0);
    const [b0, b1, b2, a0, a1, a2] = [1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A];
    const w = 2 * Math.PI * f / EQ_RATE;
    const re = (c0, c1, c2) => c0 + c1 * Math.cos(w) + c2 * Math.cos(2 * w);
    const im = (c1, c2) => -(c1 * Math.sin(w) + c2 * Math.sin(2 * w));
    const num = Math.hypot(re(b0, b1, b2), im(b1, b2));
    const den = Math.hypot(re(a0, a1, a2), im(a1, a2));
    return 20 * Math.log10(num / den);
  }
  function drawCurve(bands) {
    const c = CURVE;
    const node = $('eq-curve');
    if (!changed(node, bands)) return;
    const points = [];
    for (let i = 0; i <= 240; ++i) {
      const f = c.fMin * Math.pow(c.fMax / c.fMin, i / 240);
      points.push([f, bands.reduce((sum, b) => sum + bandResponse(b, f), 0)]);
    }
    const peak = Math.max(12, ...points.map((p) => Math.abs(p[1])), ...bands.map((b) => Math.abs(b.gain || 0)));
    const range = Math.ceil(peak / 6) * 6;
    const x = (f) => c.left + (c.w - c.left - c.right) * Math.log(f / c.fMin) / Math.log(c.fMax / c.fMin);
    const y = (g) => c.top + (c.h - c.top - c.bottom) * (1 - (g + range) / (2 * range));
    const parts = [];
    for (let g = -range; g <= range; g += 6) {
      parts.push(svg('line', { class: g === 0 ? 'zero' : 'grid', x1: c.left, x2: c.w - c.right, y1: y(g), y2: y(g) }));
      parts.push(Object.assign(svg('text', { x: c.left - 6, y: y(g) + 4, 'text-anchor': 'end' }), { textContent: (g > 0 ? '+' : '') + g }));
    }
    for (const f of [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
      parts.push(svg('line', { class: 'grid', x1: x(f), x2: x(f), y1: c.top, y2: c.h - c.bottom }));
      parts.push(Object.assign(svg('text', { x: x(f), y: c.h - 7, 'text-anchor': 'middle' }), { textContent: f >= 1000 ? f / 1000 + 'k' : String(f) }));
    }
    const line = points.map((p, i) => (i ? 'L' : 'M') + x(p[0]).toFixed(1) + ' ' + y(p[1]).toFixed(1)).join(' ');
    parts.push(svg('path', { class: 'area', d: line + ' L' + x(c.fMax) + ' ' + y(0) + ' L' + x(c.fMin) + ' ' + y(0) + ' Z' }));
    parts.push(svg('path', { class: 'curve', id: 'eq-path', d: line }));
    for (const b of bands) {
      if (b.freq === null || b.gain === null || b.freq < c.fMin || b.freq > c.fMax) continue;
      const h = svg('circle', { class: 'handle', cx: x(b.freq).toFixed(1), cy: y(Math.max(-range, Math.min(range, b.gain))).toFixed(1), r: 5 });
      h.append(Object.assign(svg('title', {}), { textContent: 'band ' + b.band + ': ' + b.freq + ' Hz, ' + b.gain + ' dB, Q ' + (b.q / 10) }));
      parts.push(h);
    }
    node.replaceChildren(...parts);
  }

  // ---- the notification log ----
  function endpointName(direction, index) {
    const e = state[direction] && state[direction].endpoints[index];
    return e ? '"' + e.name + '"' : '';
  }
  function describe(code, index) {
    if (code === 0 || code === 29) return (code ? 'record' : 'playback') + ' endpoints re-initialised' + (index ? ', selection kept' : ', another one selected');
    if ([25, 27, 31, 40].includes(code)) return 'playback ' + index + ' ' + endpointName('playback', index);
    if ([28, 32, 33].includes(code)) return 'record ' + index + ' ' + endpointName('record', index);
    if (code >= 22 && code <= 24) return 'band ' + index;
    if (code === 38 || code === 39) return 'a topology control of a ' + (code === 38 ? 'playback' : 'record') + ' endpoint';
    return 'index ' + index;
  }
  // The value a notification's code names, as the page last read it.
  function valueAfter(code, index) {
    const fx = state.effects;
    const setting = fx && fx.settings.find((s) => s.code === code);
    if (setting) return humanize(setting.name) + ' is now ' + setting.value;
    if (fx && code >= 22 && code <= 24) {
      const b = fx.eq.bands[index];
      const key = ['freq', 'q', 'gain'][code - 22];
      return b ? 'band ' + index + ' ' + key + ' is now ' + b[key] + (key === 'gain' ? ' dB' : key === 'freq' ? ' Hz' : '') : '';
    }
    if (fx && code === 13) return 'preset ' + fx.preset.current + ' (of ' + fx.preset.count + ')';
    if (fx && code === 3) return 'bass management mode ' + fx.bass.mode;
    if (fx && code === 4) return 'speaker mode ' + (fx.speakers.mode ?? '?') + (fx.speakers.name ? ' (' + fx.speakers.name + ')' : '');
    if (code === 38 || code === 39) {
      const list = state[code === 38 ? 'playback' : 'record'];
      const withControls = list ? list.endpoints.filter((e) => e.controls.length) : [];
      return withControls.map((e) => e.name + ': ' + e.controls.map((c) => c.name + ' ' +
        (c.value === null ? '?' : c.type === 'volume' ? db(c.value) : c.value ? 'on' : 'off')).join(', ')).join('; ');
    }
    const direction = [27, 31, 25, 40].includes(code) ? 'playback' : [28, 32, 33].includes(code) ? 'record' : null;
    const e = direction && state[direction] && state[direction].endpoints[index];
    if (!e) return '';
    const name = direction + ' ' + index + ' "' + e.name + '"';
    if ((code === 27 || code === 28) && e.volume) return name + ': volume ' + percent(e.volume.master) + '%';
    if ((code === 31 || code === 32) && e.volume) return name + (e.volume.mute ? ' muted' : ' unmuted');
    if (code === 40 && e.processing) return name + ': processing state ' + e.processing.state;
    return name + ': levels ' + e.levels.join(' ');
  }
  function logEntry(kind, time, code, name, what) {
    const log = $('log');
    const empty = log.querySelector('.empty');
    if (empty) empty.remove();
    const stamp = new Date(time);
    const t = stamp.toTimeString().slice(0, 8) + '.' + String(stamp.getMilliseconds()).padStart(3, '0');
    log.prepend(el('li', { class: kind, 'data-code': code },
      el('span', { class: 'time', text: t }), el('span', { class: 'code', text: code }), el('span', { class: 'name', text: name }),
      el('span', { class: 'what', text: what })));
    while (log.children.length > LOG_LENGTH) log.lastElementChild.remove();
    return log.firstElementChild;
  }
  function emptyLog() {
    $('log').replaceChildren(el('li', { class: 'empty', text: 'Every notification the library sends appears here.' }));
  }

  // ---- the event stream ----
  let source = null;
  function renderLive() {
    const live = $('live');
    const connected = source && source.readyState === EventSource.OPEN;
    live.className = 'live ' + (connected ? (state.live && !state.live.registered ? 'connecting' : 'on') : source && source.readyState === EventSource.CONNECTING ? 'connecting' : 'off');
    live.textContent = connected ? (state.live && !state.live.registered ? 'connected, no notifications yet' : 'live') : (source && source.readyState === EventSource.CONNECTING ? 'reconnecting' : 'disconnected');
    if (state.live) $('meters').checked = state.live.meters;
  }
  function announce(type, data) {
    window.dispatchEvent(new CustomEvent('orvo-event', { detail: { type, data, arrived: performance.timeOrigin + performance.now() } }));
  }
  function connect() {
    source = new EventSource('/api/events?token=' + encodeURIComponent(token));
    source.addEventListener('open', renderLive);
    source.addEventListener('error', renderLive);
    source.addEventListener('hello', (m) => {
      const data = JSON.parse(m.data);
      state.live = Object.assign(state.live || {}, data);
      announce('hello', data);
      renderLive();
      refresh('all');
    });
    source.addEventListener('resync', (m) => { announce('resync', JSON.parse(m.data)); refresh('all'); });
    source.addEventListener('notify', (m) => {
      const data = JSON.parse(m.data);
      announce('notify', data);
      const wanted = scopesOf(data.code, data.index);
      for (const s of wanted) refresh(s);
      const entry = logEntry('notify', data.at / 1000, data.code, CODE_NAMES[data.code] || 'Unknown', describe(data.code, data.index));
      // What the library reports now, once it has been read again.
      Promise.all(wanted.map(afterRead)).then(() => {
        const now = valueAfter(data.code, data.index);
        if (now) entry.querySelector('.what').textContent = now;
      });
    });
    source.addEventListener('change', (m) => {
      const data = JSON.parse(m.data);
      announce('change', data);
      if (data.scope === 'effects') refresh('effects');
      else if (data.scope === 'endpoint') refresh(data.direction + ':' + data.index);
      else if (data.scope === 'direction') refresh(data.direction);
      else if (data.scope === 'server') { state.live = Object.assign(state.live || {}, { meters: data.meters }); renderLive(); }
      else refresh('all');
      const what = data.what === 'eq' ? 'equaliser band ' + data.band + ' changed'
        : data.what === 'preset' ? 'preset ' + ({ apply: 'applied', save: 'saved', reset: 'reset' }[data.action] || data.action)
        : data.what === 'meters' ? 'meter notifications turned ' + (data.meters ? 'on' : 'off')
        : data.what === 'selected' ? data.direction + ' ' + data.index + ' selected'
        : humanize(data.what) + ' changed';
      logEntry('change', data.at / 1000, '·', 'this panel', what);
    });
  }

  // ---- the controls that are always there ----
  function wire() {
    $('meters').addEventListener('change', (e) => change('meters', { on: e.target.checked }));
    $('preset-apply').addEventListener('click', () => change('effects/preset/apply', { preset: +$('preset-select').value }));
    $('preset-save').addEventListener('click', () => change('effects/preset/save', {}));
    $('preset-reset').addEventListener('click', () => change('effects/preset/reset', {}));
    const bass = $('bass-mode');
    bass.addEventListener('input', () => { bass.dataset.typed = '1'; });
    bass.addEventListener('change', () => {
      delete bass.dataset.typed;
      if (!Number.isInteger(+bass.value) || bass.value === '') { toast('a whole number, please'); return; }
      change('effects/bass', { mode: +bass.value });
    });
    $('log-clear').addEventListener('click', emptyLog);
    api('server').then((s) => { $('server-info').textContent = 'orvoctl ' + s.orvoctl + ' · ' + location.host; });
  }

  emptyLog();
  drawCurve([]);
  wire();
  if (!token) {
    toast('No token: open the address that orvoctl panel printed.');
    $('live').className = 'live off';
    $('live').textContent = 'no token';
  } else {
    connect();
  }
})();

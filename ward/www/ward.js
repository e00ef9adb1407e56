// SPDX-License-Identifier: MIT
// The ward page: every bed's readings, events and status from PREFIX/HOST/COMn/{reading,event,status}
// over MQTT on WebSockets, one tile per bed. Messages only change the model; the DOM is redrawn
// at most three times a second, and then only the tiles, texts and sparklines that changed, so a
// flood of readings costs the browser little.
'use strict';

(function () {
  const kDrawMs = 333;
  const kDefaultStaleMs = 10000;  // when the box does not state its own stale_after_s
  const kSparkMs = 5 * 60 * 1000;  // the sparklines show the last five minutes
  const kSparkPoints = 300;
  const kSparkDrawn = 60;  // points drawn of a line: a tile's sparkline is a few dozen pixels wide
  const kSparkEveryMs = 3000;  // five minutes over that width move a pixel in seconds
  const kLagSamples = 20000;

  const kAlarmText = { high: '***心率过速***', low: '***心率过缓***' };
  const kNoData = '***无数据***';
  const kStates = {
    alarm: { rank: 0, text: '报警' },
    lost: { rank: 1, text: '断开' },
    stale: { rank: 2, text: '无数据' },
    offline: { rank: 3, text: '离线' },
    live: { rank: 4, text: '在线' },
    waiting: { rank: 5, text: '等待数据' },
  };

  // What the tests and the benchmark read: counts, the lag from a reading's own time to the
  // redraw that showed it (lagAt: that redraw's time), and the counts at each redraw
  // ([time, readings, drawn]), so a window of time can be read afterwards.
  const stats = { messages: 0, readings: 0, draws: 0, drawnReadings: 0, bad: 0, lagMs: [], lagAt: [], timeline: [] };
  const beds = new Map();
  const decoder = new TextDecoder();
  const collator = new Intl.Collator('zh-CN');
  let dirty = false;
  let client = null;
  let prefix = 'ward';

  function parseParams() {
    const params = new URLSearchParams(location.hash.slice(1));
    const saved = sessionStorage.getItem('vemora-ward');
    const fromSession = saved ? JSON.parse(saved) : {};
    return {
      user: params.get('user') || fromSession.user || '',
      password: params.get('password') || '',
      prefix: params.get('prefix') || fromSession.prefix || 'ward',
      staleMs: Number(params.get('stale')) > 0 ? Number(params.get('stale')) * 1000 : kDefaultStaleMs,
    };
  }

  function bedFor(host, port) {
    const key = host + '/' + port;
    let bed = beds.get(key);
    if (!bed) {
      bed = {
        key, host, port, name: null, status: null, lost: false, stopped: false,
        firstSeen: Date.now(), lastReading: 0, staleMs: null,
        temperature: null, pulse: null, alarm: null, elapsedMs: null, lastSeq: null, missed: 0,
        // Sparklines of all beds are not redrawn in the same moment.
        spark: { temperature: [], pulse: [] }, sparkDrawn: Date.now() - Math.random() * kSparkEveryMs,
        sparkChanged: false, pendingLag: [], tile: null, changed: true, shown: {}, sortKey: key,
      };
      beds.set(key, bed);
    }
    return bed;
  }

  function onReading(bed, reading) {
    if (typeof reading.value !== 'number' || !(reading.kind === 'temperature' || reading.kind === 'pulse')) {
      throw new Error('a reading without kind or value');
    }
    const now = Date.now();
    stats.readings++;
    bed[reading.kind] = reading.value;
    if (reading.kind === 'pulse') {
      bed.alarm = reading.alarm === 'high' || reading.alarm === 'low' ? reading.alarm : null;
    }
    bed.elapsedMs = typeof reading.elapsed_ms === 'number' ? reading.elapsed_ms : null;
    bed.lastReading = now;
    bed.lost = false;
    bed.stopped = false;
    countSeq(bed, reading.seq);
    bed.sparkChanged = true;
    const series = bed.spark[reading.kind];
    const last = series[series.length - 1];
    // One point a second is plenty for a sparkline; keep the newest value of each second.
    if (last && now - last.t < 1000) {
      last.v = reading.value;
    } else {
      series.push({ t: now, v: reading.value });
      while (series.length > kSparkPoints || (series.length && now - series[0].t > kSparkMs)) {
        series.shift();
      }
    }
    const sent = Date.parse(reading.time);
    if (!Number.isNaN(sent)) {
      bed.pendingLag.push(sent);
    }
  }

  // Newer boxes number every reading and event of a run: a number skipped is a message lost
  // on the way; a smaller one is a new run.
  function countSeq(bed, seq) {
    if (!Number.isInteger(seq)) {
      return;
    }
    if (bed.lastSeq !== null && seq > bed.lastSeq + 1) {
      bed.missed += seq - bed.lastSeq - 1;
    }
    bed.lastSeq = seq;
  }

  function onEvent(bed, event) {
    if (typeof event.event !== 'string') {
      throw new Error('an event without a name');
    }
    countSeq(bed, event.seq);
    switch (event.event) {
      case 'port-lost':
        bed.lost = true;
        break;
      case 'port-opened':
      case 'port-reconnected':
        bed.lost = false;
        bed.lastReading = Date.now();  // stale counts from here, not from before the loss
        break;
      case 'test-started':
        bed.stopped = false;
        bed.lastReading = Date.now();
        break;
      case 'test-stopped':
        bed.stopped = true;
        break;
      default:
        break;
    }
  }

  // "online"/"offline" as plain text, or (newer boxes) a JSON object with the state, the bed's
  // name and how long a silence may last before it counts as stale.
  function onStatus(bed, text) {
    let state = text;
    if (text.startsWith('{')) {
      const status = JSON.parse(text);
      state = status.status || status.state;
      if (typeof status.bed === 'string' && status.bed) {
        bed.name = status.bed;
        bed.sortKey = status.bed;
      }
      if (typeof status.stale_after_s === 'number' && status.stale_after_s > 0) {
        bed.staleMs = status.stale_after_s * 1000;
      }
    }
    if (state !== 'online' && state !== 'offline') {
      throw new Error('an unknown status');
    }
    bed.status = state;
    if (state === 'online') {
      bed.lost = false;
      bed.lastReading = Math.max(bed.lastReading, Date.now());
    }
  }

  function onMessage(topic, payload) {
    stats.messages++;
    if (!topic.startsWith(prefix + '/')) {
      return;
    }
    const parts = topic.slice(prefix.length + 1).split('/');
    if (parts.length !== 3 || !/^COM\d+$/.test(parts[1]) || !['reading', 'event', 'status'].includes(parts[2])) {
      return;  // not a bed's topic: no tile for it
    }
    const bed = bedFor(parts[0], parts[1]);
    const text = decoder.decode(payload);
    try {
      if (parts[2] === 'reading') {
        onReading(bed, JSON.parse(text));
      } else if (parts[2] === 'event') {
        onEvent(bed, JSON.parse(text));
      } else if (parts[2] === 'status') {
        if (text === '') {
          beds.delete(bed.key);  // a cleared retained status: the bed has left the ward
          bed.tile?.remove();
        } else {
          onStatus(bed, text);
        }
      }
    } catch (error) {
      stats.bad++;
      console.warn('ward: a message on ' + topic + ' could not be read: ' + error.message);
    }
    bed.changed = true;
    dirty = true;
  }

  function stateOf(bed, now) {
    if (bed.status === 'offline') {
      return 'offline';
    }
    if (bed.lost) {
      return 'lost';
    }
    if (!bed.stopped && now - Math.max(bed.lastReading, bed.firstSeen) > (bed.staleMs ?? staleDefault)) {
      return 'stale';
    }
    if (bed.alarm) {
      return 'alarm';
    }
    return bed.lastReading > 0 || bed.status === 'online' ? 'live' : 'waiting';
  }

  function sparkPoints(series, now) {
    if (series.length < 2) {
      return '';
    }
    let lo = Infinity;
    let hi = -Infinity;
    for (const p of series) {
      lo = Math.min(lo, p.v);
      hi = Math.max(hi, p.v);
    }
    const span = hi - lo || 1;
    // A page opened a moment ago has seconds of history, not minutes: the line spans what
    // there is (half a minute at least), up to the last five minutes.
    const width = Math.min(kSparkMs, Math.max(30000, now - series[0].t));
    const step = Math.ceil(series.length / kSparkDrawn);
    let points = '';
    for (let i = (series.length - 1) % step; i < series.length; i += step) {
      const p = series[i];
      const x = 100 - ((now - p.t) / width) * 100;
      const y = 18 - ((p.v - lo) / span) * 16;
      points += (points ? ' ' : '') + x.toFixed(1) + ',' + y.toFixed(1);
    }
    return points;
  }

  function makeTile(bed) {
    const tile = document.createElement('section');
    tile.className = 'tile';
    tile.dataset.bed = bed.key;
    tile.innerHTML =
      '<h2><span class="name"></span><span class="state"></span></h2>' +
      '<div class="values">' +
      '<span class="name">体温</span><svg viewBox="0 0 100 20" preserveAspectRatio="none" aria-hidden="true"><polyline class="spark-temperature"/></svg><span class="temperature"></span>' +
      '<span class="name">脉率</span><svg viewBox="0 0 100 20" preserveAspectRatio="none" aria-hidden="true"><polyline class="spark-pulse"/></svg><span class="pulse"></span>' +
      '</div><div class="alarm"></div><div class="minutes"></div>';
    bed.tile = tile;
    bed.el = {
      name: tile.querySelector('h2 .name'), state: tile.querySelector('.state'),
      temperature: tile.querySelector('.temperature'), pulse: tile.querySelector('.pulse'),
      sparkT: tile.querySelector('.spark-temperature'), sparkP: tile.querySelector('.spark-pulse'),
      alarm: tile.querySelector('.alarm'), minutes: tile.querySelector('.minutes'),
    };
    return tile;
  }

  function setText(el, text) {
    if (el.textContent !== text) {
      el.textContent = text;
    }
  }

  // A tile's texts as last written, so a redraw reads nothing back from the DOM.
  function setShown(bed, field, text) {
    if (bed.shown[field] !== text) {
      bed.shown[field] = text;
      // The same text node with new characters: no node made, no layout object rebuilt.
      const node = bed.el[field].firstChild;
      if (node) {
        node.data = text;
      } else {
        bed.el[field].textContent = text;
      }
    }
  }

  function alarmLine(bed, state) {
    if (state === 'stale') {
      return kNoData;
    }
    if (state === 'lost') {
      return '***传感器断开***';
    }
    if (state === 'offline') {
      return '***床旁设备离线***';
    }
    return bed.alarm ? kAlarmText[bed.alarm] : '';
  }

  function drawBed(bed, state, now) {
    const tile = bed.tile || makeTile(bed);
    const el = bed.el;
    if (bed.shown.state !== state) {
      tile.className = 'tile ' + (state === 'alarm' ? 'alarm-on' : state);
      tile.dataset.state = state;
    }
    setShown(bed, 'name', bed.name || bed.host + ' ' + bed.port);
    setShown(bed, 'state', kStates[state].text);
    bed.shown.state = state;
    setShown(bed, 'temperature', bed.temperature === null ? '--' : bed.temperature.toFixed(1) + ' °C');
    setShown(bed, 'pulse', bed.pulse === null ? '--' : bed.pulse + ' /min');
    setShown(bed, 'alarm', alarmLine(bed, state));
    const minutes = bed.elapsedMs === null ? '' : '测试时间 ' + Math.floor(bed.elapsedMs / 60000) + ' 分';
    setShown(bed, 'minutes', minutes + (bed.missed ? '（缺失 ' + bed.missed + ' 条消息）' : ''));
    bed.changed = false;
    drawSpark(bed, now);
    for (const sent of bed.pendingLag) {
      stats.drawnReadings++;
      if (stats.lagMs.length >= kLagSamples) {
        stats.lagMs.splice(0, kLagSamples / 2);
        stats.lagAt.splice(0, kLagSamples / 2);
      }
      stats.lagMs.push(now - sent);
      stats.lagAt.push(now);
    }
    bed.pendingLag.length = 0;
  }

  // The lines move a pixel in seconds: every few seconds is enough, and only after a reading.
  function drawSpark(bed, now) {
    if (now - bed.sparkDrawn < kSparkEveryMs || !bed.sparkChanged || !bed.el) {
      return;
    }
    bed.sparkDrawn = now;
    bed.sparkChanged = false;
    bed.el.sparkT.setAttribute('points', sparkPoints(bed.spark.temperature, now));
    bed.el.sparkP.setAttribute('points', sparkPoints(bed.spark.pulse, now));
  }

  // Puts MAIN's children in the order of TILES (new ones too) with the fewest moves: the tiles
  // already in order among themselves (the longest increasing run of their present places)
  // stay, the others move. A bed leaving its alarm moves one tile, not every tile it passes.
  function placeTiles(main, tiles) {
    const place = new Map();
    let at = 0;
    for (let child = main.firstChild; child; child = child.nextSibling) {
      place.set(child, at++);
    }
    const tails = [];  // tails[j]: the smallest place ending an increasing run of j + 1 tiles
    const ends = [];  // ends[j]: the index in TILES of that run's last tile
    const before = new Array(tiles.length).fill(-1);
    tiles.forEach((tile, k) => {
      const v = place.get(tile);
      if (v === undefined) {
        return;
      }
      let lo = 0;
      let hi = tails.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (tails[mid] < v) lo = mid + 1; else hi = mid;
      }
      tails[lo] = v;
      ends[lo] = k;
      before[k] = lo > 0 ? ends[lo - 1] : -1;
    });
    const keep = new Set();
    for (let k = tails.length ? ends[tails.length - 1] : -1; k >= 0; k = before[k]) {
      keep.add(tiles[k]);
    }
    let next = null;
    for (let k = tiles.length - 1; k >= 0; k--) {
      if (!keep.has(tiles[k])) {
        main.insertBefore(tiles[k], next);
      }
      next = tiles[k];
    }
  }

  let staleDefault = kDefaultStaleMs;
  let lastStates = '';

  function draw() {
    const now = Date.now();
    const list = [...beds.values()].map((bed) => ({ bed, state: stateOf(bed, now) }));
    const states = list.map((e) => e.bed.key + e.state).join();
    if (!dirty && states === lastStates) {
      // Nothing came and no bed changed its state: only the last points of a bed that fell
      // silent are still to be drawn.
      for (const bed of beds.values()) {
        drawSpark(bed, now);
      }
      return;
    }
    dirty = false;
    lastStates = states;
    stats.draws++;
    if (stats.timeline.length >= kLagSamples) {
      stats.timeline.splice(0, kLagSamples / 2);
    }
    list.sort((a, b) => kStates[a.state].rank - kStates[b.state].rank ||
      collator.compare(a.bed.sortKey, b.bed.sortKey));
    for (const { bed, state } of list) {
      if (bed.changed || !bed.tile || bed.shown.state !== state) {
        drawBed(bed, state, now);
      }
    }
    placeTiles(document.getElementById('beds'), list.map((e) => e.bed.tile));
    const counts = {};
    for (const { state } of list) {
      counts[state] = (counts[state] || 0) + 1;
    }
    const parts = ['共 ' + list.length + ' 床'];
    for (const state of ['alarm', 'lost', 'stale', 'offline']) {
      if (counts[state]) {
        parts.push(kStates[state].text + ' ' + counts[state]);
      }
    }
    setText(document.getElementById('summary'), parts.join('，'));
    document.getElementById('empty').hidden = list.length > 0;
    setText(document.getElementById('notes'), stats.bad ? '无法解析的消息 ' + stats.bad + ' 条' : '');
    stats.timeline.push([now, stats.readings, stats.drawnReadings]);
  }

  function setLink(text, away) {
    const link = document.getElementById('link');
    setText(link, text);
    link.classList.toggle('away', away);
  }

  function connect(params) {
    prefix = params.prefix.replace(/\/+$/, '');
    staleDefault = params.staleMs;
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    setLink('正在连接…', true);
    client = mqtt.connect(scheme + location.host + '/mqtt', {
      username: params.user,
      password: params.password,
      protocolVersion: 5,
      clean: true,
      reconnectPeriod: 1000,
      resubscribe: false,  // subscribed again on each connect below, where a refusal is seen
      connectTimeout: 5000,
    });
    let everConnected = false;
    client.on('connect', () => {
      everConnected = true;
      // The password is never stored: a reload asks for it again.
      sessionStorage.setItem('vemora-ward', JSON.stringify({ user: params.user, prefix: params.prefix }));
      document.getElementById('login').hidden = true;
      // Readings at QoS 0: the next one comes within a second and a gap is seen by its number,
      // and the page sends no acknowledgement for each. Events and statuses at QoS 1.
      client.subscribe({
        [prefix + '/+/+/reading']: { qos: 0 }, [prefix + '/+/+/event']: { qos: 1 }, [prefix + '/+/+/status']: { qos: 1 },
      }, (error, granted) => {
        if (error || granted.some((g) => g.qos >= 0x80)) {
          setLink('订阅被拒绝：' + (error ? error.message : prefix + '/#'), true);
        } else {
          setLink('已连接', false);
        }
      });
    });
    client.on('reconnect', () => setLink('与服务器断开，正在重连…', true));
    client.on('offline', () => setLink('与服务器断开，正在重连…', true));
    client.on('error', (error) => {
      // A refused login does not get better by retrying: ask again.
      if (/auth|Not authorized|Bad User Name or Password/i.test(error.message) || error.code === 135 || error.code === 134) {
        client.end(true);
        sessionStorage.removeItem('vemora-ward');
        setLink('未连接', true);
        showLogin(params, '登录被拒绝：用户名或密码错误');
      } else if (!everConnected) {
        setLink('无法连接：' + error.message, true);
      }
    });
    client.on('message', onMessage);
  }

  function showLogin(params, message) {
    const form = document.getElementById('login');
    form.hidden = false;
    document.getElementById('login-user').value = params.user;
    document.getElementById('login-prefix').value = params.prefix;
    setText(document.getElementById('login-error'), message || '');
  }

  window.addEventListener('DOMContentLoaded', () => {
    window.vemoraWard = { stats, beds };
    const params = parseParams();
    if (location.hash) {
      history.replaceState(null, '', location.pathname + location.search);  // keep no password in the address bar
    }
    document.getElementById('login').addEventListener('submit', (e) => {
      e.preventDefault();
      params.user = document.getElementById('login-user').value;
      params.password = document.getElementById('login-password').value;
      params.prefix = document.getElementById('login-prefix').value || 'ward';
      connect(params);
    });
    if (typeof mqtt === 'undefined') {
      setLink('缺少 mqtt.min.js：页面没有装全', true);
      return;
    }
    if (params.user && params.password) {
      connect(params);
    } else {
      showLogin(params);
    }
    setInterval(draw, kDrawMs);
  });
})();

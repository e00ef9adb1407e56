// SPDX-License-Identifier: MIT
// The ward page in Debian's Chromium, served by a real Mosquitto with the shipped snippet.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import os from 'node:os';
import {
  WardBroker, browserPids, bounded, cleanups, kStation, launchBrowser, startBox, stopBox,
  stopProcess, toolsMissing,
} from './ward-kit.mjs';

const missing = toolsMissing();
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;
const kTest = { timeout: 120000 };  // a hang fails its test, not the whole run

function reading(kind, value, alarm = null, extra = {}) {
  return JSON.stringify({
    time: new Date().toISOString(), kind, value, unit: kind === 'pulse' ? '/min' : '°C',
    alarm, elapsed_ms: 61000, ...extra,
  });
}

function event(name) {
  return JSON.stringify({ time: new Date().toISOString(), event: name, port: 'COM1', device: '/dev/pts/9', elapsed_ms: null });
}

async function publish(client, topic, payload, retain = false) {
  return client.publishAsync(topic, payload, { qos: 1, retain });
}

// Each tile as the nurse sees it, in the page's order.
async function tiles(page) {
  return page.$$eval('#beds .tile', (list) => list.map((t) => ({
    bed: t.dataset.bed, state: t.querySelector('.state').textContent,
    name: t.querySelector('h2 .name').textContent, alarm: t.querySelector('.alarm').textContent,
    temperature: t.querySelector('.temperature').textContent, pulse: t.querySelector('.pulse').textContent,
    minutes: t.querySelector('.minutes').textContent, cls: t.className,
    spark: t.querySelector('.spark-pulse').getAttribute('points') || '',
  })));
}

async function waitForTile(page, bed, predicate, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = (await tiles(page)).find((t) => t.bed === bed);
    if (last && predicate(last)) {
      return last;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`bed ${bed}: ${what} not seen within ${timeoutMs} ms; last: ${JSON.stringify(last)}`);
}

// Opens the page and waits until it has subscribed: messages sent earlier that are not
// retained never reach it.
async function openPage(browser, defer, url) {
  const page = await browser.newPage();
  defer(() => page.close(), 'closing the page');
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('link').textContent === '已连接',
    null, { timeout: 15000 });
  return page;
}

describe('ward page', { skip }, () => {
  let browser;
  before(async () => { if (!skip) browser = await launchBrowser(); });
  after(() => browser?.dispose());

  test("a bed's tile shows the box's readings, and offline once the box stops", kTest, async (t) => {
    const host = os.hostname();
    const defer = cleanups(t);
    const broker = new WardBroker({ beds: [host] });
    defer(() => broker.dispose(), 'the broker');
    await broker.start();
    const watcher = await broker.client(kStation.user);
    const pulses = new Set();
    const temperatures = new Set();
    await watcher.subscribeAsync(`ward/${host}/COM1/reading`, { qos: 1 });
    watcher.on('message', (_topic, payload) => {
      const r = JSON.parse(payload);
      (r.kind === 'pulse' ? pulses : temperatures).add(r.value);
    });
    const box = startBox(broker, host);
    defer(() => stopBox(box), 'the box');
    const page = await browser.newPage();
    defer(() => page.close(), 'closing the page');
    await page.goto(broker.pageUrl());

    const bed = `${host}/COM1`;
    const tile = await waitForTile(page, bed, (x) => x.pulse !== '--' && x.temperature !== '--',
      'temperature and pulse');
    assert.equal(tile.name, host);  // the bed the box states in its status
    assert.ok(pulses.has(Number.parseInt(tile.pulse, 10)), `${tile.pulse} was never published (${[...pulses]})`);
    assert.ok(temperatures.has(Number.parseFloat(tile.temperature)), `${tile.temperature} was never published`);
    assert.match(tile.minutes, /^测试时间 \d+ 分$/);
    assert.match(tile.state, /在线|报警/);
    assert.ok(!(await page.url()).includes('password'), 'the password stays in the address bar');

    await stopBox(box);
    assert.equal(box.exitCode, 0, box.stderrText);
    await waitForTile(page, bed, (x) => x.state === '离线' && x.alarm.includes('离线'), 'offline');
  });

  test('alarm, stale, lost and offline each show in text and sort before live beds', kTest, async (t) => {
    // Names sort the live bed first: only its state can put it last.
    const cases = [
      { user: 'a-live', state: '在线', alarm: '' },
      { user: 'b-high', state: '报警', alarm: '***心率过速***' },
      { user: 'c-low', state: '报警', alarm: '***心率过缓***' },
      { user: 'd-stale', state: '无数据', alarm: '***无数据***', name: '3床' },
      { user: 'e-stale-old', state: '无数据', alarm: '***无数据***' },
      { user: 'f-lost', state: '断开', alarm: '***传感器断开***' },
      { user: 'g-offline', state: '离线', alarm: '***床旁设备离线***' },
    ];
    const defer = cleanups(t);
    const broker = new WardBroker({ beds: cases.map((c) => c.user) });
    defer(() => broker.dispose(), 'the broker');
    await broker.start();
    const boxes = {};
    for (const c of cases) {
      boxes[c.user] = await broker.client(c.user);
    }
    const topic = (user, leaf) => `ward/${user}/COM1/${leaf}`;
    // A newer box states its bed name and its stale time; an older one says only "online"
    // and the page's default (2 s here, from the address) applies.
    await publish(boxes['d-stale'], topic('d-stale', 'status'),
      JSON.stringify({ status: 'online', bed: '3床', stale_after_s: 1.5 }), true);
    await publish(boxes['e-stale-old'], topic('e-stale-old', 'status'), 'online', true);
    await publish(boxes['g-offline'], topic('g-offline', 'status'), 'offline', true);
    const page = await openPage(browser, defer, broker.pageUrl().replace('#', '#stale=2&'));
    await publish(boxes['f-lost'], topic('f-lost', 'reading'), reading('pulse', 70));
    await publish(boxes['f-lost'], topic('f-lost', 'event'), event('port-lost'));
    const live = setInterval(() => {
      publish(boxes['a-live'], topic('a-live', 'reading'), reading('pulse', 72)).catch(() => {});
      publish(boxes['b-high'], topic('b-high', 'reading'), reading('pulse', 140, 'high')).catch(() => {});
      publish(boxes['c-low'], topic('c-low', 'reading'), reading('pulse', 50, 'low')).catch(() => {});
    }, 300);
    defer(() => clearInterval(live), 'the live beds');
    await publish(boxes['d-stale'], topic('d-stale', 'reading'), reading('temperature', 36.6));

    for (const c of cases) {
      await waitForTile(page, `${c.user}/COM1`, (x) => x.state === c.state && x.alarm === c.alarm,
        `${c.state} ${c.alarm}`);
    }
    const order = await tiles(page);
    assert.equal(order.at(-1).bed, 'a-live/COM1', 'the live bed sorts last: ' + order.map((x) => x.bed));
    assert.equal(order.find((x) => x.bed === 'd-stale/COM1').name, '3床');
    assert.equal(order.find((x) => x.bed === 'f-lost/COM1').name, 'f-lost COM1');
    assert.deepEqual(new Set(order.map((x) => x.cls)).size, 5, 'each state has its own look');
    assert.match(await page.textContent('#summary'), /报警 2.*断开 1.*无数据 2.*离线 1/);

    // The sensor back: the lost bed leaves the front once readings come again.
    await publish(boxes['f-lost'], topic('f-lost', 'event'), event('port-reconnected'));
    await publish(boxes['f-lost'], topic('f-lost', 'reading'), reading('pulse', 71));
    await waitForTile(page, 'f-lost/COM1', (x) => x.state === '在线' && x.pulse === '71 /min', 'back');
  });

  test('the order stays right as beds go in and out of alarm, each tile moved as needed', kTest, async (t) => {
    const names = Array.from({ length: 12 }, (_, i) => 'bed' + String(i + 1).padStart(2, '0'));
    const defer = cleanups(t);
    const broker = new WardBroker({ beds: names });
    defer(() => broker.dispose(), 'the broker');
    await broker.start();
    const boxes = await Promise.all(names.map((n) => broker.client(n)));
    const page = await openPage(browser, defer, broker.pageUrl());
    await Promise.all(names.map((n, i) => publish(boxes[i], `ward/${n}/COM1/reading`, reading('pulse', 70))));
    await page.waitForFunction((count) => document.querySelectorAll('.tile').length === count, names.length);
    // Count the tiles put in place: one bed's change of state moves one tile, not all it passes.
    await page.evaluate(() => {
      window.moves = 0;
      new MutationObserver((records) => { window.moves += records.reduce((n, r) => n + r.addedNodes.length, 0); })
        .observe(document.getElementById('beds'), { childList: true });
    });
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    let was = names.map(() => false);
    for (let round = 0; round < 6; round++) {
      // Some beds into alarm, others out of it, the front ones too.
      const alarmed = names.map(() => random() < 0.4);
      const changed = alarmed.filter((a, i) => a !== was[i]).length;
      was = alarmed;
      await page.evaluate(() => { window.moves = 0; });
      await Promise.all(names.map((n, i) => publish(boxes[i], `ward/${n}/COM1/reading`,
        reading('pulse', alarmed[i] ? 140 : 70 + round, alarmed[i] ? 'high' : null))));
      const expected = names.filter((_, i) => alarmed[i]).concat(names.filter((_, i) => !alarmed[i]))
        .map((n) => `${n}/COM1`);
      const deadline = Date.now() + 10000;
      let order;
      do {
        await new Promise((r) => setTimeout(r, 100));
        order = (await tiles(page)).map((x) => x.bed);
      } while (order.join() !== expected.join() && Date.now() < deadline);
      assert.deepEqual(order, expected, `round ${round}`);
      const moves = await page.evaluate(() => window.moves);
      assert.ok(moves <= changed, `round ${round}: ${moves} tiles moved for ${changed} beds that changed`);
    }
  });

  test('the page says when the broker is away and comes back after it restarts', kTest, async (t) => {
    const defer = cleanups(t);
    const broker = new WardBroker({ beds: ['bed1'] });
    defer(() => broker.dispose(), 'the broker');
    await broker.start();
    const page = await openPage(browser, defer, broker.pageUrl());
    let box = await broker.client('bed1');
    await publish(box, 'ward/bed1/COM1/reading', reading('pulse', 80));
    await waitForTile(page, 'bed1/COM1', (x) => x.pulse === '80 /min', 'first reading');
    await box.endAsync();

    await broker.stop();
    await page.waitForFunction(() => document.getElementById('link').textContent.includes('断开'),
      null, { timeout: 10000 });
    assert.ok(await page.$eval('#link', (e) => e.classList.contains('away')));
    await broker.start();
    await page.waitForFunction(() => document.getElementById('link').textContent === '已连接',
      null, { timeout: 15000 });
    box = await broker.client('bed1');
    await publish(box, 'ward/bed1/COM1/reading', reading('pulse', 81));
    await waitForTile(page, 'bed1/COM1', (x) => x.pulse === '81 /min', 'a reading after the restart');
  });

  test('only a bed may write its own topics; the station and strangers may not', kTest, async (t) => {
    const defer = cleanups(t);
    const broker = new WardBroker({ beds: ['bed1', 'bed2'] });
    defer(() => broker.dispose(), 'the broker');
    await broker.start();
    const watcher = await broker.client(kStation.user);
    const seen = [];
    await watcher.subscribeAsync('#', { qos: 1 });
    watcher.on('message', (topic, payload) => seen.push(topic + ' ' + payload));

    await assert.rejects(broker.client(undefined), /Not authorized|Bad User Name/i, 'anonymous');
    await assert.rejects(
      broker.client('bed1', { password: 'wrong' }), /Not authorized|Bad User Name/i, 'a wrong password');
    const refused = [
      ['bed2', 'ward/bed1/COM1/reading'],
      ['bed2', 'ward/bed1/COM1/status'],
      ['bed1', 'ward/bed10/COM1/reading'],
      ['bed1', 'other/bed1/COM1/reading'],
      [kStation.user, 'ward/bed1/COM1/reading'],
      [kStation.user, 'ward/station/COM1/reading'],
    ];
    for (const [user, topic] of refused) {
      const client = await broker.client(user);
      await assert.rejects(publish(client, topic, reading('pulse', 150, 'high')), /Not authorized|135/,
        `${user} on ${topic}`);
      await client.endAsync(true);
    }
    const bed1 = await broker.client('bed1');
    await publish(bed1, 'ward/bed1/COM1/reading', reading('pulse', 66));
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(seen.map((s) => s.split(' ')[0]), ['ward/bed1/COM1/reading']);
  });

  test('a refused login asks again; bad or missing messages are told and lose nothing', kTest, async (t) => {
    const defer = cleanups(t);
    const broker = new WardBroker({ beds: ['bed1'] });
    defer(() => broker.dispose(), 'the broker');
    await broker.start();
    const page = await browser.newPage();
    defer(() => page.close(), 'closing the page');
    await page.goto(broker.pageUrl({ password: 'wrong' }));
    await page.waitForSelector('#login:not([hidden])');
    await page.waitForFunction(() => document.getElementById('login-error').textContent.includes('拒绝'));
    await page.fill('#login-password', kStation.password);
    await page.click('#login button');
    await page.waitForFunction(() => document.getElementById('link').textContent === '已连接');

    const box = await broker.client('bed1');
    for (const bad of ['not json', '{"kind":"pulse"}', '[]', '{"time":"x","kind":"pulse","value":"high"}']) {
      await publish(box, 'ward/bed1/COM1/reading', bad);
    }
    await publish(box, 'ward/bed1/COM1/status', 'maybe');
    await publish(box, 'ward/bed1/COM2/diagnostics', '{}');  // not a bed's topic: no tile
    await publish(box, 'ward/bed1/COM1/reading', reading('pulse', 77));
    await waitForTile(page, 'bed1/COM1', (x) => x.pulse === '77 /min', 'the good reading');
    await page.waitForFunction(() => document.getElementById('notes').textContent === '无法解析的消息 5 条');

    // Numbered messages of newer boxes: a skipped number is told; a new run starts again at 1.
    for (const [seq, message] of [[1, 'reading'], [2, 'event'], [5, 'reading'], [1, 'reading'], [2, 'reading']]) {
      await publish(box, `ward/bed1/COM1/${message}`, message === 'reading'
        ? reading('pulse', 70 + seq, null, { seq })
        : JSON.stringify({ time: new Date().toISOString(), event: 'test-started', port: 'COM1', elapsed_ms: 0, seq }));
    }
    await waitForTile(page, 'bed1/COM1', (x) => x.pulse === '72 /min' && x.minutes.endsWith('（缺失 2 条消息）'),
      'two messages missed');
    assert.deepEqual((await tiles(page)).map((x) => x.bed), ['bed1/COM1']);
  });

  test('a flood of readings redraws the tiles a few times a second, ending on the newest', kTest, async (t) => {
    const defer = cleanups(t);
    const broker = new WardBroker({ beds: ['bed1', 'bed2'] });
    defer(() => broker.dispose(), 'the broker');
    await broker.start();
    const page = await openPage(browser, defer, broker.pageUrl());
    // Count the separate moments the page touched the tiles.
    await page.evaluate(() => {
      window.touches = 0;
      new MutationObserver(() => { window.touches++; })
        .observe(document.getElementById('beds'), { subtree: true, childList: true, characterData: true, attributes: true });
    });
    const boxes = [await broker.client('bed1'), await broker.client('bed2')];
    const started = Date.now();
    let n = 0;
    while (Date.now() - started < 2000) {
      const batch = [];
      for (let i = 0; i < 20; i++, n++) {
        batch.push(publish(boxes[n % 2], `ward/bed${(n % 2) + 1}/COM1/reading`, reading('pulse', 60 + (n % 40))));
      }
      await Promise.all(batch);
    }
    const lastPulse = (k) => 60 + ((n - 2 + k) % 40);
    await waitForTile(page, 'bed1/COM1', (x) => x.pulse === `${lastPulse(0)} /min`, 'the newest reading');
    await waitForTile(page, 'bed2/COM1', (x) => x.pulse === `${lastPulse(1)} /min`, 'the newest reading');
    const elapsedS = (Date.now() - started) / 1000;
    const touches = await page.evaluate(() => window.touches);
    assert.ok(n > 200, `only ${n} readings sent`);
    assert.ok(touches <= Math.ceil(elapsedS * 4) + 2, `${touches} redraws for ${n} readings in ${elapsedS} s`);
    // The sparkline follows within seconds, a point a second at most.
    const tile = await waitForTile(page, 'bed1/COM1', (x) => x.spark.split(' ').length >= 2, 'a sparkline', 5000);
    assert.ok(tile.spark.split(' ').length <= 60, tile.spark);
  });
});

// A run once hung for minutes after a test: its cleanups closed the broker first and then
// waited on a client's graceful end, which waits for the acknowledgement of a reading still
// in flight. Whatever hangs, the kit's endings must end.
describe('the test kit', { skip }, () => {
  test('cleanups run last first', async (t) => {
    const ran = [];
    await t.test('steps', (inner) => {
      const defer = cleanups(inner);
      defer(() => ran.push('broker'));
      defer(() => ran.push('client'));
      defer(() => ran.push('interval'));
    });
    assert.deepEqual(ran, ['interval', 'client', 'broker']);
  });

  const hangs = [
    {
      what: 'a broker whose client has a reading in flight',
      async make() {
        const broker = new WardBroker({ beds: ['bed1'] });
        await broker.start();
        const client = await broker.client('bed1');
        await broker.stop();
        client.publish('ward/bed1/COM1/reading', reading('pulse', 70), { qos: 1 }, () => {});
        return { end: () => broker.dispose(), check: () => assert.equal(broker.clients.size, 0) };
      },
    },
    {
      what: 'a child that ignores SIGTERM',
      async make() {
        const child = spawn('sh', ['-c', 'trap "" TERM; echo up; while :; do sleep 1; done'], { stdio: ['ignore', 'pipe', 'ignore'] });
        child.exited = once(child, 'exit');
        await once(child.stdout, 'data');  // the trap is set
        return { end: () => stopProcess(child, 500), check: () => assert.equal(child.signalCode, 'SIGKILL') };
      },
    },
    {
      what: 'a browser that no longer answers',
      async make() {
        const browser = await launchBrowser();
        await browser.newPage();
        const pids = browserPids(browser.profile);
        pids.forEach((pid) => process.kill(pid, 'SIGSTOP'));
        return {
          end: () => browser.dispose(1000).catch((e) => assert.match(e.message, /did not end/)),
          check: () => assert.deepEqual(browserPids(browser.profile), []),
        };
      },
    },
  ];
  for (const { what, make } of hangs) {
    test(`ends in time: ${what}`, kTest, async () => {
      const { end, check } = await make();
      await bounded(end(), 5000, what);
      check();
    });
  }
});

// SPDX-License-Identifier: MIT
// The ward page at scale: N simulated beds (a light publisher here, one MQTT connection and
// one user per bed, 2 readings a second each, as a box sends them) into one Mosquitto with
// the shipped snippet and one page in headless Chromium. Prints per N: readings per second
// published, received by the page and drawn; readings the broker lost; the lag from a
// reading's own time stamp to the redraw that showed it (p50, p99); broker and browser CPU
// in percent of one core. Targets at 200 beds: none lost, p99 <= 1000 ms, browser <= 30 %,
// broker <= 10 %.
//   node bench/ward/ward-bench.mjs [N...] [--seconds S]      (default: 10 50 200, 10 s each)
import fs from 'node:fs';
import { WardBroker, launchBrowser } from '../../tests/ward/ward-kit.mjs';

const args = process.argv.slice(2);
const secondsAt = args.indexOf('--seconds');
const seconds = secondsAt >= 0 ? Number(args.splice(secondsAt, 2)[1]) : 10;
const sizes = args.length ? args.map(Number) : [10, 50, 200];
const kRatePerBed = 2;
const ticks = 100;  // USER_HZ on Linux

function cpuTicks(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += Number(fields[11]) + Number(fields[12]);  // utime, stime
    } catch {
      // the process ended: its time is lost to this sample, which is small
    }
  }
  return sum;
}

// Every process whose command line names the browser's own profile folder.
function browserPids(profile) {
  const pids = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) {
        pids.push(pid);
      }
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

function percentile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN;
}

async function run(n) {
  const names = Array.from({ length: n }, (_, i) => 'bed' + String(i + 1).padStart(3, '0'));
  const broker = new WardBroker({ beds: names });
  await broker.start();
  const browser = await launchBrowser();
  const boxes = [];
  try {
    const page = await browser.newPage();
    await page.goto(broker.pageUrl());
    await page.waitForFunction(() => document.getElementById('link').textContent === '已连接');
    for (const name of names) {
      boxes.push(await broker.client(name));
    }
    let published = 0;
    let pulse = 60;
    const timers = boxes.map((box, i) => {
      const topic = `ward/${names[i]}/COM1/reading`;
      const send = () => {
        pulse = pulse >= 110 ? 60 : pulse + 1;
        box.publish(topic, JSON.stringify({
          time: new Date().toISOString(), kind: i % 2 ? 'pulse' : 'temperature', value: i % 2 ? pulse : 36.6,
          unit: i % 2 ? '/min' : '°C', alarm: pulse > 100 ? 'high' : null, elapsed_ms: 1000,
        }), { qos: 1 });
        published++;
      };
      // Spread the beds over the period, as boxes started at different times would be.
      return setTimeout(() => { timers[i] = setInterval(send, 1000 / kRatePerBed); send(); },
        (i * 1000) / kRatePerBed / n);
    });
    await page.waitForFunction((count) => document.querySelectorAll('.tile').length === count, n,
      { timeout: 30000 });
    await new Promise((r) => setTimeout(r, 2000));  // settle

    const profile = browser.profile;
    const pidsB = browserPids(profile);
    const sample = async () => ({
      at: process.hrtime.bigint(), published,
      broker: cpuTicks([broker.process.pid]), browser: cpuTicks(pidsB),
      page: await page.evaluate(() => ({
        readings: window.vemoraWard.stats.readings, drawn: window.vemoraWard.stats.drawnReadings,
        lags: window.vemoraWard.stats.lagMs.length,
      })),
    });
    const start = await sample();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const end = await sample();
    timers.forEach((t) => { clearTimeout(t); clearInterval(t); });
    const lags = await page.evaluate((from) => window.vemoraWard.stats.lagMs.slice(from), start.page.lags);
    lags.sort((a, b) => a - b);
    // What was published in the window has arrived once the page's count stops growing.
    await new Promise((r) => setTimeout(r, 1500));
    const final = await page.evaluate(() => window.vemoraWard.stats.readings);
    const totalPublished = published;
    const wall = Number(end.at - start.at) / 1e9;
    const row = {
      beds: n,
      in_per_s: ((end.published - start.published) / wall).toFixed(0),
      received_per_s: ((end.page.readings - start.page.readings) / wall).toFixed(0),
      drawn_per_s: ((end.page.drawn - start.page.drawn) / wall).toFixed(0),
      lost: totalPublished - final,
      lag_p50_ms: percentile(lags, 50),
      lag_p99_ms: percentile(lags, 99),
      broker_cpu_pct: ((100 * (end.broker - start.broker)) / ticks / wall).toFixed(1),
      browser_cpu_pct: ((100 * (end.browser - start.browser)) / ticks / wall).toFixed(1),
    };
    return row;
  } finally {
    await Promise.all(boxes.map((b) => b.endAsync()));
    await browser.dispose();
    await broker.dispose();
  }
}

const rows = [];
for (const n of sizes) {
  rows.push(await run(n));
  console.error(JSON.stringify(rows.at(-1)));
}
console.table(rows);
process.exit(0);

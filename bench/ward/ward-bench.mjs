// SPDX-License-Identifier: MIT
// The ward page at scale: N simulated beds (a light publisher here, one MQTT connection and
// one user per bed, 2 readings a second each, as a box sends them) into one Mosquitto with
// the shipped snippet and one page in headless Chromium. Prints per N: readings per second
// published, received by the page and drawn; readings the broker lost; the lag from a
// reading's own time stamp to the redraw that showed it (p50, p99); broker and browser CPU
// in percent of one core. Targets at 200 beds: none lost, p99 <= 1000 ms, browser <= 30 %,
// broker <= 10 %. The browser is measured with no DevTools client attached: playwright's own
// watch of every WebSocket frame costs more than the page. It is started here with a debugging
// port and looked at only before and after the measured time; the page keeps its counts and
// lags with their times, and the figures are read for that time afterwards.
//   node bench/ward/ward-bench.mjs [N...] [--seconds S] [--profile]
// (default: 10 50 200, 10 s each). --profile also prints where the page's main thread spent
// its time (a CPU profile through the DevTools protocol) and the browser's CPU per process.
import fs from 'node:fs';
import { spawn } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import {
  WardBroker, bounded, browserPids, chromium, chromiumProgram, kChromiumArgs, killBrowser, launchBrowser,
} from '../../tests/ward/ward-kit.mjs';

const args = process.argv.slice(2);
const secondsAt = args.indexOf('--seconds');
const seconds = secondsAt >= 0 ? Number(args.splice(secondsAt, 2)[1]) : 10;
const profileAt = args.indexOf('--profile');
const profiling = profileAt >= 0 && args.splice(profileAt, 1).length > 0;
const sizes = args.length ? args.map(Number) : [10, 50, 200];
const kRatePerBed = 2;
const ticks = 100;  // USER_HZ on Linux

// CPU ticks per thread name (Chromium names its threads: CrRendererMain, Compositor, ...).
function threadTicks(pids) {
  const sums = {};
  for (const pid of pids) {
    let tids = [];
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = `${processKind(pid)}:${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/\d+$/, '')}`;
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        sums[name] = (sums[name] || 0) + Number(fields[11]) + Number(fields[12]);
      } catch {
        // gone meanwhile
      }
    }
  }
  return sums;
}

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

// Chromium's kind of process (browser, renderer, gpu-process, utility) from its command line.
function processKind(pid) {
  try {
    const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    return /--type=([\w-]+)/.exec(cmdline)?.[1] ?? 'browser';
  } catch {
    return 'gone';
  }
}

// The heaviest functions by self time in a DevTools CPU profile.
function topFunctions(profile, count) {
  const self = new Map();
  const dt = profile.timeDeltas;
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  let total = 0;
  profile.samples.forEach((id, i) => {
    const node = byId.get(id);
    const f = node.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) || 0) + (dt[i] || 0));
    total += dt[i] || 0;
  });
  return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, count)
    .map(([name, us]) => `${((100 * us) / total).toFixed(1).padStart(5)} %  ${name}`);
}

// Time per trace event on the renderer's main thread (style, layout, paint, script...), as a
// share of the traced time; nested events are counted inside their parents as well.
async function traceSummary(cdp, ms) {
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline,blink,cc', transferMode: 'ReportEvents',
  });
  await new Promise((r) => setTimeout(r, ms));
  await cdp.send('Tracing.end');
  await done;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const sums = new Map();
  for (const e of events) {
    if (main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur) {
      sums.set(e.name, (sums.get(e.name) || 0) + e.dur);
    }
  }
  return [...sums.entries()].sort((a, b) => b[1] - a[1]).slice(0, 14)
    .map(([name, us]) => `${((100 * us) / (ms * 1000)).toFixed(1).padStart(5)} %  ${name}`);
}

function percentile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN;
}

// Chromium on URL with nobody attached; evaluate(fn, arg) attaches for one look and leaves.
async function launchUnwatched(url) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vemora-chromium-'));
  const child = spawn(chromiumProgram, [...kChromiumArgs, '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    '--window-size=1280,720', url], { stdio: 'ignore' });
  const portFile = path.join(profile, 'DevToolsActivePort');
  await bounded((async () => {
    while (!fs.existsSync(portFile) || !fs.readFileSync(portFile, 'utf8').includes('\n')) {
      await new Promise((r) => setTimeout(r, 100));
    }
  })(), 30000, 'chromium starting');
  const port = Number(fs.readFileSync(portFile, 'utf8').split('\n')[0]);
  return {
    profile,
    async evaluate(fn, arg) {
      const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
      try {
        const page = browser.contexts()[0].pages()[0];
        return await page.evaluate(fn, arg);
      } finally {
        await browser.close();  // only the connection: the browser runs on
      }
    },
    async waitFor(fn, arg, ms) {
      const deadline = Date.now() + ms;
      while (!(await this.evaluate(fn, arg))) {
        if (Date.now() > deadline) throw new Error('the page did not get there: ' + fn);
        await new Promise((r) => setTimeout(r, 500));
      }
    },
    async dispose() {
      child.kill('SIGKILL');
      killBrowser(profile);
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The same with playwright attached all the time, for --profile.
async function launchWatched(url) {
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(url);
  return {
    profile: browser.profile, page,
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitFor: (fn, arg, ms) => page.waitForFunction(fn, arg, { timeout: ms }),
    dispose: () => browser.dispose(),
  };
}

async function run(n) {
  const names = Array.from({ length: n }, (_, i) => 'bed' + String(i + 1).padStart(3, '0'));
  const broker = new WardBroker({ beds: names });
  await broker.start();
  const boxes = [];
  const browser = await (profiling ? launchWatched : launchUnwatched)(broker.pageUrl());
  try {
    await browser.waitFor(() => document.getElementById('link')?.textContent === '已连接', null, 30000);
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
    await browser.waitFor((count) => document.querySelectorAll('.tile').length === count, n, 30000);
    await new Promise((r) => setTimeout(r, 3000));  // settle, and DevTools gone

    const profile = browser.profile;
    const pidsB = browserPids(profile);
    const sample = () => ({
      at: process.hrtime.bigint(), ms: Date.now(), published, cpu: process.cpuUsage(),
      broker: cpuTicks([broker.process.pid]), browser: cpuTicks(pidsB),
    });
    const page = browser.page;
    const perKind = () => Object.fromEntries(pidsB.map((pid) => [pid, cpuTicks([pid])]));
    const cdp = profiling ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 1000 });
      await cdp.send('Profiler.start');
    }
    const kindsStart = perKind();
    const threadsStart = threadTicks(pidsB);
    const start = sample();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const end = sample();
    const wallS = Number(end.at - start.at) / 1e9;
    const threads = Object.entries(threadTicks(pidsB)).map(([k, t]) => [k, t - (threadsStart[k] || 0)])
      .filter(([, t]) => t > 0).sort((a, b) => b[1] - a[1]).slice(0, 8);
    console.error(`${n} beds, browser CPU by thread: ` +
      threads.map(([k, t]) => `${k} ${((100 * t) / ticks / wallS).toFixed(1)} %`).join(', '));
    if (cdp) {
      const kinds = {};
      for (const [pid, before] of Object.entries(kindsStart)) {
        const kind = processKind(pid);
        kinds[kind] = (kinds[kind] || 0) + cpuTicks([pid]) - before;
      }
      console.error(`${n} beds, browser CPU by process: ` + Object.entries(kinds)
        .map(([k, t]) => `${k} ${((100 * t) / ticks / wallS).toFixed(1)} %`).join(', '));
      const { profile } = await cdp.send('Profiler.stop');
      console.error(`${n} beds, the page's main thread by self time:\n  ` + topFunctions(profile, 15).join('\n  '));
      console.error(`${n} beds, the renderer's main thread by event (3 s trace):\n  ` +
        (await traceSummary(cdp, 3000)).join('\n  '));
      await cdp.detach();
    }
    timers.forEach((t) => { clearTimeout(t); clearInterval(t); });
    // What was published has arrived once the page's count stops growing.
    await new Promise((r) => setTimeout(r, 1500));
    const seen = await browser.evaluate(([from, to]) => {
      const { stats } = window.vemoraWard;
      const at = (t) => stats.timeline.findLast((e) => e[0] <= t) ?? [t, 0, 0];
      const lags = stats.lagMs.filter((_, i) => stats.lagAt[i] > from && stats.lagAt[i] <= to);
      return { start: at(from), end: at(to), lags, final: stats.readings };
    }, [start.ms, end.ms]);
    const lags = seen.lags.sort((a, b) => a - b);
    const final = seen.final;
    const totalPublished = published;
    const wall = Number(end.at - start.at) / 1e9;
    const row = {
      beds: n,
      in_per_s: ((end.published - start.published) / wall).toFixed(0),
      received_per_s: ((seen.end[1] - seen.start[1]) / wall).toFixed(0),
      drawn_per_s: ((seen.end[2] - seen.start[2]) / wall).toFixed(0),
      lost: totalPublished - final,
      lag_p50_ms: percentile(lags, 50),
      lag_p99_ms: percentile(lags, 99),
      broker_cpu_pct: ((100 * (end.broker - start.broker)) / ticks / wall).toFixed(1),
      browser_cpu_pct: ((100 * (end.browser - start.browser)) / ticks / wall).toFixed(1),
      publisher_cpu_pct: ((100 * (end.cpu.user + end.cpu.system - start.cpu.user - start.cpu.system)) / 1e6 / wall)
        .toFixed(1),
      load: fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0],
    };
    return row;
  } finally {
    await browser.dispose();
    await broker.dispose();  // ends the publishers' clients too
  }
}

const rows = [];
for (const n of sizes) {
  rows.push(await run(n));
  console.error(JSON.stringify(rows.at(-1)));
}
console.table(rows);
process.exit(0);

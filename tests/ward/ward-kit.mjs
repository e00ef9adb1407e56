// SPDX-License-Identifier: MIT
// What the ward page's tests and its benchmark share: a real Mosquitto started from the
// shipped snippet (ports, files and the page folder put in for the test), its users made
// with mosquitto_passwd, Debian's Chromium driven by playwright-core, the real vemora.
// Nothing here blocks the event loop, and every wait and every ending is bounded: a hung
// child or a close that never resolves fails its test instead of holding the run forever.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const wardRequire = createRequire(path.join(sourceDir, 'ward/package.json'));
export const mqtt = wardRequire('mqtt');
export const { chromium } = wardRequire('playwright-core');

// The build folder: VEMORA_BUILD_DIR, else build/ in the source tree.
export const buildDir = path.resolve(process.env.VEMORA_BUILD_DIR || path.join(sourceDir, 'build'));
export const pageDir = path.join(buildDir, 'ward/www');
export const vemoraProgram = path.join(buildDir, 'app/vemora');
export const chromiumProgram = process.env.VEMORA_CHROMIUM || '/usr/bin/chromium';

export const kStation = { user: 'station', password: 'station-pw' };

// Whatever happens to the run, no child outlives it.
const children = new Set();
process.on('exit', () => {
  for (const child of children) {
    child.kill('SIGKILL');
  }
});

function track(child) {
  children.add(child);
  child.exited = once(child, 'exit').catch(() => {});
  child.exited.then(() => children.delete(child));
  return child;
}

function running(child) {
  return child.exitCode === null && child.signalCode === null;
}

// Resolves as PROMISE does, or rejects once MS have passed.
export async function bounded(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not end within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// SIGTERM, and SIGKILL if the child is still there after GRACEMS.
export async function stopProcess(child, graceMs = 5000) {
  if (!child || !running(child)) {
    return;
  }
  child.kill('SIGTERM');
  try {
    await bounded(child.exited, graceMs, `pid ${child.pid} after SIGTERM`);
  } catch {
    child.kill('SIGKILL');
    await child.exited;
  }
}

// A short program run to its end, killed if it takes longer than MS; rejects unless it exits 0.
export async function runProgram(program, args, ms = 10000) {
  const child = track(spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'] }));
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const error = once(child, 'error').then(([e]) => e);
  try {
    await bounded(Promise.race([child.exited, error.then((e) => { throw e; })]), ms, program);
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }
  if (child.exitCode !== 0) {
    throw new Error(`${program} ${args[0]}: exit ${child.exitCode ?? child.signalCode}: ${stderr}`);
  }
}

// A test's endings, run last first (node runs t.after hooks first first): the interval that
// publishes stops before its clients close, the clients before their broker goes. Each one
// is bounded; all run even when one fails, and the first failure fails the test.
export function cleanups(t) {
  const steps = [];
  t.after(async () => {
    let failure = null;
    for (const { fn, what, ms } of steps.reverse()) {
      try {
        await bounded(Promise.resolve().then(fn), ms, what);
      } catch (error) {
        failure ??= error;
      }
    }
    if (failure) {
      throw failure;
    }
  });
  return (fn, what = 'a cleanup', ms = 15000) => { steps.push({ fn, what, ms }); };
}

export async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.setTimeout(1000, () => { socket.destroy(); resolve(false); });
      socket.once('connect', () => { socket.destroy(); resolve(true); });
      socket.once('error', () => { socket.destroy(); resolve(false); });
    });
    if (ok) {
      return;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('nothing listens on 127.0.0.1:' + port + ' after ' + timeoutMs + ' ms');
}

// A broker with the shipped configuration. beds: the box users, each allowed below PREFIX/NAME/
// by an ACL block as vemora-ward(7) tells the administrator to add.
export class WardBroker {
  constructor({ beds = [], prefix = 'ward' } = {}) {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vemora-ward-'));
    this.beds = beds.map((name) => ({ user: name, password: name + '-pw' }));
    this.prefix = prefix;
    this.process = null;
    this.clients = new Set();
  }

  async start() {
    if (!this.mqttPort) {
      this.mqttPort = await freePort();
      this.wsPort = await freePort();
      await this.configure();
    }
    this.process = track(spawn('mosquitto', ['-c', path.join(this.folder, 'mosquitto.conf')], {
      stdio: ['ignore', 'ignore', 'ignore'],
    }));
    try {
      await Promise.race([
        waitForPort(this.wsPort, 10000).then(() => waitForPort(this.mqttPort, 10000)),
        this.process.exited.then(() => { throw new Error('mosquitto ended at once:\n' + this.log()); }),
      ]);
    } catch (error) {
      await this.stop();
      throw error;
    }
  }

  async configure() {
    const passwd = path.join(this.folder, 'vemora-ward.passwd');
    fs.writeFileSync(passwd, '', { mode: 0o600 });
    // One at a time: each rewrites the file.
    for (const { user, password } of [kStation, ...this.beds]) {
      await runProgram('mosquitto_passwd', ['-b', passwd, user, password]);
    }
    const acl = path.join(this.folder, 'vemora-ward.acl');
    let aclText = fs.readFileSync(path.join(sourceDir, 'ward/mosquitto/vemora-ward.acl'), 'utf8');
    for (const { user } of this.beds) {
      aclText += `\nuser ${user}\ntopic write ${this.prefix}/${user}/#\n`;
    }
    fs.writeFileSync(acl, aclText.replaceAll('ward/#', this.prefix + '/#'));
    const shipped = fs.readFileSync(path.join(sourceDir, 'ward/mosquitto/vemora-ward.conf'), 'utf8');
    const config = shipped
      .replace(/^listener 1883 /m, `listener ${this.mqttPort} `)
      .replace(/^listener 9001 /m, `listener ${this.wsPort} `)
      .replace('/etc/mosquitto/vemora-ward.passwd', passwd)
      .replace('/etc/mosquitto/vemora-ward.acl', acl)
      .replace('/usr/share/vemora-ward/www', pageDir);
    const settings = config.split('\n').filter((line) => !line.startsWith('#')).join('\n');
    if (/1883|9001|\/etc\/|\/usr\//.test(settings)) {
      throw new Error('the shipped snippet changed: the test cannot put its own ports and files in');
    }
    // Run as root the broker changes to the user mosquitto, who may not read our folder.
    fs.writeFileSync(path.join(this.folder, 'mosquitto.conf'), config +
      `\nuser ${os.userInfo().username}\nlog_dest file ${path.join(this.folder, 'mosquitto.log')}\n`);
  }

  async stop() {
    await stopProcess(this.process);
    this.process = null;
  }

  // Ends the clients it made first, at once: a client's own graceful end waits for the
  // broker to acknowledge what it still has in flight, which a stopped broker never does.
  async dispose() {
    await Promise.all([...this.clients].map((client) => client.endAsync(true)));
    this.clients.clear();
    await this.stop();
    fs.rmSync(this.folder, { recursive: true, force: true });
  }

  log() {
    try {
      return fs.readFileSync(path.join(this.folder, 'mosquitto.log'), 'utf8');
    } catch {
      return '';
    }
  }

  pageUrl({ user = kStation.user, password = kStation.password, extra = '' } = {}) {
    const hash = new URLSearchParams({ user, password, prefix: this.prefix });
    return `http://127.0.0.1:${this.wsPort}/${extra}#${hash}`;
  }

  password(user) {
    return [kStation, ...this.beds].find((b) => b.user === user).password;
  }

  // An MQTT client over the plain listener; resolves once connected (or rejects with the
  // refusal). dispose() ends it if the test has not.
  async client(user, options = {}) {
    const client = mqtt.connect(`mqtt://127.0.0.1:${this.mqttPort}`, {
      username: user, password: user ? this.password(user) : undefined,
      protocolVersion: 5, reconnectPeriod: 0, connectTimeout: 5000, ...options,
    });
    this.clients.add(client);
    client.once('end', () => this.clients.delete(client));
    try {
      await bounded(new Promise((resolve, reject) => {
        client.once('connect', resolve);
        client.once('error', reject);
        client.once('close', () => reject(new Error('the broker closed the connection')));
      }), 10000, `connecting as ${user}`);
    } catch (error) {
      client.end(true);
      throw error;
    }
    return client;
  }
}

// Debian's Chromium through playwright-core: no browser download, a fresh profile each time.
// Without the background-networking flags Chromium's own connections are refused here.
export const kChromiumArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// dispose(ms) closes it; a close that has not ended after MS kills every process of it.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vemora-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumProgram,
      headless: true,
      timeout: 30000,
      args: kChromiumArgs,
    });
  } catch (error) {
    killBrowser(profile);
    fs.rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  context.profile = profile;
  context.dispose = async (ms = 10000) => {
    let failure = null;
    try {
      await bounded(context.close(), ms, 'closing the browser');
    } catch (error) {
      failure = error;
    }
    killBrowser(profile);
    fs.rmSync(profile, { recursive: true, force: true });
    if (failure) {
      throw failure;
    }
  };
  return context;
}

// Every process whose command line names the browser's own profile folder.
export function browserPids(profile) {
  const pids = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) {
        pids.push(Number(pid));
      }
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

export function killBrowser(profile) {
  for (const pid of browserPids(profile)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone meanwhile
    }
  }
}

// The real bedside box: vemora --headless --demo publishing as USER to the test's broker.
export function startBox(broker, user, extraArgs = []) {
  const box = track(spawn(vemoraProgram, ['--headless', '--demo', '--record', '/dev/null',
    '--mqtt', `mqtt://${user}@127.0.0.1:${broker.mqttPort}/${broker.prefix}`, ...extraArgs], {
    env: { ...process.env, VEMORA_MQTT_PASSWORD: broker.password(user) },
    stdio: ['ignore', 'ignore', 'pipe'],
  }));
  box.stderrText = '';
  box.stderr.on('data', (d) => { box.stderrText += d; });
  return box;
}

// A box that does not end on SIGTERM is killed; its exitCode then stays null.
export async function stopBox(box) {
  await stopProcess(box, 10000);
}

function onPath(program) {
  return (process.env.PATH || '').split(':').some((dir) => {
    try {
      fs.accessSync(path.join(dir || '.', program), fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

export function toolsMissing() {
  const missing = [];
  if (!fs.existsSync(chromiumProgram)) missing.push(chromiumProgram);
  for (const program of ['mosquitto', 'mosquitto_passwd']) {
    if (!onPath(program)) missing.push(program);
  }
  if (!fs.existsSync(path.join(pageDir, 'mqtt.min.js'))) missing.push(pageDir + ' (build with -DVEMORA_WARD=ON)');
  return missing;
}

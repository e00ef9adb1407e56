// SPDX-License-Identifier: MIT
// What the ward page's tests and its benchmark share: a real Mosquitto started from the
// shipped snippet (ports, files and the page folder put in for the test), its users made
// with mosquitto_passwd, Debian's Chromium driven by playwright-core, the real vemora.
import { spawn, spawnSync } from 'node:child_process';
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
const { chromium } = wardRequire('playwright-core');

// The build folder: VEMORA_BUILD_DIR, else build/ in the source tree.
export const buildDir = path.resolve(process.env.VEMORA_BUILD_DIR || path.join(sourceDir, 'build'));
export const pageDir = path.join(buildDir, 'ward/www');
export const vemoraProgram = path.join(buildDir, 'app/vemora');
export const chromiumProgram = process.env.VEMORA_CHROMIUM || '/usr/bin/chromium';

export const kStation = { user: 'station', password: 'station-pw' };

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
      socket.once('connect', () => { socket.destroy(); resolve(true); });
      socket.once('error', () => resolve(false));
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
  }

  async start() {
    if (!this.mqttPort) {
      this.mqttPort = await freePort();
      this.wsPort = await freePort();
      this.configure();
    }
    this.process = spawn('mosquitto', ['-c', path.join(this.folder, 'mosquitto.conf')], {
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    this.exited = once(this.process, 'exit');
    await Promise.race([
      waitForPort(this.wsPort, 10000).then(() => waitForPort(this.mqttPort, 10000)),
      this.exited.then(() => { throw new Error('mosquitto ended at once:\n' + this.log()); }),
    ]);
  }

  configure() {
    const passwd = path.join(this.folder, 'vemora-ward.passwd');
    fs.writeFileSync(passwd, '', { mode: 0o600 });
    for (const { user, password } of [kStation, ...this.beds]) {
      const made = spawnSync('mosquitto_passwd', ['-b', passwd, user, password], { encoding: 'utf8' });
      if (made.status !== 0) {
        throw new Error('mosquitto_passwd: ' + made.stderr);
      }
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
    if (this.process && this.process.exitCode === null) {
      this.process.kill('SIGTERM');
      await this.exited;
    }
    this.process = null;
  }

  async dispose() {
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

  // An MQTT client over the plain listener; resolves once connected (or rejects with the refusal).
  async client(user, options = {}) {
    const client = mqtt.connect(`mqtt://127.0.0.1:${this.mqttPort}`, {
      username: user, password: user ? this.password(user) : undefined,
      protocolVersion: 5, reconnectPeriod: 0, connectTimeout: 5000, ...options,
    });
    await new Promise((resolve, reject) => {
      client.once('connect', resolve);
      client.once('error', (error) => { client.end(true); reject(error); });
    });
    return client;
  }
}

// Debian's Chromium through playwright-core: no browser download, a fresh profile each time.
// Without the background-networking flags Chromium's own connections are refused here.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vemora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumProgram,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  context.profile = profile;
  context.dispose = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

// The real bedside box: vemora --headless --demo publishing as USER to the test's broker.
export function startBox(broker, user, extraArgs = []) {
  const box = spawn(vemoraProgram, ['--headless', '--demo', '--record', '/dev/null',
    '--mqtt', `mqtt://${user}@127.0.0.1:${broker.mqttPort}/${broker.prefix}`, ...extraArgs], {
    env: { ...process.env, VEMORA_MQTT_PASSWORD: broker.password(user) },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  box.stderrText = '';
  box.stderr.on('data', (d) => { box.stderrText += d; });
  box.exited = once(box, 'exit');
  return box;
}

export async function stopBox(box) {
  if (box.exitCode === null && box.signalCode === null) {
    box.kill('SIGTERM');
    await box.exited;
  }
}

export function toolsMissing() {
  const missing = [];
  if (!fs.existsSync(chromiumProgram)) missing.push(chromiumProgram);
  if (spawnSync('mosquitto', ['-h']).error) missing.push('mosquitto');
  if (!fs.existsSync(path.join(pageDir, 'mqtt.min.js'))) missing.push(pageDir + ' (build with -DVEMORA_WARD=ON)');
  return missing;
}

// SPDX-License-Identifier: MIT
// The packaging stage's look at the installed page: node check-installed.mjs URL USER PASSWORD BED
// opens URL in Debian's Chromium, logs in and waits (30 s at most) for BED's tile with a pulse.
import { launchBrowser } from './ward-kit.mjs';

const [url, user, password, bed] = process.argv.slice(2);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(url + '#' + new URLSearchParams({ user, password }));
  await page.waitForFunction((key) => {
    const tile = document.querySelector(`.tile[data-bed="${key}"]`);
    return tile && /\d+ \/min/.test(tile.querySelector('.pulse').textContent);
  }, bed, { timeout: 30000 });
  const text = await page.$eval(`.tile[data-bed="${bed}"]`, (t) => t.innerText.replace(/\s+/g, ' '));
  console.log('the installed page shows ' + bed + ': ' + text);
} finally {
  await browser.dispose();
}

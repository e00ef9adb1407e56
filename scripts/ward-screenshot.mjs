// SPDX-License-Identifier: MIT
// The README's picture of the ward page: node scripts/ward-screenshot.mjs URL OUT.png
// (URL as run-ward-demo.sh prints it, with user and password), in Debian's headless Chromium.
import { launchBrowser } from '../tests/ward/ward-kit.mjs';

const [url, out] = process.argv.slice(2);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 960, height: 330 });
  await page.goto(url);
  await page.waitForFunction(() => document.querySelectorAll('.tile').length >= 3);
  await page.waitForTimeout(12000);  // some sparkline, and a silent bed gone stale
  await page.screenshot({ path: out });
} finally {
  await browser.dispose();
}

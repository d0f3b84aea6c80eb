// The kiosk page served by kiosk-service, in Debian's chromium (never a downloaded browser):
// a whole session on the virtual reader, a session cancelled while it waits for the card, and a
// page from another origin that must not reach the service.
//   node kiosk_page.test.mjs        (KIOSK_SERVICE: the program; SCREENSHOT: where to save one)
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { test, after, before } from 'node:test';
import { chromium } from 'playwright-core';

const SERVICE = process.env.KIOSK_SERVICE ?? '../../build/default/service/kiosk-service';
const folder = mkdtempSync(join(tmpdir(), 'kiosk-browser-'));
let service, port, browser;

function startService() {
  const child = spawn(SERVICE, ['--sim', '--listen', '127.0.0.1:0'], {
    env: { ...process.env, RKPRINTER_DIR: join(folder, 'printer') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    createInterface({ input: child.stdout }).once('line', (line) => {
      resolve([child, Number(/127\.0\.0\.1:(\d+)\//.exec(line)[1])]);
    });
  });
}

before(async () => {
  [service, port] = await startService();
  // A fresh profile folder of its own (playwright passes it as --user-data-dir).
  browser = await chromium.launchPersistentContext(join(folder, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 900, height: 860 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  service?.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true });
});

const step = (page, name) => page.locator(`[data-step="${name}"]`);

async function openKiosk() {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.locator('#connection[data-state="done"]').waitFor();
  return page;
}

test('a whole session: card, stripe, payment, receipt, scan, card back', async () => {
  const page = await openKiosk();
  await page.fill('#amount', '88.50');
  await page.click('#document');
  await page.click('#start');
  await step(page, 'card').and(page.locator('[data-state="active"]')).waitFor();
  await page.click('#insert');
  await step(page, 'return').and(page.locator('[data-state="active"]')).waitFor();
  for (const name of ['card', 'stripe', 'payment', 'receipt', 'scan'])
    assert.equal(await step(page, name).getAttribute('data-state'), 'done', name);
  assert.match(await step(page, 'stripe').textContent(), /621234\*{6}0012/);
  assert.match(await step(page, 'payment').textContent(), /621234\*{6}0012/);
  assert.match(await step(page, 'scan').textContent(), /ID-DOCUMENT-0042/);
  await page.click('#take');
  await page.locator('#message', { hasText: 'Session complete' }).waitFor();
  assert.equal(await step(page, 'return').getAttribute('data-state'), 'done');
  // No whole card number anywhere on the screen (digits run together, whatever separates them).
  const text = await page.evaluate(() => document.body.innerText);
  assert.doesNotMatch(text.replace(/[\s-]/g, ''), /\d{13,19}/);
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });
  await page.close();
});

// The integrator's issuer host answers through the page's hook (globalThis.kioskIssuer); here it
// asks the virtual issuer over a WebSocket of its own, as a host on the terminal would.
test('the payment takes the issuer answer from the integrator hook', async () => {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    globalThis.issuerCalls = 0;
    globalThis.kioskIssuer = {
      authorise: ({ field55 }) => new Promise((resolve, reject) => {
        globalThis.issuerCalls += 1;
        const ws = new WebSocket(`ws://${location.host}/xfs4iot/v1.0/cardreader`);
        ws.onopen = () => ws.send(JSON.stringify({
          header: { name: 'TarnSim.AuthoriseOnline', requestId: 1, type: 'command', version: '1.0' },
          payload: { field55 } }));
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.header.type !== 'completion') return;
          ws.close();
          if (m.header.completionCode === 'success') resolve({ issuerData: m.payload.issuerData });
          else reject(new Error(m.header.completionCode));
        };
      }),
    };
  });
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.locator('#connection[data-state="done"]').waitFor();
  await page.click('#document');
  await page.click('#start');
  await step(page, 'card').and(page.locator('[data-state="active"]')).waitFor();
  await page.click('#insert');
  await step(page, 'return').and(page.locator('[data-state="active"]')).waitFor();
  assert.equal(await step(page, 'payment').getAttribute('data-state'), 'done');
  assert.equal(await page.evaluate(() => globalThis.issuerCalls), 1);
  await page.click('#take');
  await page.locator('#message', { hasText: 'Session complete' }).waitFor();
  await page.close();
});

test('cancel while the session waits for the card', async () => {
  const page = await openKiosk();
  await page.click('#start');
  await step(page, 'card').and(page.locator('[data-state="active"]')).waitFor();
  await page.click('#cancel');
  await step(page, 'card').and(page.locator('[data-state="canceled"]')).waitFor({ timeout: 3000 });
  await page.locator('#message', { hasText: 'Session canceled' }).waitFor();
  assert.equal(await page.locator('#start').isDisabled(), false);
  await page.close();
});

test('a page from another origin cannot open the service', async () => {
  const foreign = createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  const page = await browser.newPage();
  await page.goto(`http://localhost:${foreign.address().port}/`);
  const outcome = await page.evaluate((url) => new Promise((resolve) => {
    const ws = new WebSocket(url);
    ws.onopen = () => resolve('open');
    ws.onerror = () => resolve('refused');
  }), `ws://127.0.0.1:${port}/xfs4iot/v1.0/cardreader`);
  assert.equal(outcome, 'refused');
  await page.close();
  foreign.close();
});

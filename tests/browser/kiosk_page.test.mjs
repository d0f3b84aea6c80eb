// The kiosk page served by kiosk-service, in Debian's chromium (never a downloaded browser):
// a whole session on the virtual reader, a session on a reader outside --sim with the
// integrator's issuer hook, a session cancelled while it waits for the card, a page from another
// origin and a sandboxed iframe (origin null) that must not reach the service, and the page of a
// service that requires a token.
//   node kiosk_page.test.mjs        (KIOSK_SERVICE: the program; SCREENSHOT: where to save one)
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { test, after, before } from 'node:test';
import { chromium } from 'playwright-core';

const SERVICE = process.env.KIOSK_SERVICE ?? '../../build/default/service/kiosk-service-sim';
const folder = mkdtempSync(join(tmpdir(), 'kiosk-browser-'));
let service, port, browser;

function startService(flags = ['--sim'], printerDir = join(folder, 'printer')) {
  const child = spawn(SERVICE, [...flags, '--listen', '127.0.0.1:0'], {
    env: { ...process.env, RKPRINTER_DIR: printerDir },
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

// Outside --sim: the reader is tarn-readersim on a serial path, the card waits at its gate, and
// the issuer's answer comes from the integrator's host through the page's hook
// (globalThis.kioskIssuer), here the tarn tool's test issuer. Without the hook the payment step
// says that no issuer host is set up.
test('outside --sim the payment asks the integrator host through the hook', async (t) => {
  const { TARN_READERSIM, TARN_TOOL, TARN_CARDS } = process.env;
  if (!TARN_READERSIM || !TARN_TOOL || !TARN_CARDS) return t.skip('no reader simulator or tarn tool');
  const link = join(folder, 'reader');
  const sim = spawn(TARN_READERSIM, ['--link', link, '--card', join(TARN_CARDS, 'pboc_debit_card.json')],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve) => createInterface({ input: sim.stdout }).once('line', resolve));
  const printerDir = join(folder, 'printer-outside');
  mkdirSync(printerDir, { mode: 0o700 });
  writeFileSync(join(printerDir, 'scans.txt'), ']ID-DOCUMENT-0042\n');
  const [outside, outsidePort] = await startService(['--port', link], printerDir);
  t.after(() => { outside.kill('SIGTERM'); sim.kill('SIGTERM'); });

  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${outsidePort}/`);
  await page.locator('#connection[data-state="done"]').waitFor();
  assert.equal(await page.locator('#customer').isHidden(), true);
  await page.click('#start');
  await page.locator('#message', { hasText: 'Payment is not set up' }).waitFor();
  assert.match(await step(page, 'payment').textContent(), /no issuer host/);
  await page.close();

  let calls = 0;
  const hooked = await browser.newPage();
  await hooked.exposeFunction('integratorHost', (field55) => {
    calls += 1;
    return execFileSync(TARN_TOOL, ['issuer', field55, '--approve'], { encoding: 'utf8' }).trim();
  });
  await hooked.addInitScript(() => {
    globalThis.kioskIssuer = { authorise: async ({ field55 }) => ({ issuerData: await globalThis.integratorHost(field55) }) };
  });
  await hooked.goto(`http://127.0.0.1:${outsidePort}/`);
  await hooked.locator('#connection[data-state="done"]').waitFor();
  await hooked.click('#start');
  await step(hooked, 'return').and(hooked.locator('[data-state="active"]')).waitFor();
  for (const name of ['card', 'stripe', 'payment', 'receipt', 'scan'])
    assert.equal(await step(hooked, name).getAttribute('data-state'), 'done', name);
  assert.equal(calls, 1);
  sim.stdin.write('remove\n');
  await hooked.locator('#message', { hasText: 'Session complete' }).waitFor();
  await hooked.close();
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

// 'open' or 'refused': a WebSocket to the card reader from the given frame.
const tryReader = (frame) => frame.evaluate((url) => new Promise((resolve) => {
  const ws = new WebSocket(url);
  ws.onopen = () => resolve('open');
  ws.onerror = () => resolve('refused');
}), `ws://127.0.0.1:${port}/xfs4iot/v1.0/cardreader`);

test('a page from another origin and its sandboxed iframe cannot open the service', async () => {
  const foreign = createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end('<!doctype html><title>elsewhere</title>' +
      '<iframe sandbox="allow-scripts" srcdoc="<p>framed</p>"></iframe>');
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  const page = await browser.newPage();
  await page.goto(`http://localhost:${foreign.address().port}/`);
  assert.equal(await tryReader(page.mainFrame()), 'refused');
  const framed = page.frames().find((f) => f !== page.mainFrame());
  assert.equal(await framed.evaluate(() => self.origin), 'null');
  assert.equal(await tryReader(framed), 'refused');
  await page.close();
  foreign.close();
});

test('with a token required, only the page opened with it gets it and runs', async () => {
  const token = 'browser-token-0123456789abcdef0123456789';
  const file = join(folder, 'token');
  writeFileSync(file, `${token}\n`, { mode: 0o600 });
  const [guarded, guardedPort] = await startService(['--sim', '--token-file', file]);
  try {
    const page = await browser.newPage();
    assert.equal((await page.goto(`http://127.0.0.1:${guardedPort}/`)).status(), 401);
    await page.goto(`http://127.0.0.1:${guardedPort}/?token=${token}`);
    await page.locator('#connection[data-state="done"]').waitFor();
    await page.close();
  } finally {
    guarded.kill('SIGTERM');
  }
});

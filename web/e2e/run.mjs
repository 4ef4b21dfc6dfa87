// End-to-end run of the page in headless Chromium against the real program and account server.
// Everything is on loopback: a tile stand-in started here, vantorix-account and vantorix in a
// temp directory. The page's fixed outside hosts (account server base, GeoIP script, map-view
// tile hosts) are redirected by the browser's request routing to those loopback servers.
//
//   node e2e/run.mjs --bin-dir ../build --artifacts ../build/test-artifacts
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import http from 'node:net';
import httpServer from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { tilePng } from './tile-png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && process.argv[i + 1] ? path.resolve(process.argv[i + 1]) : fallback;
}
const binDir = option('--bin-dir', path.join(repo, 'build'));
const artifacts = option('--artifacts', path.join(binDir, 'test-artifacts'));
const ACCOUNT_BASE_IN_PAGE = process.env.VITE_ACCOUNT_BASE || 'http://127.0.0.1:8888';
const STEP_TIMEOUT = 30000;

let stepName = 'start';
const log = (text) => console.log(`[e2e] ${text}`);
function step(name) {
  stepName = name;
  log(name);
}
function check(condition, text) {
  if (!condition) throw new Error(`check failed: ${text}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = http.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A tile service stand-in: any GET gets a small PNG.
async function startTileStandIn() {
  const png = tilePng();
  let served = 0;
  const server = httpServer.createServer((req, res) => {
    served++;
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length });
    res.end(png);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, served: () => served, png, close: () => server.close() };
}

// Starts a program and collects its output; `ready` resolves when `pattern` shows on stdout.
function startProgram(name, file, args, opts, pattern) {
  const child = spawn(file, args, { ...opts, stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  let match = null;
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} did not start; output:\n${out}\n${err}`)), STEP_TIMEOUT);
    child.stdout.on('data', (d) => {
      out += d;
      if (!match && pattern) {
        match = out.match(pattern);
        if (match) {
          clearTimeout(timer);
          resolve(match);
        }
      }
    });
    child.stderr.on('data', (d) => (err += d));
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${name} ended with ${code}; output:\n${out}\n${err}`));
    });
    if (!pattern) {
      clearTimeout(timer);
      resolve(null);
    }
  });
  return { child, ready, output: () => out + err };
}

function run(file, args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(file, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.once('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`${file} ${args.join(' ')}: ${code}\n${out}`))));
    child.stdin.end(input);
  });
}

async function waitForHttp(url) {
  const deadline = Date.now() + STEP_TIMEOUT;
  for (;;) {
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error(`${url} did not answer`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The page names fixed outside hosts; inside the test they lead to the loopback servers.
async function routeOutsideHosts(context, { localBase, accountBase, tiles }) {
  const geoipStub =
    'window.geoip2 = { country: function (ok) { setTimeout(function () { ok({ country: { iso_code: "US" } }); }, 10); } };';
  await context.route(
    (url) => url.origin !== localBase,
    async (route) => {
      const url = new URL(route.request().url());
      if (url.origin === ACCOUNT_BASE_IN_PAGE) {
        await route.continue({ url: accountBase + url.pathname + url.search });
      } else if (url.pathname.endsWith('/geoip2.js')) {
        await route.fulfill({ status: 200, contentType: 'text/javascript', body: geoipStub });
      } else {
        await route.fulfill({ status: 200, contentType: 'image/png', body: tiles.png });
      }
    },
  );
}

async function hoverMenu(page, entry) {
  await page.hover('img[alt="user"]');
  const item = page.locator('.ant-dropdown-menu-item', { hasText: entry });
  await item.waitFor({ state: 'visible' });
  await item.click();
}

async function signIn(page, localBase, username, password) {
  await page.goto(`${localBase}/`);
  await page.waitForURL(`${localBase}/sign`);
  await page.fill('input[placeholder="Please enter user name"]', username);
  await page.fill('input[placeholder="Please enter password"]', password);
  await page.click('button.sign-button');
  // The first press only draws a code; the page shows it as digits.
  await page.waitForSelector('.sign-code-digit');
  const code = await page.$$eval('.sign-code-digit', (els) => els.map((e) => e.textContent).join(''));
  check(/^\d{4}$/.test(code), `a four-digit code is drawn, got "${code}"`);
  await page.fill('input[placeholder="Please enter verification code"]', code);
  await page.click('button.sign-button');
  await page.waitForURL(`${localBase}/dashboard`, { timeout: STEP_TIMEOUT });
}

async function chooseOption(page, label, option) {
  await page.click(`.ant-select:has(input[aria-label="${label}"])`);
  const item = page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: option });
  await item.first().click();
}

async function main() {
  for (const bin of ['vantorix', 'vantorix-account']) {
    if (!existsSync(path.join(binDir, bin))) throw new Error(`${path.join(binDir, bin)} is missing: build it first`);
  }
  mkdirSync(artifacts, { recursive: true });
  const work = mkdtempSync(path.join(tmpdir(), 'vx-e2e-'));
  const children = [];
  let context;
  const tiles = await startTileStandIn();
  try {
    step('starting the account server');
    const username = 'walker';
    const password = 'first-Pass-1';
    const newPassword = 'second-Pass-2';
    const db = path.join(work, 'accounts.db');
    await run(path.join(binDir, 'vantorix-account'), ['adduser', username, '--db', db], `${password}\n`);
    const localPort = await freePort();
    const localBase = `http://127.0.0.1:${localPort}`;
    const account = startProgram(
      'vantorix-account',
      path.join(binDir, 'vantorix-account'),
      ['--listen', '127.0.0.1:0', '--db', db, '--origins', localBase],
      { cwd: work },
      /listening on (http:\/\/127\.0\.0\.1:\d+)/,
    );
    children.push(account.child);
    const accountBase = (await account.ready)[1];

    step('starting vantorix');
    const tileBase = `http://127.0.0.1:${tiles.port}`;
    writeFileSync(
      path.join(work, 'config.yaml'),
      [
        `port: "127.0.0.1:${localPort}"`,
        'url: "http://"',
        `emberSvr: "${accountBase}"`,
        `googlemp: "${tileBase}"`,
        `googlems: "${tileBase}"`,
        `gaodeimg: "${tileBase}"`,
        `gaodeano: "${tileBase}"`,
        'language: "en"',
        'mapkey: "E2eTestKey0123456789abcdefghijklmnopqrs"',
        `origins: ["${localBase}"]`,
        '',
      ].join('\n'),
    );
    const program = startProgram('vantorix', path.join(binDir, 'vantorix'), [], {
      cwd: work,
      env: { ...process.env, VANTORIX_BROWSER_OPENER: 'true' },
    });
    children.push(program.child);
    program.ready.catch(() => {});
    await waitForHttp(`${localBase}/ping`);

    step('opening the browser');
    context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1366, height: 768 },
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
    context.setDefaultTimeout(STEP_TIMEOUT);
    await routeOutsideHosts(context, { localBase, accountBase, tiles });
    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    const taskTexts = [];
    page.on('request', (r) => {
      const m = r.url().match(/\/v1\/mapinfo\/([^/?]+)$/);
      if (m) taskTexts.push(m[1]);
    });
    const startHeaders = [];
    page.on('request', (r) => {
      if (r.url().includes('/v1/start/')) startHeaders.push(r.headers()['authorization'] ?? '');
    });

    step('the root leads to the sign-in page');
    await page.goto(`${localBase}/`);
    await page.waitForURL(`${localBase}/sign`);
    await page.waitForSelector('text=Vantorix V1.0');
    await page.screenshot({ path: path.join(artifacts, 'sign-in.png') });

    step('signing in with the drawn code');
    await signIn(page, localBase, username, password);
    const stored = await page.evaluate(() => ({ ...localStorage }));
    check(stored.isLogin === 'true' && stored.username === username && stored.token, 'the user record and token are stored');
    check(stored.history === undefined, 'history is not stored');

    step('measuring the time to a usable dashboard');
    const started = Date.now();
    await page.goto(`${localBase}/dashboard`);
    await page.waitForSelector('.leaflet-pm-icon-rectangle');
    await page.waitForSelector('img[alt="user"]');
    const usableMs = Date.now() - started;
    log(`dashboard usable after ${usableMs} ms`);
    // The download dialog refuses to work until the first ping has answered.
    await page.waitForResponse((r) => r.url() === `${localBase}/ping`);

    step('drawing a rectangle');
    await page.click('.leaflet-pm-icon-rectangle');
    const box = await page.locator('#map').boundingBox();
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    await page.mouse.move(cx - 30, cy - 20);
    await page.mouse.click(cx - 30, cy - 20);
    await page.mouse.move(cx + 30, cy + 20, { steps: 5 });
    await page.mouse.click(cx + 30, cy + 20);
    await page.waitForSelector('text=Enter download map information');
    check((await page.locator('.leaflet-overlay-pane path').count()) === 0, 'the drawn rectangle does not stay on the map');

    step('setting zooms, map type and language');
    await page.fill('input[aria-label="minimum level"]', '2');
    await page.fill('input[aria-label="maximum level"]', '25');
    await page.locator('input[aria-label="minimum level"]').focus();
    await page.keyboard.press('Tab');
    check((await page.inputValue('input[aria-label="minimum level"]')) === '3', 'minimum level clamps to 3');
    check((await page.inputValue('input[aria-label="maximum level"]')) === '18', 'maximum level clamps to 18');
    await page.fill('input[aria-label="minimum level"]', '10');
    await page.fill('input[aria-label="maximum level"]', '11');
    await page.locator('input[aria-label="maximum level"]').blur();
    await chooseOption(page, 'map type', 'google satellite');
    await chooseOption(page, 'language', 'english(en)');

    step('counting the tiles');
    await page.click('.ant-modal-footer button:has-text("complete")');
    const countLine = page.locator('text=/Number of downloaded tiles：\\d+/');
    await countLine.waitFor();
    const count = Number((await countLine.textContent()).split('：')[1]);
    const estimate = (await page.locator('text=/Estimated file size：/').textContent()).split('：')[1];
    check(count > 0, `a positive tile count, got ${count}`);
    log(`count ${count}, estimate ${estimate}`);
    const task = JSON.parse(Buffer.from(taskTexts.at(-1), 'base64').toString());
    check(
      JSON.stringify(Object.keys(task)) === '["maxLng","minLng","minLat","maxLat","minZ","maxZ","type","lang"]',
      'task members in order',
    );
    check(task.minZ === 10 && task.maxZ === 11 && task.type === '1' && task.lang === 'en', `task values ${JSON.stringify(task)}`);
    check(Number(task.minLat) > Number(task.maxLat), 'minLat is the north edge');
    await page.screenshot({ path: path.join(artifacts, 'dashboard-dialog.png') });

    step('changing the number of sub-tables');
    await page.click('.ant-collapse-header:has-text("advanced options")');
    await page.click('img[alt="config"]');
    await page.fill('input[aria-label="Number of sub-tables"]', '2');
    await page.click('img[alt="ok"]');
    await page.waitForSelector('text=Change configuration item successfully');
    await page.waitForSelector('text=Number of sub-tables:2');

    step('starting the download');
    await page.click('.ant-modal-footer button:has-text("downLoad")');
    await page.waitForSelector('text=Download progress');
    check(startHeaders.length === 1 && startHeaders[0] === `Bearer ${stored.token}`, 'the start request carries the token');
    const panel = page.locator('.ant-modal-content:has-text("Download progress")');
    await panel.locator('.ant-modal-footer button.ant-btn-primary:not([disabled])').waitFor({ timeout: 120000 });
    const done = Number((await panel.locator('text=/Number of successful downloads：\\d+/').textContent()).split('：')[1]);
    check(done === count, `every tile saved (${done} of ${count})`);
    await page.waitForSelector('.ant-progress[aria-valuenow="100"]');
    await page.screenshot({ path: path.join(artifacts, 'progress-panel.png') });
    await panel.locator('.ant-modal-footer button.ant-btn-primary').click();
    await page.waitForSelector('text=Download progress', { state: 'detached' });
    check(tiles.served() >= count, `the tile stand-in served the download (${tiles.served()})`);

    step('finding the download in the personal center');
    await hoverMenu(page, 'personal center');
    await page.waitForSelector(`.ant-drawer-body:has-text("${username}")`);
    const row = page.locator('.ant-drawer-body .ant-table-row').first();
    await row.waitFor();
    const cells = await row.locator('td').allTextContents();
    check(/^\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2}$/.test(cells[0]), `history date ${cells[0]}`);
    check(/^\d+$/.test(cells[1]), `history size ${cells[1]}`);
    check(cells[2] === taskTexts.at(-1), 'history record is the task text sent');
    await page.mouse.move(300, 400);
    await page.waitForTimeout(800); // the drawer's slide-in and the menu's fade-out
    await page.screenshot({ path: path.join(artifacts, 'personal-center.png') });
    await page.click('.ant-drawer-close');
    await page.waitForSelector('.ant-drawer-open', { state: 'detached' }).catch(() => {});

    step('changing the password');
    await hoverMenu(page, 'change Password');
    await page.fill('input[aria-label="old password"]', password);
    await page.click('.ant-modal-content:has-text("change Password") .ant-btn-primary');
    await page.fill('input[aria-label="new password"]', newPassword);
    await page.fill('input[aria-label="confirm new password"]', newPassword);
    await page.click('.ant-modal-content:has-text("change Password") .ant-btn-primary');
    await page.waitForSelector('text=Password reset complete');

    step('logging out');
    await hoverMenu(page, 'logout');
    await page.waitForURL(`${localBase}/sign`);
    check((await page.evaluate(() => localStorage.length)) === 0, 'logout clears local storage');

    step('the dashboard is guarded');
    await page.goto(`${localBase}/dashboard`);
    await page.waitForURL(`${localBase}/sign`);

    step('signing in with the new password');
    await signIn(page, localBase, username, newPassword);

    check(pageErrors.length === 0, `no page errors: ${pageErrors.join('; ')}`);
    log(`passed; screenshots in ${artifacts}`);
    console.log(`E2E_FIGURES dashboard_usable_ms=${usableMs}`);
  } catch (e) {
    console.error(`[e2e] FAILED at "${stepName}": ${e.stack || e}`);
    if (context) {
      const page = context.pages()[0];
      if (page) await page.screenshot({ path: path.join(artifacts, 'failure.png') }).catch(() => {});
    }
    process.exitCode = 1;
  } finally {
    if (context) await context.close().catch(() => {});
    for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
    tiles.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();

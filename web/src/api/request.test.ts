import { startStandIn, json, type StandIn } from '../test/standin';

const bases = vi.hoisted(() => ({ local: '', account: '' }));
vi.mock('../settings', () => ({
  get ACCOUNT_BASE() {
    return bases.account;
  },
  localBase: () => bases.local,
}));

import { fecthApi, fecthRemoteApi, REQUEST_TIMEOUT_MS } from './request';

let server: StandIn;
beforeAll(async () => {
  server = await startStandIn();
  bases.local = server.base;
  bases.account = server.base;
});
afterAll(() => server.close());
beforeEach(() => {
  server.seen.length = 0;
});
afterEach(() => {
  vi.useRealTimers();
});

describe('result rules', () => {
  it.each([
    ['code 1 is data', json(200, { code: 1, message: 'pong' }), { data: { code: 1, message: 'pong' } }],
    ['code "1" is data', json(200, { code: '1', message: 'ok', data: 7 }), { data: { code: '1', message: 'ok', data: 7 } }],
    ['code 0 gives its message', json(200, { code: 0, message: 'wrong password' }), { error: 'wrong password' }],
    ['code "0" gives its message', json(200, { code: '0', message: 'json unmarshal faild' }), { error: 'json unmarshal faild' }],
    ['HTTP 404 is a status error', json(404, { code: '0', message: 'get mapInfo failue' }), { error: 'Request failed with status code 404' }],
    ['HTTP 500 with no body', (_q: unknown, res: import('node:http').ServerResponse) => { res.statusCode = 500; res.end(); }, { error: 'Request failed with status code 500' }],
    ['an answer that is no envelope', (_q: unknown, res: import('node:http').ServerResponse) => res.end('hello'), { error: 'Unexpected answer from the server' }],
  ])('%s', async (_name, answer, expected) => {
    server.answer = answer as StandIn['answer'];
    expect(await fecthApi('/v1/state')).toEqual(expected);
    expect(await fecthRemoteApi('/v1/map/query/u1')).toEqual(expected);
  });

  it('reports a refused connection as "Network Error"', async () => {
    const closed = await startStandIn();
    const base = closed.base;
    await closed.close();
    bases.local = base;
    try {
      expect(await fecthApi('/ping')).toEqual({ error: 'Network Error' });
    } finally {
      bases.local = server.base;
    }
  });

  it('gives "request timeout" after 30 000 ms and ignores the late answer', async () => {
    let release: () => void = () => {};
    server.answer = (_req, res) => {
      release = () => json(200, { code: 1, message: 'late' })(_req, res);
    };
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const pending = fecthApi('/ping');
    let settled = false;
    pending.then(() => (settled = true));
    // setImmediate is not faked, so this waits for the stand-in to see the request.
    for (let i = 0; i < 5000 && server.seen.length === 0; i++) await new Promise((r) => setImmediate(r));
    expect(server.seen).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toEqual({ error: 'request timeout' });
    release();
  });
});

describe('what is sent', () => {
  beforeEach(() => {
    server.answer = json(200, { code: 1, message: 'ok' });
  });

  it('sends data as JSON with its content type, and GETs without body or content type', async () => {
    await fecthApi('/v1/optional', 'POST', { work: 256 });
    await fecthApi('/v1/state');
    const [post, get] = server.seen;
    expect(post.method).toBe('POST');
    expect(post.headers['content-type']).toBe('application/json');
    expect(post.body).toBe('{"work":256}');
    expect(get.method).toBe('GET');
    expect(get.headers['content-type']).toBeUndefined();
    expect(get.body).toBe('');
  });

  it('sends the stored token to the account server only', async () => {
    await fecthRemoteApi('/v1/map/query/u1');
    localStorage.setItem('token', 'tok-123');
    await fecthRemoteApi('/v1/map/update', 'POST', { uuid: 'u1', password: 'x' });
    await fecthApi('/v1/state');
    const [before, after, local] = server.seen;
    expect(before.headers.authorization).toBeUndefined();
    expect(after.headers.authorization).toBe('Bearer tok-123');
    expect(local.headers.authorization).toBeUndefined();
  });

  it('lets the start request carry a header to the local server', async () => {
    await fecthApi('/v1/start/u1', 'GET', undefined, { Authorization: 'Bearer t' });
    expect(server.seen[0].headers.authorization).toBe('Bearer t');
    expect(server.seen[0].url).toBe('/v1/start/u1');
  });
});

// A loopback HTTP server for tests of the call routines: each test says how to answer.
import http from 'node:http';
import type { AddressInfo } from 'node:net';

export interface SeenRequest {
  method: string;
  url: string;
  headers: http.IncomingHttpHeaders;
  body: string;
}

export type Answer = (req: SeenRequest, res: http.ServerResponse) => void;

export interface StandIn {
  base: string;
  seen: SeenRequest[];
  answer: Answer;
  close: () => Promise<void>;
}

export async function startStandIn(): Promise<StandIn> {
  const standIn = {
    base: '',
    seen: [] as SeenRequest[],
    answer: ((_req, res) => res.end()) as Answer,
    close: async () => {},
  };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      res.setHeader('Access-Control-Allow-Origin', '*');
      if (req.method === 'OPTIONS') {
        res.setHeader('Access-Control-Allow-Methods', 'GET,POST');
        res.setHeader('Access-Control-Allow-Headers', 'Content-Type,Authorization');
        res.statusCode = 204;
        res.end();
        return;
      }
      const seen = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body };
      standIn.seen.push(seen);
      standIn.answer(seen, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  standIn.base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  standIn.close = () =>
    new Promise<void>((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
  return standIn;
}

export function json(status: number, value: unknown): Answer {
  return (_req, res) => {
    res.statusCode = status;
    res.setHeader('Content-Type', 'application/json; charset=utf-8');
    res.end(JSON.stringify(value));
  };
}

// Drives pages of the real program through WebKit's remote inspector
// (WEBKIT_INSPECTOR_HTTP_SERVER), so no test code lives in the product.
'use strict';

async function listTargets(port) {
  const response = await fetch(`http://127.0.0.1:${port}/`);
  const html = await response.text();
  const targets = [];
  const row = /<div class="targeturl">([^<]*)<\/div>.*?(\/socket\/\d+\/\d+\/WebPage)/g;
  for (const match of html.matchAll(row)) {
    targets.push({ url: match[1].replace(/&amp;/g, '&'), socket: match[2] });
  }
  return targets;
}

class PageSession {
  constructor(socket, targetId) {
    this.socket = socket;
    this.targetId = targetId;
    this.nextId = 1;
    this.pending = new Map();
    socket.addEventListener('message', (event) => this.onMessage(JSON.parse(event.data)));
  }

  static async open(port, socketPath, timeoutMs = 10000) {
    const socket = new WebSocket(`ws://127.0.0.1:${port}${socketPath}`);
    const targetId = await new Promise((resolve, reject) => {
      // A socket left open would keep the page from announcing itself to the next try.
      const timer = setTimeout(() => { socket.close(); reject(new Error('no target announced')); }, timeoutMs);
      socket.addEventListener('error', () => reject(new Error('inspector socket failed')));
      socket.addEventListener('message', function first(event) {
        const message = JSON.parse(event.data);
        if (message.method === 'Target.targetCreated') {
          clearTimeout(timer);
          socket.removeEventListener('message', first);
          resolve(message.params.targetInfo.targetId);
        }
      });
    });
    return new PageSession(socket, targetId);
  }

  onMessage(message) {
    if (message.method !== 'Target.dispatchMessageFromTarget') return;
    const inner = JSON.parse(message.params.message);
    const waiter = this.pending.get(inner.id);
    if (!waiter) return;
    this.pending.delete(inner.id);
    waiter(inner);
  }

  // Evaluates an expression in the page and returns its value as JSON.
  async evaluate(expression, timeoutMs = 10000) {
    const id = this.nextId++;
    const inner = { id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } };
    const answer = new Promise((resolve, reject) => {
      const timer = setTimeout(() => { this.pending.delete(id); reject(new Error(`no answer to ${expression}`)); }, timeoutMs);
      this.pending.set(id, (message) => { clearTimeout(timer); resolve(message); });
    });
    this.socket.send(JSON.stringify({
      id, method: 'Target.sendMessageToTarget', params: { targetId: this.targetId, message: JSON.stringify(inner) },
    }));
    const message = await answer;
    if (message.error) throw new Error(message.error.message);
    const result = message.result;
    if (result.wasThrown) throw new Error(`page threw: ${JSON.stringify(result.result)}`);
    return result.result.value;
  }

  // Evaluates an expression whose value may be a promise, and waits for it to settle.
  // Resolves to {ok: true, value} or {ok: false, error}.
  async settle(expression, timeoutMs = 10000) {
    const slot = `__e2eSettle${this.nextId++}`;
    await this.evaluate(`(window.${slot} = null, Promise.resolve().then(() => (${expression})).then(
      (value) => { window.${slot} = { ok: true, value }; },
      (error) => { window.${slot} = { ok: false, error: String(error && error.message !== undefined ? error.message : error) }; }), 0)`);
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const outcome = await this.evaluate(`window.${slot}`);
      if (outcome) return outcome;
      if (Date.now() > deadline) throw new Error(`${expression} did not settle`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  close() { this.socket.close(); }
}

// Waits until a target whose URL passes the test shows up, and opens a session on it.
async function attach(port, urlTest, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let tries = 0;
  for (;;) {
    try {
      const target = (await listTargets(port)).find((t) => urlTest(t.url));
      // A page that is still starting on a busy machine may take its time to announce itself,
      // so a later try gets the rest of the wait; the first is short, as a page whose last
      // session is still closing announces itself only to the next one.
      const left = Math.max(10000, deadline - Date.now());
      if (target) return await PageSession.open(port, target.socket, tries++ === 0 ? Math.min(5000, left) : left);
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    if (Date.now() > deadline) throw new Error('no matching inspectable page');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

module.exports = { listTargets, PageSession, attach };

// Like attach, but among the pages whose URL passes the test, the one where the expression
// holds (several windows can show the same page). A page that already has a session open
// never announces itself to a second one, so each try is short and the newest pages go first.
async function attachWhere(port, urlTest, expression, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let targets = [];
    try {
      targets = (await listTargets(port)).filter((t) => urlTest(t.url)).reverse();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    for (const target of targets) {
      let session = null;
      try {
        session = await PageSession.open(port, target.socket, 3000);
        if (await session.evaluate(expression)) return session;
      } catch (_) {
        // a page going away or still loading is tried again
      }
      if (session) session.close();
    }
    if (Date.now() > deadline) throw new Error('no matching inspectable page');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

module.exports.attachWhere = attachWhere;

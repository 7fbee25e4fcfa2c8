// Orlimb Station: fits the game's canvas to the window, starts a free run by itself,
// reports each finished run and lets the A button leave the game-over screen.
(function () {
  'use strict';
  if (window !== window.top || location.hostname !== {HOSTS_ORLIMB_HOSTNAME}) return;

  const PLAY_FREE = [0.5, 0.439];
  const BACK_TO_BASE = [0.5, 0.653];
  const CLOUD_CALL = {PLAYFAB_DOMAIN} + '/CloudScript/ExecuteFunction';
  const STYLE = [
    'header{display:none!important}',
    'html,body{margin:0!important;overflow:hidden!important;background:#000!important}',
    'body::before{content:"";position:fixed;inset:0;background:#000;z-index:2147483000}',
    'canvas[id^="react-unity-webgl-canvas"]{position:fixed!important;inset:0!important;transform:none!important;' +
      'width:100vw!important;height:100vh!important;margin:0!important;z-index:2147483001!important}',
  ].join('\n');

  {PART_KEEP_STYLE}

  let held = false;
  let over = false;
  let starting = false;
  let startCount = 0; // each start owns its chain of tries: an older one ends
  let aWasDown = false;

  function reportRun(run) {
    const number = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
    const result = { score: number(run.score), kills: number(run.kills), time: number(run.time), amt: number(run.amtAmount) };
    try {
      const ipc = window.__SHELL_IPC__;
      if (!ipc || typeof ipc.invoke !== 'function') return;
      const answer = ipc.invoke('report_score', { result });
      if (answer && typeof answer.then === 'function') answer.then(undefined, () => {});
    } catch (_) {
      // no host, no report
    }
  }

  // A click at a point of the game's 16:9 area, centred in the canvas.
  function pressAt(at) {
    const canvas = document.querySelector('canvas');
    if (!canvas) return;
    const box = canvas.getBoundingClientRect();
    const w = Math.min(box.width, (box.height * 16) / 9);
    const h = (w * 9) / 16;
    const x = box.left + (box.width - w) / 2 + w * at[0];
    const y = box.top + (box.height - h) / 2 + h * at[1];
    const fire = (Kind, type, buttons) => {
      try {
        canvas.dispatchEvent(new Kind(type, {
          clientX: x, clientY: y, screenX: x, screenY: y, bubbles: true, cancelable: true, view: window,
          button: 0, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true,
        }));
      } catch (_) {
        // a page without this event kind
      }
    };
    fire(PointerEvent, 'pointermove', 0);
    fire(MouseEvent, 'mousemove', 0);
    setTimeout(() => {
      fire(PointerEvent, 'pointerdown', 1);
      fire(MouseEvent, 'mousedown', 1);
    }, 80);
    setTimeout(() => {
      fire(PointerEvent, 'pointerup', 0);
      fire(MouseEvent, 'mouseup', 0);
      fire(MouseEvent, 'click', 0);
    }, 180);
  }

  function startFreeRun() {
    if (starting) return;
    starting = true;
    over = false;
    const start = ++startCount;
    let tries = 0;
    const attempt = () => {
      if (!starting || start !== startCount) return;
      if (tries >= 5) {
        starting = false;
        return;
      }
      tries += 1;
      pressAt(PLAY_FREE);
      setTimeout(attempt, 1500);
    };
    attempt();
  }

  function handleCall(body, reply) {
    const data = reply && typeof reply === 'object' ? reply.data : null;
    const name = (data && data.FunctionName) || (body && body.FunctionName) || '';
    if (name === 'CheckUserAgainstRequirement' && data && data.FunctionResult != null) {
      if (data.FunctionResult.titleKey === 'rewardedLeaderboards') setTimeout(startFreeRun, 700);
      else starting = false;
    } else if (name === 'CompleteGameStats') {
      starting = false;
      over = true;
      const run = body && body.FunctionParameter && body.FunctionParameter.completedGame;
      if (run && typeof run === 'object') reportRun(run);
    }
  }

  // The request body as text, read from a copy so the game's own request stays unread.
  function bodyText(input, init) {
    const body = init && init.body != null ? init.body : null;
    if (body === null) return input instanceof Request ? input.clone().text() : Promise.resolve('');
    if (typeof body === 'string') return Promise.resolve(body);
    if (body instanceof Blob) return body.text();
    if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return Promise.resolve(new TextDecoder().decode(body));
    if (body instanceof URLSearchParams) return Promise.resolve(body.toString());
    // A stream is read once only: it stays the game's.
    if (typeof ReadableStream === 'function' && body instanceof ReadableStream) return Promise.resolve('');
    return new Response(body).text();
  }

  function watchBackend() {
    const realFetch = window.fetch;
    if (typeof realFetch !== 'function') return;
    window.fetch = function fetch(input, init) {
      let body = null;
      try {
        const address = input instanceof Request ? input.url : String(input);
        if (address.includes(CLOUD_CALL)) body = bodyText(input, init);
      } catch (_) {
        body = null;
      }
      const response = realFetch.apply(window, arguments);
      // A replaced fetch may answer with something that is not a promise: it goes back as it is.
      if (body && (!response || typeof response.then !== 'function')) body.catch(() => {});
      else if (body) {
        const reply = response.then((r) => r.clone().json());
        Promise.all([body, reply]).then(([text, json]) => {
          let parsed = null;
          try {
            parsed = JSON.parse(text);
          } catch (_) {
            parsed = null;
          }
          handleCall(parsed, json);
        }).catch(() => {});
      }
      return response;
    };
  }

  keepStyle(STYLE);
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (data && data.type === 'glimra:pad-hold') held = !!data.on;
  });
  watchBackend();
  setInterval(() => {
    let aDown = false;
    try {
      const pads = navigator.getGamepads ? navigator.getGamepads() : [];
      for (const pad of pads || []) if (pad && pad.buttons && pad.buttons[0] && pad.buttons[0].pressed) aDown = true;
    } catch (_) {
      aDown = false;
    }
    if (aDown && !aWasDown && over && !held) {
      over = false;
      pressAt(BACK_TO_BASE);
    }
    aWasDown = aDown;
  }, 50);
})();

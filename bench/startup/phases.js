// Phase marks of a start: system calls seen by strace (exec, threads, files, sockets) and the
// first window mapped on the display, seen by xev. Times are epoch milliseconds.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');

// strace for the marks only: the filter keeps the traced program close to its own speed.
const TRACED_CALLS = 'execve,clone3,flock,openat,connect,exit_group';

function straceArgs(output, command) {
  return ['-f', '-ttt', '-qq', '--seccomp-bpf', '-e', `trace=${TRACED_CALLS}`, '-e', 'signal=none', '-o', output, ...command];
}

// One line: "<pid> <epoch seconds> <call>(<arguments>...". Lines that resume a call that
// strace split are left out: each mark is the moment its call began.
function parseTrace(file) {
  const calls = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const match = line.match(/^(\d+)\s+(\d+\.\d+)\s+([a-z_0-9]+)\((.*)$/);
    if (match) calls.push({ pid: Number(match[1]), at: Number(match[2]) * 1000, call: match[3], args: match[4] });
  }
  return calls;
}

function first(calls, call, test = () => true) {
  const found = calls.find((c) => c.call === call && test(c));
  return found ? found.at : null;
}

// The marks any GTK program shows: its exec, its display connection, its web process.
function commonMarks(calls) {
  return {
    exec: first(calls, 'execve'),
    display: first(calls, 'connect', (c) => c.args.includes('.X11-unix')),
    webProcess: first(calls, 'execve', (c) => c.args.includes('WebKitWebProcess')),
  };
}

// The launcher's own marks: main begins with the context thread; the single-instance lock
// follows once the context is made; the backend module is opened after the instance check.
function launcherMarks(calls) {
  const root = calls.length ? calls[0].pid : null;
  return {
    ...commonMarks(calls),
    main: first(calls, 'clone3', (c) => c.pid === root),
    instanceCheck: first(calls, 'flock'),
    backendModule: first(calls, 'openat', (c) => c.args.includes('libglimra-gtk-backend.so')),
  };
}

// A later start: main, the instance lock, the connection to the running instance, its exit.
function secondStartMarks(calls) {
  const root = calls.length ? calls[0].pid : null;
  return {
    exec: first(calls, 'execve'),
    main: first(calls, 'clone3', (c) => c.pid === root),
    instanceCheck: first(calls, 'flock'),
    signal: first(calls, 'connect', (c) => c.args.includes('-sic-siw.sock')),
    exit: first(calls, 'exit_group', (c) => c.pid === root),
  };
}

// Watches the display for windows being mapped; mapsAfter(t) is the first one at or after t.
function watchMaps() {
  const maps = [];
  const child = spawn('stdbuf', ['-oL', 'xev', '-root', '-event', 'substructure'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let pending = '';
  child.stdout.on('data', (chunk) => {
    const at = Date.now();
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) if (line.startsWith('MapNotify event')) maps.push(at);
  });
  return {
    firstAfter: (t) => maps.find((at) => at >= t) ?? null,
    stop: () => child.kill(),
  };
}

module.exports = { straceArgs, parseTrace, launcherMarks, commonMarks, secondStartMarks, watchMaps };

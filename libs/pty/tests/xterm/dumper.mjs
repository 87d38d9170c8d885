// The shadow terminal's dumper (tests/shadow_terminal_dump.cpp) run over a
// script of commands, for the tests against the interface's emulator.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export const hex = (b) => Buffer.from(b).toString('hex');

// Starts `dumper`, hands `write` a function that sends it text, and resolves
// to its answers (one JSON line each) once it has read them all and ended.
export function runDumper(dumper, write) {
  const child = spawn(dumper, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const answers = [];
  lines.on('line', (line) => answers.push(JSON.parse(line)));
  write((text) => child.stdin.write(text));
  child.stdin.end();
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (code) => (code !== 0 ? reject(new Error(`dumper exited with ${code}`)) : resolve(answers)));
  });
}

// A stand-in for the desktop's default browser: an "xdg-open" earlier on
// the client's PATH that records the addresses it is given. Pass `env` to
// Client.start; opened() lists what it was given, in order.
import fs from 'node:fs';
import path from 'node:path';

export function standInBrowser(home) {
  const bin = path.join(home, 'bin');
  const record = path.join(home, 'opened.txt');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const opened = () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  return { env: { PATH: `${bin}:${process.env.PATH}`, BROWSER: path.join(bin, 'xdg-open') }, opened };
}

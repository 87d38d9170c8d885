#!/usr/bin/env python3
"""Records a program's output on an 80x24 pseudo-terminal for the corpus:
record.py NAME KEYS -- COMMAND... writes recorded/NAME.json, the output
chunks as read, in base64. KEYS is typed once the output has been quiet for
a moment, one key group per '|' (Python escapes such as \\x1b and \\r
are understood)."""
import base64, fcntl, json, os, pty, select, struct, sys, termios, time

def main():
    name, keys = sys.argv[1], sys.argv[2]
    command = sys.argv[sys.argv.index('--') + 1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM='xterm-256color', LANG='C.UTF-8', LC_ALL='C.UTF-8')
        os.execvp(command[0], command)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0))
    chunks = []

    def drain(quiet=0.3, limit=5.0):
        end = time.time() + limit
        while time.time() < end:
            ready, _, _ = select.select([fd], [], [], quiet)
            if not ready:
                return
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            if not data:
                return
            chunks.append(base64.b64encode(data).decode())

    drain(1.0)
    for group in keys.split('|'):
        os.write(fd, group.encode('ascii', 'backslashreplace').decode('unicode_escape').encode())
        drain()
    drain(1.0)
    try:
        os.kill(pid, 9)  # a program that did not quit is stopped
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    with open(os.path.join(os.path.dirname(__file__), 'recorded', name + '.json'), 'w') as out:
        json.dump({'command': ' '.join(command), 'chunks': chunks}, out, indent=0)
        out.write('\n')

main()

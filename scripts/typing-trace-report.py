#!/usr/bin/env python3
"""Per-key milestones of a typing run from a whole-system kernel trace.

usage: typing-trace-report.py PERF_SCRIPT KEYS EDITOR_TIDS SERVER_TID [--key N] [--slow MS]

PERF_SCRIPT is `perf script -F comm,tid,cpu,time,event,trace --ns` of a
recording with the monotonic clock (sched_switch, sched_wakeup and the
raw_syscalls enter/exit events), KEYS the prober's KEY lines, EDITOR_TIDS a
comma-separated list of the editor's thread ids, SERVER_TID the X
server's (other programs may trace at the same time). With --key N the whole
timeline of that key is printed instead of the table. When the prober sent
several kinds of key (KEYS), a table per kind follows: letters together, each
other key by its name.

For each key, in ms after it was sent: when the X server wrote the key event to
the editor, when an editor thread first read it, when the editor's first
drawing request (a write of 40 bytes or more) left it, when the server read
that from the editor's socket, and when the prober saw the change. "burst"
counts the requests of other clients (the prober's polls) the server read after
the editor's drawing before it returned to its poll: the server dispatches one client
until that client's socket is empty or its 5 ms time slice ends, and a client
that polls the screen without pause keeps its socket full. "cpu" says whether
the drawing left from the processor the server wrote the key on ("server") or
from another: when the prober and the server share a processor, the prober,
woken by each answer, sends its next poll before the server looks at other
clients, and only an editor running on that processor breaks the run.

Then, for each key slower than --slow MS (default 7), every wait over 0.5 ms of
an editor thread between being woken (or taken off its CPU while runnable) and
running again, with the task that last held that CPU: a slow key among ordinary
ones is most often one of the editor's threads waiting for a CPU, not its work.
"""
import re
import statistics
import sys

NAMES = {'0': 'read', '1': 'write', '7': 'poll', '20': 'writev', '46': 'sendmsg', '47': 'recvmsg',
         '232': 'epoll_wait', '271': 'ppoll', '281': 'epoll_pwait'}
LINE = re.compile(r'^\s*(.+?)\s+(\d+)\s+\[(\d+)\]\s+(\d+\.\d+):\s+(\S+):\s*(.*)$')


class Event:
    def __init__(self, t, comm, tid, cpu, kind, value=None, fd=None, other=None):
        self.t, self.comm, self.tid, self.cpu = t, comm, tid, cpu
        self.kind, self.value, self.fd, self.other = kind, value, fd, other


def load(path):
    events, fds = [], {}
    for line in open(path, errors='replace'):
        match = LINE.match(line)
        if not match:
            continue
        comm, tid, cpu, t, name, rest = match.groups()
        tid, cpu, t = int(tid), int(cpu), float(t) * 1e3
        if name == 'raw_syscalls:sys_enter':
            call = re.match(r'NR (\d+) \((\w+)', rest)
            fds[tid] = int(call.group(2), 16)
            if call.group(1) in ('1', '20', '46'):
                events.append(Event(t, comm, tid, cpu, 'out:' + call.group(1), fd=fds[tid]))
        elif name == 'raw_syscalls:sys_exit':
            call = re.match(r'NR (\d+) = (-?\d+)', rest)
            events.append(Event(t, comm, tid, cpu, 'ret:' + call.group(1), int(call.group(2)),
                                fds.get(tid)))
        elif name == 'sched:sched_wakeup':
            woken = re.search(r'pid=(\d+)', rest)
            events.append(Event(t, comm, tid, cpu, 'wake', other=int(woken.group(1))))
        elif name == 'sched:sched_switch':
            switch = re.search(r'prev_state=(\S+) ==> next_comm=(.*) next_pid=(\d+)', rest)
            events.append(Event(t, comm, tid, cpu, 'switch', switch.group(1),
                                other=(switch.group(2), int(switch.group(3)))))
    return events


def keys(path):
    for line in open(path):
        match = re.match(r'KEY (\d+) t0=(\S+) first=(\S+) end=(\S+) polls=(\d+) lat=(\S+)', line)
        if match:
            yield int(match.group(1)), float(match.group(2)), float(match.group(4)), float(match.group(6))


def key_names(path):
    """Each key's name (the prober's key=), by its number."""
    names = {}
    for line in open(path):
        match = re.match(r'KEY (\d+) .* key=(\S+)', line)
        if match:
            names[int(match.group(1))] = match.group(2)
    return names


def kind(name):
    """Letters together, every other key by its name."""
    return 'letter' if len(name) == 1 else name


def by_kind(rows, names):
    """Latency and milestones per kind of key."""
    kinds = {}
    for row in rows:
        kinds.setdefault(kind(names.get(row[0], '?')), []).append(row[1:])
    print('kind      keys  median   p90  drawn  server-read  waited')
    for name, each in sorted(kinds.items()):
        latencies = sorted(r[0] for r in each)
        print('%-8s %5d %7.2f %5.2f %6.2f %12.2f %7d' % (
            name, len(each), statistics.median(latencies),
            latencies[min(len(latencies) - 1, int(len(latencies) * 0.9))],
            statistics.median(r[3] for r in each), statistics.median(r[4] for r in each),
            sum(1 for r in each if r[4] - r[3] > 1.0)))


def after(events, start, test, limit=50.0):
    for event in events:
        if event.t < start:
            continue
        if event.t > start + limit:
            return None
        if test(event):
            return event
    return None


def written_fd(events, start, server, woken_tids):
    """The server's socket of the client whose thread its write woke first after start."""
    pending = None
    for event in events:
        if event.t < start or event.tid != server:
            continue
        if event.t > start + 50:
            return None
        if event.kind == 'out:20':
            pending = event.fd
        elif event.kind == 'wake' and pending is not None and event.other in woken_tids:
            return pending
    return None


def timeline(events, t0, span, tids, server):
    for event in events:
        if event.t < t0 - 0.2 or event.t > t0 + span:
            continue
        if event.kind == 'ret:47' and event.value < 0:
            continue
        if event.kind == 'switch':
            text = 'switch (%s) -> %s/%d' % (event.value, *event.other)
        elif event.kind == 'wake':
            text = 'wakes %d' % event.other
        elif event.kind.startswith('out:'):
            text = '%s(fd %d)' % (NAMES[event.kind[4:]], event.fd)
        else:
            text = '%s(fd %s) -> %d' % (NAMES.get(event.kind[4:], event.kind), event.fd, event.value)
        involved = event.tid in tids or event.tid == server or event.comm == 'typing-trace-ke'
        if involved or (event.kind in ('switch', 'wake') and (event.other in tids or (
                isinstance(event.other, tuple) and event.other[1] in tids))):
            print('%8.3f cpu%-2d %-16s %-7d %s' % (event.t - t0, event.cpu, event.comm[:16], event.tid, text))


def cpu_waits(events, start, end, tid):
    """(woken, running, cpu, task that ran meanwhile) for each wait of tid in [start, end]."""
    waits, woken, running = [], None, False
    for event in events:
        if event.t > end:
            break
        if event.kind != 'switch' and event.kind != 'wake':
            continue
        if event.kind == 'switch':
            if event.tid == tid:
                running = False
                if event.value.startswith('R') and event.t >= start:
                    woken = event.t  # taken off while runnable: waits from here
            elif event.other[1] == tid:
                running = True
                if woken is not None and event.t >= start:
                    waits.append((woken, event.t, event.cpu, event.comm))
                woken = None
        elif event.other == tid and not running and woken is None:
            woken = event.t
    return waits


def slow_keys(events, key_lines, tids, threshold):
    names = {}
    for event in events:
        if event.tid in tids:
            names.setdefault(event.tid, event.comm)
    slow = [line for line in key_lines if line[0] >= 1 and line[3] >= threshold]
    if not slow:
        print('none')
    for number, t0, end, latency in slow:
        lines = []
        for tid in sorted(tids):
            for woken, running, cpu, other in cpu_waits(events, t0 - 1, t0 + latency, tid):
                if running - woken > 0.5:
                    lines.append('    %-16s waited %5.2f ms from %6.2f on cpu%d after %s' % (
                        str(names.get(tid, tid))[:16], running - woken, woken - t0, cpu, other))
        print('key %d %.2f ms%s' % (number, latency, '' if lines else ': no thread of the editor waited'))
        for line in lines:
            print(line)


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    events = load(sys.argv[1])
    tids = {int(each) for each in sys.argv[3].split(',') if each}
    server = int(sys.argv[4])
    threshold = float(sys.argv[sys.argv.index('--slow') + 1]) if '--slow' in sys.argv else 7.0
    if '--key' in sys.argv:
        wanted = int(sys.argv[sys.argv.index('--key') + 1])
        for number, t0, end, latency in keys(sys.argv[2]):
            if number == wanted:
                timeline(events, t0, latency + 0.5, tids, server)
        return
    rows, numbers = [], []
    print('key    lat  event  read  drawn  server-read  burst  cpu')
    for number, t0, end, latency in keys(sys.argv[2]):
        if number < 2:  # the first keys warm caches up
            continue
        fd = written_fd(events, t0, server, tids)
        if fd is None:
            continue
        delivered = after(events, t0, lambda e: e.tid == server and e.kind == 'out:20' and e.fd == fd)
        read = after(events, delivered.t,
                     lambda e: e.tid in tids and e.kind == 'ret:47' and e.value > 0)
        drawn = read and after(events, read.t,
                               lambda e: e.tid in tids and e.kind == 'ret:20' and e.value >= 40)
        if not drawn:
            continue
        taken = after(events, drawn.t, lambda e: e.tid == server and e.kind == 'ret:47'
                      and e.fd == fd and e.value > 0)
        if not taken:
            continue
        burst = 0
        for event in events:
            if event.t < drawn.t or event.t > taken.t or event.tid != server:
                continue
            if event.kind in ('ret:232', 'ret:281', 'ret:7'):
                break
            if event.kind == 'ret:47' and event.value > 0 and event.fd != fd:
                burst += 1
        rows.append((latency, delivered.t - t0, read.t - t0, drawn.t - t0, taken.t - t0, burst,
                     drawn.cpu == delivered.cpu))
        numbers.append(number)
        print('%3d %6.2f %6.2f %5.2f %6.2f %12.2f %6d  %s' % ((number,) + rows[-1][:6]
              + ('server' if rows[-1][6] else 'other',)))
    if not rows:
        sys.exit('typing-trace-report: no key found in the trace')
    median = statistics.median
    caught = [row for row in rows if row[4] - row[3] > 1.0]
    print('keys %d: median latency %.2f, key event written %.2f, read %.2f, drawing written %.2f, '
          'server reads it %.2f; %d keys waited over 1 ms for the server (median latency %.2f vs %.2f)'
          % (len(rows), median(r[0] for r in rows), median(r[1] for r in rows),
             median(r[2] for r in rows), median(r[3] for r in rows), median(r[4] for r in rows),
             len(caught), median(r[0] for r in caught) if caught else 0,
             median(r[0] for r in rows if r not in caught) if len(caught) < len(rows) else 0))
    names = key_names(sys.argv[2])
    if len({kind(name) for name in names.values()}) > 1:
        by_kind([(number,) + row for number, row in zip(numbers, rows)], names)
    # Whether the editor drew from the processor the server wrote the key on:
    # there it keeps the server from serving the prober's next poll until it
    # has drawn, elsewhere its drawing can wait for the prober's time slice.
    for here in (True, False):
        each = [row for row in rows if row[6] == here]
        if each:
            print('drawn from %s processor: %d keys, median latency %.2f, %d waited over 1 ms '
                  'for the server' % ('the server\'s' if here else 'another', len(each),
                                      median(r[0] for r in each),
                                      sum(1 for r in each if r[4] - r[3] > 1.0)))
    print('keys over %g ms: the editor threads\' waits for a CPU over 0.5 ms (from = ms after the key)'
          % threshold)
    slow_keys(events, keys(sys.argv[2]), tids, threshold)


if __name__ == '__main__':
    main()

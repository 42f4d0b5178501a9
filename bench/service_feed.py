#!/usr/bin/env python3
"""What the running service delivers: the real kestrin program and the fake
application server (tests/support), as scripts/run-demo.sh runs them.

Each run makes a fresh program folder with FILES small BSI/PROTAS bookings
(about 600 bytes each, the bookings bench/feed_bench.cpp feeds) already in the
watched folder, starts the fake server (one location of type 0 on that
folder, files moved to done/ once sent, every booking received stored under
received/) and then the service with its own timings (no KESTRIN_*
overrides: the 5 s connected pass, the 30 s between two trawls of a folder,
the 10 s from a listing to its submission). It counts every booking the
server stores (each is written under a temporary name and renamed into
received/; the renames are watched with inotify, so a booking sent twice is
seen twice) and stops when every booking has arrived. Printed per run: the
seconds from the service's start to the first and to the last booking
received, the bookings a second, and how many arrived more than once.

  bench/service_feed.py [--build DIR] [--files N] [--runs N]
                        [--service-cpus LIST] [--server-cpus LIST] [--timeout S]

DIR is a Release build tree holding src/app/kestrin and
tests/support/fake_app_server (default build/release).
"""

import argparse
import ctypes
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from service_process import cpu_set, server_port, service_environment, start, stop

IN_MOVED_TO = 0x00000080
IN_CLOSE_WRITE = 0x00000008


def booking(i):
    return (
        "<Bookings>\n <Booking>\n  <BSI><Bookno>B" + str(i) + "</Bookno><Seqno>1</Seqno></BSI>\n"
        "  <PROTAS><OF->7</OF-><CU->C2</CU-><REF->A/B//D/E</REF-></PROTAS>\n"
        "  <Names><Guest>Miller/Hans Dr</Guest></Names>\n"
        "  <Hotel><HOTCD>H9</HOTCD><HOTNAME>Grand Hotel</HOTNAME></Hotel>\n"
        "  <ORDL><TYPENO>7</TYPENO><TYPENAME>Room</TYPENAME></ORDL>\n"
        "  <DEST><CITYNAME>Zurich</CITYNAME><CITYCD>ZRH</CITYCD></DEST>\n"
        "  <VOUCHER><ARRDATE>2024-02-29</ARRDATE><DEPDATE>2024-03-01</DEPDATE><CURCD>CHF</CURCD>"
        "<Rate>99.5</Rate></VOUCHER>\n"
        " </Booking>\n</Bookings>\n"
    )


class Inotify:
    """The renames into one folder, read through the kernel's inotify."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, folder.encode(), IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def names(self, timeout):
        """The names renamed into the folder within timeout seconds."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return []
        data = os.read(self.fd, 1 << 20)
        names = []
        offset = 0
        while offset < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, offset)
            name = data[offset + 16 : offset + 16 + length].rstrip(b"\0").decode()
            offset += 16 + length
            if mask & IN_MOVED_TO:
                names.append(name)
        return names

    def close(self):
        os.close(self.fd)


def one_run(args, kestrin, server_bin):
    folder = tempfile.mkdtemp(prefix="kestrin-service-feed-")
    try:
        inbox, done, received = (os.path.join(folder, n) for n in ("inbox", "done", "received"))
        for path in (inbox, done, received):
            os.mkdir(path)
        for i in range(args.files):
            with open(os.path.join(inbox, f"B{100000 + i}.xml"), "w") as f:
                f.write(booking(i))
        with open(os.path.join(folder, "locations.txt"), "w") as f:
            f.write(f"1|1|Bench inbox|0|{inbox}|{done}||1\n")

        watch = Inotify(received)
        server_log = open(os.path.join(folder, "fake_app_server.log"), "w+")
        server = start([server_bin, "--locations", os.path.join(folder, "locations.txt"), "--received", received],
                       cpu_set(args.server_cpus), stdout=server_log)
        service = None
        try:
            port = server_port(server_log, 0.05)
            env = service_environment(folder, port, 5)
            t0 = time.monotonic()
            service = start([kestrin], cpu_set(args.service_cpus), env=env, stdout=subprocess.DEVNULL)
            arrivals = {}
            renames = 0
            first = last = None
            deadline = t0 + args.timeout
            while len(arrivals) < args.files and time.monotonic() < deadline:
                if service.poll() is not None:
                    sys.exit(f"the service ended early (status {service.returncode})")
                for name in watch.names(1.0):
                    now = time.monotonic() - t0
                    renames += 1
                    arrivals[name] = arrivals.get(name, 0) + 1
                    first = now if first is None else first
                    last = now
            # A booking sent twice would arrive again in the seconds after.
            settle = time.monotonic() + 10
            while time.monotonic() < settle:
                for name in watch.names(1.0):
                    renames += 1
                    arrivals[name] = arrivals.get(name, 0) + 1
            moved = len(os.listdir(done))
        finally:
            if service is not None:
                stop(service)
            stop(server)
            watch.close()
            server_log.close()
        complete = len(arrivals) == args.files
        twice = sum(1 for n in arrivals.values() if n > 1)
        return {
            "complete": complete,
            "first": first,
            "last": last,
            "received": len(arrivals),
            "renames": renames,
            "twice": twice,
            "moved": moved,
        }
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--service-cpus", default="", help="CPU list of the service (taskset's form)")
    parser.add_argument("--server-cpus", default="", help="CPU list of the fake server")
    parser.add_argument("--timeout", type=float, default=1800, help="seconds a run may take")
    args = parser.parse_args()
    kestrin = os.path.join(args.build, "src/app/kestrin")
    server_bin = os.path.join(args.build, "tests/support/fake_app_server")
    for path in (kestrin, server_bin):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build the targets kestrin and fake_app_server")

    results = []
    for run in range(args.runs):
        load = os.getloadavg()[0]
        r = one_run(args, kestrin, server_bin)
        rate = r["received"] / r["last"] if r["last"] else 0
        print(f"run {run + 1}: {r['received']} of {args.files} bookings received, the first after {r['first']:.1f} s, "
              f"the last after {r['last']:.1f} s: {rate:.1f} a second; {r['renames']} stored, "
              f"{r['twice']} more than once; {r['moved']} moved to done/ (load average {load:.1f})", flush=True)
        if not r["complete"]:
            sys.exit("not every booking arrived")
        results.append(r)
    if len(results) > 1:
        lasts = [r["last"] for r in results]
        rates = [args.files / s for s in lasts]
        print(f"{args.files} bookings, {len(results)} runs, min / median / max: seconds to the last "
              f"{min(lasts):.1f} / {statistics.median(lasts):.1f} / {max(lasts):.1f}; bookings a second "
              f"{min(rates):.1f} / {statistics.median(rates):.1f} / {max(rates):.1f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""SIGTERM to exit of the running service, idle and connected.

Each run starts the real kestrin program in a fresh program folder against
the fake application server (tests/support), waits until its log says it is
connected ("DataFeeder Identity OK"), sends SIGTERM and measures until the
process has ended (a pidfd, no polling of the process). Printed: each run's
milliseconds and min / median / max over the runs. The figures belong here
and in docs/performance.md; the test
KestrinProgramTest.AnIdleServiceStopsOnSigtermWithoutWaitingOutATimeOut only
tells a stop from one that waits out a wait of seconds.

  bench/sigterm_exit.py [--build DIR] [--runs N] [--service-cpus LIST] [--server-cpus LIST]

DIR is a Release build tree holding src/app/kestrin and
tests/support/fake_app_server (default build/release).
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from service_process import cpu_set, server_port, service_environment, start


def logs_hold(folder, text):
    if not os.path.isdir(folder):
        return False
    for name in os.listdir(folder):
        try:
            with open(os.path.join(folder, name), "rb") as f:
                if text.encode() in f.read():
                    return True
        except OSError:
            pass
    return False


def one_run(args, kestrin, server_bin):
    folder = tempfile.mkdtemp(prefix="kestrin-sigterm-")
    server_log = open(os.path.join(folder, "fake_app_server.log"), "w+")
    server = start([server_bin], cpu_set(args.server_cpus), stdout=server_log)
    service = None
    try:
        port = server_port(server_log, 0.02)
        env = service_environment(folder, port, 30)
        service = start([kestrin], cpu_set(args.service_cpus), env=env, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not logs_hold(os.path.join(folder, "Logs"), "DataFeeder Identity OK"):
            if service.poll() is not None or time.monotonic() > deadline:
                sys.exit("the service did not connect")
            time.sleep(0.05)
        time.sleep(0.5)  # idle: past the connection's first steps
        pidfd = os.pidfd_open(service.pid)
        t0 = time.monotonic()
        service.send_signal(signal.SIGTERM)
        ready, _, _ = select.select([pidfd], [], [], 30)
        ms = (time.monotonic() - t0) * 1e3
        os.close(pidfd)
        if not ready:
            sys.exit("the service did not end within 30 s of SIGTERM")
        service.wait()
        if service.returncode != 0:
            sys.exit(f"the service ended with status {service.returncode}")
        return ms
    finally:
        if service is not None and service.poll() is None:
            service.kill()
            service.wait()
        server.send_signal(signal.SIGTERM)
        server.wait()
        server_log.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--service-cpus", default="", help="CPU list of the service (taskset's form)")
    parser.add_argument("--server-cpus", default="", help="CPU list of the fake server")
    args = parser.parse_args()
    kestrin = os.path.join(args.build, "src/app/kestrin")
    server_bin = os.path.join(args.build, "tests/support/fake_app_server")
    for path in (kestrin, server_bin):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build the targets kestrin and fake_app_server")
    load = os.getloadavg()[0]
    times = []
    for run in range(args.runs):
        times.append(one_run(args, kestrin, server_bin))
        print(f"run {run + 1}: {times[-1]:.1f} ms", flush=True)
    print(f"SIGTERM to exit, {args.runs} runs (load average {load:.1f} before), min / median / max: "
          f"{min(times):.1f} / {statistics.median(times):.1f} / {max(times):.1f} ms")


if __name__ == "__main__":
    main()

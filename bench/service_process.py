"""Starting the real service and the fake application server for the
benchmark scripts beside this file (service_feed.py, sigterm_exit.py)."""

import os
import signal
import subprocess
import sys
import time


def cpu_set(text):
    """A CPU list in taskset's form ("0,2-3") as a set; "" gives none."""
    cpus = set()
    for part in filter(None, text.split(",")):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return cpus


def start(command, cpus, env=None, stdout=None):
    """Starts command pinned to cpus (when any are given)."""

    def pin():
        if cpus:
            os.sched_setaffinity(0, cpus)

    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.STDOUT,
                            preexec_fn=pin, env=env)


def stop(process):
    """SIGTERM, then SIGKILL when the process has not ended in 30 s."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def server_port(server_log, poll):
    """The port the fake server announced in its log, read every poll
    seconds for up to 30 s; ends the script when it never says."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        server_log.seek(0)
        for line in server_log:
            if line.startswith("listening on 127.0.0.1:"):
                return int(line.split(":")[1].split()[0])
        time.sleep(poll)
    sys.exit("the fake server did not start")


def service_environment(folder, port, retry_interval):
    """Writes the service's kestrin.ini for the server at port into folder
    and gives the environment that runs the service from that folder."""
    with open(os.path.join(folder, "kestrin.ini"), "w") as f:
        f.write(f"[Connection]\nHost=app0:127.0.0.1:{port}\nCompanyID=1\nDataFeedID=1\n"
                f"RetryInterval={retry_interval}\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KESTRIN_")}
    env["KESTRIN_PROGRAM_FOLDER"] = folder
    return env

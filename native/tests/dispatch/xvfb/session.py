"""What the Xvfb tests of the real program share: a throw-away home with its XDG folders, a
private X server, and the processes to stop at the end, whatever happened."""
import os
import shutil
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def wait_for(until, timeout, what, step=None):
    """Polls `until()` (running `step()` between polls) until it answers something true."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if step:
            step()
        value = until()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


class Session:
    def __init__(self, prefix):
        self.home = tempfile.mkdtemp(prefix=prefix)
        self.processes = []
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home + "/config",
                        XDG_DATA_HOME=self.home + "/data", XDG_CACHE_HOME=self.home + "/cache",
                        XDG_RUNTIME_DIR=self.home + "/run", NO_AT_BRIDGE="1")
        for d in ("config", "data", "cache", "run"):
            os.makedirs(self.home + "/" + d, mode=0o700)

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                   pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.display = ":" + os.read(read_end, 16).decode().strip()
        os.close(read_end)
        self.env["DISPLAY"] = self.display
        return self

    def start(self, command, **options):
        process = subprocess.Popen(command, env=self.env, **options)
        self.processes.append(process)
        return process

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def __exit__(self, *_):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        return False


def expect_exit(process, seconds, what):
    try:
        code = process.wait(seconds)
    except subprocess.TimeoutExpired:
        fail(what + " did not end the program")
    if code != 0:
        fail("exit code %d after %s" % (code, what))

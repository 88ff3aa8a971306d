"""The dispatcher's Xvfb session helpers, with a display that is checked before use: when many X
servers start and stop at once (parallel tests), a fresh display can lose its socket file to
another server's clean-up; such a display is replaced."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dispatch", "xvfb"))
import session as shared  # noqa: E402

fail = shared.fail
descendants = shared.descendants
wait_for = shared.wait_for
drive = shared.drive
expect_exit = shared.expect_exit
xdotool = shared.xdotool


class Session(shared.Session):
    def __enter__(self):
        for _ in range(5):
            server_count = len(self.processes)
            super().__enter__()
            check = subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, capture_output=True)
            if check.returncode == 0:
                return self
            xvfb = self.processes.pop(server_count)
            xvfb.kill()
            xvfb.wait()
        fail("no usable X display")

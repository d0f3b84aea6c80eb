"""The virtual card reader (the tarn-readersim program) on a pseudo-terminal, for the tests.

TARN_READERSIM names the program (default: tarn-readersim on PATH); its card files are those
installed beside it, else the source tree's."""

import os
import pathlib
import shutil
import subprocess
import tempfile

_SOURCE_CARDS = pathlib.Path(__file__).resolve().parents[2] / "readersim" / "cards"


def program():
    found = os.environ.get("TARN_READERSIM") or shutil.which("tarn-readersim")
    if not found:
        raise RuntimeError("tarn-readersim not found: set TARN_READERSIM or put it on PATH")
    return pathlib.Path(found).resolve()


def cards_dir():
    installed = program().parent.parent / "share" / "tarn-readersim" / "cards"
    return installed if installed.is_dir() else _SOURCE_CARDS


class VirtualReader:
    """Starts the program; `path` is the line to open; send() types a console command."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self._dir.name, "reader")
        self._process = subprocess.Popen(
            [str(program()), "--link", self.path], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.slave = self._process.stdout.readline().strip()
        if not self.slave:
            raise RuntimeError("tarn-readersim did not start: " + self._process.stderr.read())

    def send(self, command):
        self._process.stdin.write(command + "\n")
        self._process.stdin.flush()
        # "status" ends its answer with the "requests" line once everything before it is done.
        self._process.stdin.write("status\n")
        self._process.stdin.flush()
        while True:
            line = self._process.stdout.readline()
            if not line:
                raise RuntimeError("tarn-readersim stopped: " + self._process.stderr.read())
            if line.startswith("requests "):
                return

    def insert(self, card_file):
        self.send("insert " + str(cards_dir() / card_file))

    def close(self):
        if self._process.poll() is None:
            self._process.stdin.write("quit\n")
            self._process.stdin.close()
            try:
                self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process.stdout.close()
        self._process.stderr.close()
        self._dir.cleanup()

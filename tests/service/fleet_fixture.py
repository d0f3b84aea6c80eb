"""What the fleet tests share: a card session and a PBOC payment on a simulated terminal, reading
/metrics, and Debian's prometheus and mosquitto started on free loopback ports (stopped by their
process ids)."""
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request

PROMETHEUS = shutil.which("prometheus") or "/usr/bin/prometheus"
PROMTOOL = shutil.which("promtool") or "/usr/bin/promtool"
MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
MOSQUITTO_SUB = shutil.which("mosquitto_sub") or "/usr/bin/mosquitto_sub"
MOSQUITTO_PASSWD = shutil.which("mosquitto_passwd") or "/usr/bin/mosquitto_passwd"
OPERATORS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                         "kiosk-service", "prometheus")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scrape(port, path="/metrics", headers=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", headers=headers or {})
    with urllib.request.urlopen(request, timeout=10) as reply:
        return reply.read().decode(), reply.headers.get("Content-Type", "")


SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')


def samples(text):
    """[(name, {label: value}, value)] of an exposition."""
    found = []
    for line in text.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        m = SAMPLE.match(line)
        if not m:
            raise AssertionError(f"not a sample line: {line!r}")
        found.append((m.group(1), dict(LABEL.findall(m.group(2) or "")), float(m.group(3))))
    return found


def value(text, name, **labels):
    """The one sample of `name` whose labels include `labels` (None when there is none)."""
    hits = [v for n, l, v in samples(text)
            if n == name and all(l.get(k) == str(want) for k, want in labels.items())]
    if len(hits) > 1:
        raise AssertionError(f"{name} {labels}: {len(hits)} samples")
    return hits[0] if hits else None


async def card_session(client):
    """A customer's card taken in, its stripe read, ejected and taken from the gate."""
    await client.call("TarnSim.InsertCard", {"card": "pboc_debit_card"})
    done = await client.call("CardReader.ReadRawData", {"track2": True}, timeout=10000)
    assert done["header"]["completionCode"] == "success", done
    done = await client.call("CardReader.Move", {"to": "exit"})
    assert done["header"]["completionCode"] == "success", done
    done = await client.call("TarnSim.TakeCard")
    assert done["header"]["completionCode"] == "success", done


async def payment(client):
    """A whole online PBOC payment; every card datum the service handed the client."""
    await client.call("TarnSim.InsertCard", {"card": "pboc_debit_card"})
    seen = []
    done = await client.call("CardReader.ReadRawData", {"track2": True}, timeout=10000)
    seen.append(done["payload"])
    for name, payload in (("TarnPboc.ReadCardNumber", {}),
                          ("TarnPboc.GetField55", {"amount": "12345"})):
        done = await client.call(name, payload)
        assert done["header"]["completionCode"] == "success", done
        seen.append(done["payload"])
    field55 = seen[-1]["field55"]
    bank = await client.call("TarnSim.AuthoriseOnline", {"field55": field55, "balance": "50000"})
    online = await client.call("TarnPboc.CompleteOnline",
                               {"issuerData": bank["payload"]["issuerData"]})
    assert online["header"]["completionCode"] == "success", online
    seen.append(online["payload"])
    for name in ("TarnPboc.GetBalance", "TarnPboc.GetTransactionLog"):
        seen.append((await client.call(name))["payload"])
    await client.call("CardReader.Move", {"to": "exit"})
    await client.call("TarnSim.TakeCard")
    return seen


def card_data(payloads):
    """The card's data in what the client received: every string of 4 or more characters with
    a digit (track data, numbers, cryptograms, field 55, records, balance), and the card number
    inside track 2."""
    texts = []

    def walk(v):
        if isinstance(v, dict):
            for x in v.values():
                walk(x)
        elif isinstance(v, list):
            for x in v:
                walk(x)
        elif isinstance(v, str) and len(v) >= 4 and re.search(r"\d", v):
            texts.append(v)
    walk(payloads)
    secrets = set(texts)
    for t in texts:  # the card number at the head of track 2 (decoded or hex)
        if m := re.match(r"(\d{12,19})[=D]", t):
            secrets.add(m.group(1))
    return secrets


class Process:
    """A program run for a test, stopped by its process id."""

    def __init__(self, argv, **options):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT, **options)

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, 15)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, 9)
                self.process.wait()
        self.log.close()


def wait_until(check, seconds=30, what="condition"):
    deadline = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} not met within {seconds} s")
        time.sleep(0.2)


class PortTaken(Exception):
    pass


def wait_for_port(port, seconds=20, process=None):
    """Until `port` takes connections; PortTaken when `process` ended first (another program
    took the free port it was given)."""
    def open_():
        if process is not None and process.poll() is not None:
            raise PortTaken(port)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    wait_until(open_, seconds, f"port {port} listening")


def on_a_free_port(start, port=None, tries=3):
    """start(port) on `port`, or on a free port, picked again when another program takes it
    between the pick and the start."""
    for attempt in range(tries):
        try:
            return start(port or free_port())
        except PortTaken:
            if port or attempt == tries - 1:
                raise


class Mosquitto(Process):
    """Debian's broker on a free loopback port, persisting nothing; `settings`: more lines of its
    configuration for the listener (anonymous clients are let in without them)."""

    def __init__(self, port=None, settings="allow_anonymous true\n"):
        self.folder = tempfile.mkdtemp()
        os.chmod(self.folder, 0o755)  # the broker reads its files as the mosquitto user
        on_a_free_port(lambda p: self.start(p, settings), port)

    def start(self, port, settings):
        self.port = port
        config = os.path.join(self.folder, "mosquitto.conf")
        with open(config, "w") as f:
            f.write(f"per_listener_settings false\npersistence false\n"
                    f"listener {port} 127.0.0.1\n{settings}")
        super().__init__([MOSQUITTO, "-c", config])
        try:
            wait_for_port(port, process=self.process)
        except PortTaken:
            self.log.close()
            raise

    def stop(self):
        super().stop()
        shutil.rmtree(self.folder, ignore_errors=True)


class Subscriber(Process):
    """mosquitto_sub on a topic filter, each message as "topic payload" on a line."""

    def __init__(self, port, topic):
        super().__init__([MOSQUITTO_SUB, "-h", "127.0.0.1", "-p", str(port), "-t", topic,
                          "-q", "1", "-v"])

    def messages(self):
        found = []
        for line in self.output().splitlines():
            topic, _, text = line.partition(" ")
            try:
                found.append((topic, json.loads(text)))
            except ValueError:
                found.append((topic, text))
        return found

    def wait_for(self, match, seconds=20, what="message"):
        return wait_until(lambda: [m for m in self.messages() if match(*m)], seconds, what)


def make_certificates(folder):
    """A test CA, a broker certificate for 127.0.0.1 and a client certificate (CN kiosk-9), as
    PEM files in `folder`: {name: path}."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=kiosk test CA",
        "-days", "2")
    for name, cn, ext in (("server", "127.0.0.1", "subjectAltName=IP:127.0.0.1"),
                          ("client", "kiosk-9", "extendedKeyUsage=clientAuth")):
        with open(os.path.join(folder, f"{name}.ext"), "w") as f:
            f.write(ext + "\n")
        run("req", *curve, "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={cn}")
        run("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", "2", "-extfile", f"{name}.ext")
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o644)
    return {n: os.path.join(folder, n) for n in
            ("ca.pem", "server.pem", "server.key", "client.pem", "client.key")}

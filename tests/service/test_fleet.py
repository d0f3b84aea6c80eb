"""A fleet of simulated terminals watched by Debian's Prometheus and publishing to Debian's
Mosquitto, all on loopback: every terminal is scraped, a session's commands are counted, an
unplugged reader shows offline and its alert fires; statuses, events and a last will reach
mosquitto_sub, and the services publish their status again after the broker restarts. Nothing
carries card data during a whole PBOC payment. A broker that wants TLS with a client
certificate, or a user and password, gets them."""
import asyncio
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from fleet_fixture import (MOSQUITTO_PASSWD, MOSQUITTO_SUB, OPERATORS, PROMETHEUS, Mosquitto,
                           PortTaken, Process, Subscriber, card_data, card_session,
                           make_certificates, on_a_free_port, payment, scrape, wait_for_port,
                           wait_until)
from service_fixture import Client, Service

TERMINALS = ("k1", "k2", "k3")


class Prometheus(Process):
    """Prometheus scraping `targets` every second, with the operators' rules whose `for:` waits
    are cut to 2 s."""

    def __init__(self, folder, targets):
        with open(os.path.join(OPERATORS, "kiosk-rules.yml")) as f:
            rules = f.read()
        rules = rules.replace("for: 1m", "for: 2s")
        rules_file = os.path.join(folder, "rules.yml")
        with open(rules_file, "w") as f:
            f.write(rules)
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as f:
            json.dump({"global": {"scrape_interval": "1s", "evaluation_interval": "1s"},
                       "rule_files": [rules_file],
                       "scrape_configs": [{"job_name": "kiosk", "static_configs": [
                           {"targets": [f"127.0.0.1:{p}" for p in targets]}]}]}, f)
        on_a_free_port(lambda port: self.start(folder, config, port))

    def start(self, folder, config, port):
        self.port = port
        super().__init__([PROMETHEUS, f"--config.file={config}",
                          f"--storage.tsdb.path={os.path.join(folder, 'data')}",
                          f"--web.listen-address=127.0.0.1:{port}"])
        try:
            wait_for_port(port, 60, self.process)
        except PortTaken:
            self.log.close()
            raise

    def api(self, path, **query):
        url = f"http://127.0.0.1:{self.port}/api/v1/{path}?" + urllib.parse.urlencode(query)
        with urllib.request.urlopen(url, timeout=10) as reply:
            answer = json.load(reply)
        assert answer["status"] == "success", answer
        return answer["data"]

    def query(self, expression):
        """{terminal or instance: value} of an instant query."""
        return {r["metric"].get("terminal", r["metric"].get("instance")): float(r["value"][1])
                for r in self.api("query", query=expression)["result"]}


class Fleet(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        # Class cleanups run even when a later start fails: nothing is left running.
        cls.folder = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.folder.cleanup)
        cls.broker = Mosquitto()
        cls.addClassCleanup(lambda: cls.broker.stop())  # the broker restarted by test_2 too
        cls.services = {}
        for t in TERMINALS:
            service = Service("--terminal-id", t, "--site", "ward-3",
                              "--metrics-listen", "127.0.0.1:0",
                              "--mqtt", f"mqtt://127.0.0.1:{cls.broker.port}")
            cls.addClassCleanup(cls.stop_service, service)
            cls.services[t] = service
        cls.metrics_ports = {t: s.metrics_port for t, s in cls.services.items()}
        cls.prometheus = Prometheus(cls.folder.name, cls.metrics_ports.values())
        cls.addClassCleanup(cls.prometheus.stop)

    @staticmethod
    def stop_service(service):
        if service.process.poll() is None:
            service.stop()

    async def reader(self, terminal):
        client = await Client.open(self.services[terminal].url("cardreader"))
        self.addAsyncCleanup(client.close)
        return client

    def subscriber(self, topic="kiosk/#"):
        sub = Subscriber(self.broker.port, topic)
        self.addCleanup(sub.stop)
        return sub

    async def test_1_prometheus_scrapes_all_and_the_unplugged_reader_alerts(self):
        k1, k2 = await self.reader("k1"), await self.reader("k2")
        await card_session(k1)
        await k2.call("TarnSim.Fault", {"fault": "silence"})
        lost = await k2.call("TarnReader.CardPosition")
        self.assertEqual(lost["header"]["completionCode"], "hardwareError")
        p = self.prometheus
        wait_until(lambda: p.query('up{job="kiosk"}') and
                   set(p.query('up{job="kiosk"}').values()) == {1.0} and
                   len(p.query('up{job="kiosk"}')) == 3, 30, "every terminal up")
        read = wait_until(lambda: p.query(
            'kiosk_commands_total{command="CardReader.ReadRawData",completion="success"}'),
            30, "the session's commands")
        self.assertEqual(read, {"k1": 1.0})
        offline = wait_until(lambda: p.query(
            'kiosk_device_state{device="cardreader",state="offline"} == 1'), 30, "k2 offline")
        self.assertEqual(offline, {"k2": 1.0})

        def firing():
            return [a for a in p.api("alerts")["alerts"]
                    if a["labels"]["alertname"] == "KioskCardReaderOffline" and
                    a["state"] == "firing"]
        alerts = wait_until(firing, 30, "the offline alert firing")
        self.assertEqual([a["labels"]["terminal"] for a in alerts], ["k2"])
        self.assertEqual(alerts[0]["labels"]["site"], "ward-3")
        await k2.call("TarnSim.Fault", {"fault": "none"})
        await k2.call("TarnReader.CardPosition")

    async def test_2_statuses_events_last_will_and_a_broker_restart(self):
        statuses = self.subscriber("kiosk/+/status")
        for t in TERMINALS:  # retained: a new subscriber gets each at once
            status = statuses.wait_for(lambda topic, m, t=t: topic == f"kiosk/{t}/status" and
                                       m["status"] == "online", what=f"{t}'s status")[-1][1]
            self.assertEqual(sorted(status["devices"]), ["cardreader", "printer"])
            self.assertEqual((status["terminal"], status["site"]), (t, "ward-3"))
        events = self.subscriber("kiosk/k1/events")
        await asyncio.sleep(0.5)  # the subscription is made
        await card_session(await self.reader("k1"))
        seen = events.wait_for(lambda topic, m: m.get("card") == "removed", what="card events")
        cards = [m["card"] for _, m in events.messages() if m["event"] == "card"]
        self.assertEqual(cards, ["inserted", "ejected", "removed"])
        self.assertEqual(seen[0][1]["terminal"], "k1")
        self.assertEqual(seen[0][1]["site"], "ward-3")

        # k3 dies: its last will says offline.
        victim = self.services["k3"]
        os.kill(victim.process.pid, signal.SIGKILL)
        victim.process.wait()
        statuses.wait_for(lambda topic, m: topic == "kiosk/k3/status" and
                          m["status"] == "offline", what="k3's last will")

        # The broker restarts empty: k1 and k2 connect again and publish their status again.
        port = self.broker.port
        self.broker.stop()
        type(self).broker = Mosquitto(port)
        fresh = self.subscriber("kiosk/+/status")
        for t in ("k1", "k2"):
            fresh.wait_for(lambda topic, m, t=t: topic == f"kiosk/{t}/status" and
                           m["status"] == "online", seconds=45, what=f"{t} back")

    async def test_3_no_card_data_in_metrics_or_messages(self):
        everything = self.subscriber("#")
        await asyncio.sleep(0.5)
        client = await self.reader("k1")
        handed = await payment(client)
        everything.wait_for(lambda topic, m: isinstance(m, dict) and
                            m.get("event") == "transaction", what="the transaction's outcome")
        secrets = card_data(handed)
        self.assertTrue(any(len(s) >= 16 for s in secrets), secrets)  # the payment gave some
        published = "\n".join(json.dumps(m) for _, m in everything.messages())
        metrics = scrape(self.services["k1"].port)[0] + scrape(self.metrics_ports["k1"])[0]
        for secret in secrets:
            self.assertNotIn(secret, published)
            self.assertNotIn(secret, metrics)


class BrokerAccess(unittest.TestCase):
    """A broker that wants TLS with a client certificate, or a user and password."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        os.chmod(self.folder.name, 0o755)

    def start(self, *flags):
        service = Service("--terminal-id", "kiosk-9", *flags)
        self.addCleanup(service.stop)
        return service

    def test_mqtts_with_a_client_certificate(self):
        files = make_certificates(self.folder.name)
        broker = Mosquitto(settings=(
            f"cafile {files['ca.pem']}\ncertfile {files['server.pem']}\n"
            f"keyfile {files['server.key']}\nrequire_certificate true\n"
            "use_identity_as_username true\n"))
        self.addCleanup(broker.stop)
        self.start("--mqtt", f"mqtts://127.0.0.1:{broker.port}",
                   "--mqtt-ca", files["ca.pem"], "--mqtt-cert", files["client.pem"],
                   "--mqtt-key", files["client.key"])
        sub = Process([MOSQUITTO_SUB, "-h", "127.0.0.1", "-p", str(broker.port),
                       "--cafile", files["ca.pem"], "--cert", files["client.pem"],
                       "--key", files["client.key"], "-t", "kiosk/+/status", "-v", "-C", "1",
                       "-i", "watcher"])
        self.addCleanup(sub.stop)
        line = wait_until(lambda: sub.output().strip(), 20, "the status over TLS")
        topic, _, text = line.partition(" ")
        self.assertEqual(topic, "kiosk/kiosk-9/status")
        self.assertEqual(json.loads(text)["status"], "online")

    def test_user_and_password_from_a_file(self):
        passwords = os.path.join(self.folder.name, "passwords")
        subprocess.run([MOSQUITTO_PASSWD, "-c", "-b", passwords, "kiosk", "s3cret"], check=True)
        os.chmod(passwords, 0o644)
        broker = Mosquitto(settings=f"allow_anonymous false\npassword_file {passwords}\n")
        wrong, right = (os.path.join(self.folder.name, n) for n in ("wrong", "right"))
        for path, password in ((wrong, "guess"), (right, "s3cret")):
            with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
                f.write(f"kiosk\n{password}\n")
        self.addCleanup(broker.stop)
        sub = Process([MOSQUITTO_SUB, "-h", "127.0.0.1", "-p", str(broker.port), "-u", "kiosk",
                       "-P", "s3cret", "-t", "kiosk/+/status", "-v", "-C", "1"])
        self.addCleanup(sub.stop)
        refused = Service("--terminal-id", "kiosk-9", "--mqtt", f"mqtt://127.0.0.1:{broker.port}",
                          "--mqtt-credentials", wrong)
        time.sleep(1.5)  # it has tried
        refused.stop()
        self.assertEqual(sub.output(), "")  # the refused one published nothing
        self.start("--mqtt", f"mqtt://127.0.0.1:{broker.port}", "--mqtt-credentials", right)
        line = wait_until(lambda: sub.output().strip(), 20, "the status with the password")
        self.assertTrue(line.startswith("kiosk/kiosk-9/status "), line)


if __name__ == "__main__":
    unittest.main()

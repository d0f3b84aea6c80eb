"""The cost of a fleet's telemetry in kiosk-service, in one run.

1. Per command: the same service with /metrics on and events published to Debian's mosquitto,
   against one started with --no-metrics, each on its own built-in virtual reader at the same
   line rate. Rounds alternate between the two; medians, the median of each round's ratio, and
   the CPU time each service spent per round (all its threads). Two workloads:
   TarnReader.CardPosition (one exchange: metrics only) and a card taken in, read and retained
   (card events and status messages published too; a retained card leaves nothing at the gate,
   whose watch would otherwise put its own exchanges on the line at random points).
2. Twenty simulated terminals publishing to one broker, each running card sessions (in, read,
   eject, taken) for a bounded time and scraped every second: CPU share and resident memory of the services and the broker.

  /usr/bin/python3 bench/fleet_bench.py [BUILD_DIR]      (prints Markdown)
"""
import asyncio
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/default"
ROUNDS = 300
CYCLES = 150
FLEET, FLEET_SECONDS = 20, 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def broker(folder):
    port = free_port()
    config = os.path.join(folder, "mosquitto.conf")
    with open(config, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
    process = subprocess.Popen(["/usr/sbin/mosquitto", "-c", config], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    return process, port


def service(folder, name, *flags):
    env = dict(os.environ, RKPRINTER_DIR=os.path.join(folder, name))
    process = subprocess.Popen([f"{BUILD}/service/kiosk-service-sim", "--sim", "--listen",
                                "127.0.0.1:0", "--terminal-id", name, *flags],
                               stdout=subprocess.PIPE, text=True, env=env)
    port = int(process.stdout.readline().split("127.0.0.1:")[1].split("/")[0])
    return process, port


class Reader:
    def __init__(self, ws):
        self.ws, self.next = ws, 0

    async def call(self, name, payload=None, timeout=None):
        self.next += 1
        header = {"name": name, "requestId": self.next, "type": "command"}
        if timeout:
            header["timeout"] = timeout
        await self.ws.send(json.dumps({"header": header, "payload": payload or {}}))
        while True:
            header = json.loads(await self.ws.recv())["header"]
            if header["type"] == "completion" and header["requestId"] == self.next:
                assert header["completionCode"] == "success", header
                return

    async def position(self):
        await self.call("TarnReader.CardPosition")

    async def cycle(self):
        """A card in, read, and retained: two card events and two status messages."""
        await self.call("TarnSim.InsertCard", {"card": "pboc_debit_card"})
        await self.call("CardReader.ReadRawData", {"track2": True}, timeout=10000)
        await self.call("CardReader.Move", {"to": "unit1"})

    async def session(self):
        """A card in, read, ejected and taken from the gate: three card events."""
        await self.cycle_in()
        await self.call("CardReader.Move", {"to": "exit"})
        await self.call("TarnSim.TakeCard")

    async def cycle_in(self):
        await self.call("TarnSim.InsertCard", {"card": "pboc_debit_card"})
        await self.call("CardReader.ReadRawData", {"track2": True}, timeout=10000)


def cpu_ns(pid):
    """CPU time of all the process's threads, in nanoseconds (the scheduler's own count)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass  # a thread that ended
    return total


async def alternate(ports, work, rounds, pids):
    """Median time of `work` on each service, rounds taken in turn (the order swapped every
    round, so neither goes first each time)."""
    readers = [Reader(await websockets.connect(f"ws://127.0.0.1:{p}/xfs4iot/v1.0/cardreader"))
               for p in ports]
    times = [[] for _ in ports]
    cpu = [cpu_ns(pid) for pid in pids]
    for n in range(rounds):
        for i, r in (reversed if n % 2 else iter)(list(enumerate(readers))):
            start = time.perf_counter()
            await work(r)
            times[i].append(time.perf_counter() - start)
    cpu = [(cpu_ns(pid) - before) / rounds / 1000 for pid, before in zip(pids, cpu)]
    for r in readers:
        await r.ws.close()
    # Each round's two times were taken next to each other: the median of their ratios is what
    # the machine's load (other processes, the virtual readers' pacing) disturbs least.
    paired = statistics.median(b / a for a, b in zip(*times))
    return [statistics.median(t) * 1000 for t in times] + [paired] + cpu


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


async def fleet_load(ports, metrics_ports):
    deadline = time.perf_counter() + FLEET_SECONDS
    cycles = 0

    async def terminal(port):
        nonlocal cycles
        async with websockets.connect(f"ws://127.0.0.1:{port}/xfs4iot/v1.0/cardreader") as ws:
            r = Reader(ws)
            while time.perf_counter() < deadline:
                await r.session()
                cycles += 1

    async def scraper():
        while time.perf_counter() < deadline:
            for p in metrics_ports:
                await asyncio.to_thread(
                    lambda p=p: urllib.request.urlopen(f"http://127.0.0.1:{p}/metrics").read())
            await asyncio.sleep(1)

    await asyncio.gather(scraper(), *(terminal(p) for p in ports))
    return cycles


def main():
    started = []
    with tempfile.TemporaryDirectory() as folder:
        try:
            mq, mq_port = broker(folder)
            started.append(mq)
            mqtt = ("--mqtt", f"mqtt://127.0.0.1:{mq_port}")
            print("| Line | Workload | off: median ms | on: median ms | ratio (median of rounds) "
                  "| service CPU µs off | on | ratio |\n|---|---|---|---|---|---|---|---|")
            for baud in (9600, 0):
                pace = ("--sim-baud", str(baud)) if baud else ()
                off, off_port = service(folder, "off", "--no-metrics", *pace)
                on, on_port = service(folder, "on", *mqtt, *pace)
                started += [off, on]
                for label, work, rounds in (("TarnReader.CardPosition", Reader.position, ROUNDS),
                                            ("card in, read, retained", Reader.cycle, CYCLES)):
                    a, b, ratio, cpu_a, cpu_b = asyncio.run(
                        alternate([off_port, on_port], work, rounds, [off.pid, on.pid]))
                    line = f"{baud} baud" if baud else "unpaced"
                    print(f"| {line} | {label} | {a:.3f} | {b:.3f} | {ratio:.3f} | {cpu_a:.0f} "
                          f"| {cpu_b:.0f} | {cpu_b / cpu_a:.3f} |")
                for p in (off, on):
                    p.terminate()
                    p.wait()
            fleet, ports, metrics_ports = [], [], []
            for i in range(FLEET):
                m = free_port()
                p, port = service(folder, f"t{i:02d}", *mqtt, "--metrics-listen", f"127.0.0.1:{m}")
                fleet.append(p)
                started.append(p)
                ports.append(port)
                metrics_ports.append(m)
            pids = [p.pid for p in fleet]
            before = {pid: cpu_seconds(pid) for pid in pids + [mq.pid]}
            start = time.perf_counter()
            cycles = asyncio.run(fleet_load(ports, metrics_ports))
            wall = time.perf_counter() - start
            share = {pid: (cpu_seconds(pid) - before[pid]) / wall * 100 for pid in before}
            services = [share[pid] for pid in pids]
            rss = [rss_mib(pid) for pid in pids]
            print(f"\n{FLEET} terminals x {wall:.0f} s of card sessions ({cycles} sessions, "
                  f"{cycles * 3} card events), scraped every second, one broker:")
            print(f"- services: CPU mean {statistics.mean(services):.2f} %, max {max(services):.2f} % "
                  f"of one core; resident memory mean {statistics.mean(rss):.1f} MiB, "
                  f"max {max(rss):.1f} MiB")
            print(f"- mosquitto: CPU {share[mq.pid]:.2f} % of one core, resident {rss_mib(mq.pid):.1f} MiB")
        finally:
            for p in started:
                if p.poll() is None:
                    p.terminate()
                    p.wait()


main()

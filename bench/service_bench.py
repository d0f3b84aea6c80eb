"""kiosk-service against the card-reader library called directly, in one run.

Request-to-completion time of Common.Status (status lane) and TarnReader.CardPosition (command
queue) through the service, both one card-position exchange, against Tarn_CheckCardPosition
called directly; each on its own virtual reader at the same line rate. Then 50 connections issuing
Common.Status for a bounded time, and the CPU of the idle service with one client connected.

  /usr/bin/python3 bench/service_bench.py [BUILD_DIR]      (prints a Markdown table)
"""
import asyncio
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import websockets

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/default"
ROUNDS = 200
LOAD_CLIENTS, LOAD_SECONDS = 50, 5
IDLE_SECONDS = 10


def reader(folder, name, baud):
    link = os.path.join(folder, name)
    args = [f"{BUILD}/readersim/tarn-readersim", "--link", link] + (["--baud", str(baud)] if baud else [])
    process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    process.stdout.readline()
    return process, link


def service(folder, link):
    env = dict(os.environ, RKPRINTER_DIR=os.path.join(folder, "printer"))
    process = subprocess.Popen([f"{BUILD}/service/kiosk-service", "--port", link, "--listen",
                                "127.0.0.1:0"], stdout=subprocess.PIPE, text=True, env=env)
    port = int(process.stdout.readline().split("127.0.0.1:")[1].split("/")[0])
    return process, f"ws://127.0.0.1:{port}/xfs4iot/v1.0/cardreader"


def direct_times(link):
    lib = ctypes.CDLL(f"{BUILD}/cardreader/libTarn_DLL.so")
    lib.Tarn_CommOpen.restype = ctypes.c_void_p
    lib.Tarn_CheckCardPosition.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.Tarn_CommClose.argtypes = [ctypes.c_void_p]
    handle = lib.Tarn_CommOpen(link.encode())
    out = ctypes.create_string_buffer(1)
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        assert lib.Tarn_CheckCardPosition(handle, out) == 0
        times.append(time.perf_counter() - start)
    lib.Tarn_CommClose(handle)
    return times


async def call(ws, name, request_id):
    await ws.send(json.dumps({"header": {"name": name, "requestId": request_id, "type": "command"},
                              "payload": {}}))
    while True:
        header = json.loads(await ws.recv())["header"]
        if header["type"] == "completion" and header["requestId"] == request_id:
            return header["completionCode"]


async def service_times(url, name):
    async with websockets.connect(url) as ws:
        times = []
        for i in range(ROUNDS):
            start = time.perf_counter()
            assert await call(ws, name, i + 1) == "success"
            times.append(time.perf_counter() - start)
        return times


async def load(url):
    latencies, errors = [], 0
    deadline = time.perf_counter() + LOAD_SECONDS

    async def client():
        nonlocal errors
        async with websockets.connect(url) as ws:
            i = 0
            while time.perf_counter() < deadline:
                i += 1
                start = time.perf_counter()
                if await call(ws, "Common.Status", i) != "success":
                    errors += 1
                latencies.append(time.perf_counter() - start)

    await asyncio.gather(*(client() for _ in range(LOAD_CLIENTS)))
    return latencies, errors


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


async def idle_cpu(url, pid):
    async with websockets.connect(url):
        before, start = cpu_seconds(pid), time.perf_counter()
        await asyncio.sleep(IDLE_SECONDS)
        return (cpu_seconds(pid) - before) / (time.perf_counter() - start)


def ms(times):
    return statistics.median(times) * 1000


def run(baud):
    with tempfile.TemporaryDirectory() as folder:
        started = []
        try:
            r1, direct_link = reader(folder, "direct", baud)
            r2, service_link = reader(folder, "service", baud)
            started += [r1, r2]
            svc, url = service(folder, service_link)
            started.append(svc)
            direct = direct_times(direct_link)
            status = asyncio.run(service_times(url, "Common.Status"))
            position = asyncio.run(service_times(url, "TarnReader.CardPosition"))
            extra = {}
            if not baud:
                extra["load"] = asyncio.run(load(url))
                extra["idle"] = asyncio.run(idle_cpu(url, svc.pid))
            return direct, status, position, extra
        finally:
            for p in started:
                p.terminate()
                p.wait()


def main():
    print(f"| Line | Path | median ms | ratio to direct |\n|---|---|---|---|")
    for baud in (9600, 0):
        direct, status, position, extra = run(baud)
        line = f"{baud} baud" if baud else "unpaced"
        print(f"| {line} | Tarn_CheckCardPosition direct | {ms(direct):.3f} | 1.000 |")
        print(f"| {line} | Common.Status via service | {ms(status):.3f} | {ms(status) / ms(direct):.3f} |")
        print(f"| {line} | TarnReader.CardPosition via service | {ms(position):.3f} | {ms(position) / ms(direct):.3f} |")
    latencies, errors = extra["load"]
    latencies.sort()
    p99 = latencies[int(len(latencies) * 0.99)] * 1000
    print(f"\nService's own added time (unpaced, Common.Status): {ms(status) - ms(direct):.3f} ms")
    print(f"Load: {LOAD_CLIENTS} connections x {LOAD_SECONDS} s of Common.Status: "
          f"{len(latencies)} requests, {errors} errors, p50 {statistics.median(latencies) * 1000:.2f} ms, "
          f"p99 {p99:.2f} ms")
    print(f"Idle service, one client connected, {IDLE_SECONDS} s: CPU {extra['idle'] * 100:.3f} % of wall")


main()

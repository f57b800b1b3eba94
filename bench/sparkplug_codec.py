#!/usr/bin/env python3
"""Sparkplug B payload decoding and encoding: Ombrix's codec beside
python3-protobuf on the same bytes, in one run.

    bench/sparkplug_codec.py [--build build/release] [--seconds 2]

Runs build/release/bench/sparkplug_codec_bench (Google Benchmark), which also
saves its payloads (a 1,000-metric NBIRTH and a stream of 1,000 10-metric
NDATA payloads); then python3-protobuf parses and serialises the same bytes
with a module protoc generates from tests/app/protocol/sparkplug/sparkplug_b.proto.
Prints MB/s and payloads/s for each, and whether the decoder meets its
targets (>= 200 MB/s; a 1,000-metric NBIRTH in under 1 ms). Fails when
either side fails or does not read the whole payload back.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA_DIR = os.path.join(ROOT, "tests", "app", "protocol", "sparkplug")

# Runs in a python that has python3-protobuf: times parsing and serialising.
PEER = r"""
import json, struct, sys, time
sys.path.insert(0, sys.argv[1])
import sparkplug_b_pb2 as pb
from google.protobuf.internal import api_implementation
folder, seconds = sys.argv[2], float(sys.argv[3])

def timed(run, count_per_run):
    runs, start = 0, time.perf_counter()
    while True:
        run()
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return elapsed / runs, count_per_run

birth = open(folder + "/nbirth_1000.bin", "rb").read()
raw = open(folder + "/ndata_10_stream.bin", "rb").read()
stream, at = [], 0
while at < len(raw):
    n = struct.unpack_from("<I", raw, at)[0]
    stream.append(raw[at + 4:at + 4 + n])
    at += 4 + n

parsed_birth = pb.Payload()
parsed_birth.ParseFromString(birth)
assert len(parsed_birth.metrics) == 1000, "the birth lost metrics"
parsed_stream = []
for b in stream:
    p = pb.Payload()
    p.ParseFromString(b)
    assert len(p.metrics) == 10, "a data message lost metrics"
    parsed_stream.append(p)
assert parsed_birth.SerializeToString() == birth, "the birth does not serialise to the same bytes"

def parse_birth():
    pb.Payload().ParseFromString(birth)

def parse_stream():
    for b in stream:
        pb.Payload().ParseFromString(b)

def serialise_birth():
    parsed_birth.SerializeToString()

def serialise_stream():
    for p in parsed_stream:
        p.SerializeToString()

out = {"implementation": api_implementation.Type()}
for name, run, size, count in (
        ("decode/nbirth_1000", parse_birth, len(birth), 1),
        ("encode/nbirth_1000", serialise_birth, len(birth), 1),
        ("decode/ndata_10_stream", parse_stream, sum(map(len, stream)), len(stream)),
        ("encode/ndata_10_stream", serialise_stream, sum(map(len, stream)), len(stream))):
    per_run, _ = timed(run, count)
    out[name] = {"seconds_per_run": per_run, "bytes_per_second": size / per_run, "items_per_second": count / per_run}
print(json.dumps(out))
"""


def protobuf_python():
    for candidate in (os.environ.get("OMBRIX_PYTHON"), "/usr/bin/python3", sys.executable, "python3"):
        if candidate and subprocess.run([candidate, "-c", "import google.protobuf"],
                                         capture_output=True).returncode == 0:
            return candidate
    sys.exit("python3-protobuf is missing (scripts/install-deps installs it)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--seconds", type=float, default=2.0, help="time per measurement")
    args = parser.parse_args()

    bench = os.path.join(args.build, "bench", "sparkplug_codec_bench")
    if not os.access(bench, os.X_OK):
        sys.exit("%s is not built (cmake --build %s --target sparkplug_codec_bench)" % (bench, args.build))
    protoc = shutil.which("protoc")
    if not protoc:
        sys.exit("protoc is missing (scripts/install-deps installs protobuf-compiler)")
    python = protobuf_python()

    with tempfile.TemporaryDirectory() as folder:
        ours = subprocess.run([bench, "--write-payloads", folder, "--benchmark_format=json",
                               "--benchmark_min_time=%g" % args.seconds], capture_output=True, text=True)
        if ours.returncode != 0:
            sys.stderr.write(ours.stderr)
            sys.exit("sparkplug_codec_bench failed")
        results = {b["name"].split("/", 1)[1]: b for b in json.loads(ours.stdout)["benchmarks"]}

        subprocess.run([protoc, "--python_out=" + folder, "--proto_path=" + SCHEMA_DIR, "sparkplug_b.proto"],
                       check=True)
        peer = subprocess.run([python, "-c", PEER, folder, folder, str(args.seconds)], capture_output=True, text=True)
        if peer.returncode != 0:
            sys.stderr.write(peer.stderr)
            sys.exit("python3-protobuf failed")
        theirs = json.loads(peer.stdout)

    print("Sparkplug B codec: Ombrix beside python3-protobuf (%s implementation), same bytes"
          % theirs["implementation"])
    print("%-24s %14s %14s %12s %16s %16s" % ("case", "Ombrix MB/s", "python MB/s", "Ombrix us",
                                             "Ombrix payloads/s", "python payloads/s"))
    for name in ("decode/nbirth_1000", "encode/nbirth_1000", "decode/ndata_10_stream", "encode/ndata_10_stream"):
        o, t = results[name], theirs[name]
        per_payload_us = 1e6 / o["items_per_second"]
        print("%-24s %14.1f %14.1f %12.2f %16.0f %16.0f" % (
            name, o["bytes_per_second"] / 1e6, t["bytes_per_second"] / 1e6, per_payload_us,
            o["items_per_second"], t["items_per_second"]))
    print("heap allocations (Ombrix), per payload / per metric: " + ", ".join(
        "%s %.0f / %.2f" % (name, b["allocs/payload"], b["allocs/metric"]) for name, b in results.items()))

    birth = results["decode/nbirth_1000"]
    rate = min(birth["bytes_per_second"], results["decode/ndata_10_stream"]["bytes_per_second"]) / 1e6
    birth_ms = 1e3 / birth["items_per_second"]
    print("targets: decode >= 200 MB/s: %.0f MB/s (%s); NBIRTH of 1,000 metrics < 1 ms: %.3f ms (%s)" % (
        rate, "met" if rate >= 200 else "MISSED", birth_ms, "met" if birth_ms < 1 else "MISSED"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

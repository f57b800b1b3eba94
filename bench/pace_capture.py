#!/usr/bin/env python3
"""Where the bursts of bench/simulate_pace.py come from: a capture of the
loopback traffic of one broker port that stamps every MQTT PUBLISH twice,
when the sender's segment carrying it went out (the connection towards the
broker) and when the broker's segment carrying it went out (the connection
towards the subscriber). Beside the subscriber's own stamps this tells the
sender's bursts from those of the broker and of the subscriber.

The stamps are the kernel's (SO_TIMESTAMPNS on a packet socket bound to the
loopback device, with a filter for the port, so nothing else is copied); it
needs root (CAP_NET_RAW) and Linux. Used by simulate_pace.py --capture; on
its own:

    pace_capture.py <broker port> <seconds> <window seconds>

It prints one JSON line per stage ("sender", "broker"): the PUBLISH packets
seen, the segments that carried them, the most PUBLISH packets in one
segment, and over the window (the last <window seconds> ending half a second
before <seconds> after the first PUBLISH) the share of 1 ms slots with a
PUBLISH and the most PUBLISH packets in one millisecond, counted on ten grids
as bench/pace_subscriber.cpp counts them.
"""
import ctypes
import json
import socket
import struct
import sys
import time
from collections import Counter

ETH_P_ALL = 0x0003
SO_ATTACH_FILTER = 26
SO_TIMESTAMPNS = 35
PACKET_OUTGOING = 4


class SockFilter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint16), ("jt", ctypes.c_uint8), ("jf", ctypes.c_uint8), ("k", ctypes.c_uint32)]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_uint16), ("filter", ctypes.POINTER(SockFilter))]


def port_filter(port):
    """Classic BPF: IPv4 TCP with source or destination port `port`."""
    ld_h_abs, ld_b_abs, ldx_msh, ld_h_ind = 0x28, 0x30, 0xb1, 0x48
    jeq, ret = 0x15, 0x06
    program = [
        (ld_h_abs, 0, 0, 12), (jeq, 0, 8, 0x0800),   # IPv4
        (ld_b_abs, 0, 0, 23), (jeq, 0, 6, 6),        # TCP
        (ldx_msh, 0, 0, 14),                         # X = IP header length
        (ld_h_ind, 0, 0, 14), (jeq, 2, 0, port),     # source port
        (ld_h_ind, 0, 0, 16), (jeq, 0, 1, port),     # destination port
        (ret, 0, 0, 0xFFFF), (ret, 0, 0, 0),
    ]
    array = (SockFilter * len(program))(*[SockFilter(*i) for i in program])
    return array, SockFprog(len(program), array)


class Stream:
    """One direction of one connection: PUBLISH packets in its segments, a
    packet that spans segments counted in the segment that starts it."""

    def __init__(self):
        self.skip = 0          # bytes of a packet that began in an earlier segment
        self.header = b""      # a fixed header cut by a segment's end
        self.stamps = []       # one per PUBLISH
        self.segments = 0
        self.most_in_segment = 0

    def feed(self, data, at):
        publishes = 0
        data = self.header + data
        self.header = b""
        i = min(self.skip, len(data))
        self.skip -= i
        while i < len(data):
            # The fixed header: the type, then the remaining length (1-4 bytes).
            length, shift, j = 0, 0, i + 1
            while True:
                if j >= len(data):
                    self.header = data[i:]
                    i = len(data)
                    break
                byte = data[j]
                length |= (byte & 0x7F) << shift
                shift += 7
                j += 1
                if not byte & 0x80:
                    break
            if self.header:
                break
            if data[i] >> 4 == 3:
                publishes += 1
            end = j + length
            if end > len(data):
                self.skip = end - len(data)
            i = min(end, len(data))
        if publishes:
            self.segments += 1
            self.most_in_segment = max(self.most_in_segment, publishes)
            self.stamps.extend([at] * publishes)


def figures(stamps, seconds, window):
    """Slot share and most per millisecond as pace_subscriber counts them:
    the mean and the most over ten grids of milliseconds a tenth of a
    millisecond apart, the last slot of each left out."""
    if not stamps:
        return {"publishes": 0}
    stamps.sort()
    end = stamps[0] + seconds * 1_000_000_000 - 500_000_000
    start = max(stamps[0], end - window * 1_000_000_000)
    slots = max(1, (end - start) // 1_000_000)
    counted = max(1, slots - 1)
    occupied, most = 0, 0
    for grid in range(10):
        per_ms = Counter((at - start - grid * 100_000) // 1_000_000 for at in stamps
                         if start + grid * 100_000 <= at < end)
        occupied += sum(1 for slot in per_ms if slot < counted)
        most = max(most, max(per_ms.values(), default=0))
    return {"slot_share": round(occupied / 10 / counted, 4), "max_per_ms": most}


def capture(port, seconds, window, ready=None):
    raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    array, program = port_filter(port)
    raw.setsockopt(socket.SOL_SOCKET, SO_ATTACH_FILTER, bytes(ctypes.string_at(ctypes.addressof(program),
                                                                                ctypes.sizeof(program))))
    raw.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 20)
    raw.bind(("lo", 0))
    raw.settimeout(0.2)
    if ready:
        ready()
    streams = {}
    first = None
    deadline = time.monotonic() + seconds + 30
    while time.monotonic() < deadline:
        try:
            data, ancillary, _, address = raw.recvmsg(65536, 64)
        except socket.timeout:
            if first is not None and time.monotonic() > first + seconds + 1:
                break
            continue
        if address[2] == PACKET_OUTGOING:
            continue  # loopback shows every packet twice
        at = None
        for level, kind, value in ancillary:
            if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                sec, nsec = struct.unpack("qq", value[:16])
                at = sec * 1_000_000_000 + nsec
        ihl = (data[14] & 0x0F) * 4
        tcp = 14 + ihl
        source, destination = struct.unpack("!HH", data[tcp:tcp + 4])
        offset = (data[tcp + 12] >> 4) * 4
        payload = data[tcp + offset:]
        if not payload or at is None:
            continue
        stream = streams.setdefault((source, destination), Stream())
        before = len(stream.stamps)
        stream.feed(payload, at)
        if first is None and len(stream.stamps) > before:
            first = time.monotonic()
    raw.close()
    result = {}
    for (source, destination), stream in streams.items():
        if not stream.stamps:
            continue
        stage = "sender" if destination == port else "broker"
        previous = result.get(stage)
        if previous and previous["publishes"] >= len(stream.stamps):
            continue
        entry = {"publishes": len(stream.stamps), "segments": stream.segments, "most_in_segment": stream.most_in_segment}
        entry.update(figures(stream.stamps, seconds, window))
        result[stage] = entry
    return result


def main():
    port, seconds, window = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    for stage, entry in capture(port, seconds, window, ready=lambda: print("capturing", flush=True)).items():
        print(json.dumps(dict(stage=stage, **entry)), flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Reads an Ombrix recording file on its own, with nothing but the byte
layout: checks the start block, every record's frame and CRC-32, the message
bodies, the trailer and the footer, and prints what it found as one JSON
object. Exits 1 with a message on the first thing that is wrong.

    recording_check.py FILE
"""
import base64
import json
import struct
import sys
import zlib

MAX_BODY = 67108864


class Bad(Exception):
    pass


def u64(data, at):
    low, high = struct.unpack_from('<II', data, at)
    return low + high * 2 ** 32


def check_properties(props):
    allowed = ['contentType', 'responseTopic', 'correlationData', 'messageExpiryInterval',
               'payloadFormatUtf8', 'userProperties']
    keys = list(props)
    if not keys:
        raise Bad('a properties object without content')
    if [k for k in allowed if k in props] != keys:
        raise Bad('properties keys out of order or unknown: %r' % keys)
    out = dict(props)
    if 'correlationData' in props:
        out['correlationData'] = base64.b64decode(props['correlationData'], validate=True).hex()
    if 'userProperties' in props:
        pairs = props['userProperties']
        if not pairs or not all(isinstance(p, list) and len(p) == 2 and all(isinstance(s, str) for s in p)
                                for p in pairs):
            raise Bad('userProperties must be [name, value] pairs')
    if 'payloadFormatUtf8' in props and props['payloadFormatUtf8'] is not True:
        raise Bad('payloadFormatUtf8 is written only as true')
    return out


def read(data):
    if len(data) < 10 or data[:5] != b'MQREC' or data[5] != 1:
        raise Bad('not a recording')
    (n,) = struct.unpack_from('<I', data, 6)
    header = json.loads(data[10:10 + n].decode('utf-8'))
    if data[10:10 + n] != json.dumps(header, separators=(',', ':'), ensure_ascii=False).encode('utf-8'):
        raise Bad('the header is not compact JSON')
    start = 10 + n

    footer_at = None
    if len(data) >= start + 13 and data[-5:] == b'MQEND':
        footer_at = u64(data, len(data) - 13)
    end = footer_at if footer_at is not None else len(data)

    topics, messages, markers = [], [], []
    p = start
    while p < end:
        if end - p < 5:
            raise Bad('a short record at %d' % p)
        kind, length = struct.unpack_from('<BI', data, p)
        if length > MAX_BODY:
            raise Bad('a body of %d bytes at %d' % (length, p))
        if end - p < length + 9:
            raise Bad('a record past the end at %d' % p)
        body = data[p + 5:p + 5 + length]
        (crc,) = struct.unpack_from('<I', data, p + 5 + length)
        if zlib.crc32(data[p:p + 5 + length]) != crc:
            raise Bad('a checksum mismatch at %d' % p)
        if kind == 1:
            (index,) = struct.unpack_from('<I', body, 0)
            if index != len(topics):
                raise Bad('topic index %d out of order' % index)
            topics.append(body[4:].decode('utf-8'))
        elif kind == 2:
            offset = u64(body, 0)
            index, flags, full, stored = struct.unpack_from('<IBII', body, 8)
            if index >= len(topics):
                raise Bad('a message before its topic record')
            if flags & 0xC0:
                raise Bad('reserved flags set')
            payload = body[21:21 + stored]
            if len(payload) != stored:
                raise Bad('a payload past its body')
            rest = body[21 + stored:]
            props = None
            if flags & 0x10:
                (j,) = struct.unpack_from('<I', rest, 0)
                if len(rest) != 4 + j:
                    raise Bad('properties of the wrong length')
                props = check_properties(json.loads(rest[4:].decode('utf-8')))
            elif rest:
                raise Bad('bytes after the payload')
            truncated = bool(flags & 0x20)
            if truncated != (stored < full):
                raise Bad('the truncated flag disagrees with the lengths')
            messages.append({'position': p, 'offsetMicros': offset, 'topic': topics[index], 'qos': flags & 3,
                             'retain': bool(flags & 4), 'snapshot': bool(flags & 8), 'truncated': truncated,
                             'payloadLength': full, 'payload': payload.hex(), 'properties': props})
        elif kind == 3:
            markers.append({'position': p, 'offsetMicros': u64(body, 0), 'kind': json.loads(body[8:])['kind']})
        elif kind == 9:
            raise Bad('a footer among the records at %d' % p)
        p += length + 9

    footer = None
    if footer_at is not None:
        kind, length = struct.unpack_from('<BI', data, footer_at)
        body = data[footer_at + 5:footer_at + 5 + length]
        (crc,) = struct.unpack_from('<I', data, footer_at + 5 + length)
        if kind != 9 or zlib.crc32(data[footer_at:footer_at + 5 + length]) != crc:
            raise Bad('the trailer does not lead to a footer')
        if footer_at + 9 + length != len(data) - 13:
            raise Bad('bytes between the footer and the trailer')
        footer = json.loads(body.decode('utf-8'))
        if footer['topics'] != topics:
            raise Bad('the footer topics differ from the topic records')
        if footer['summary']['messages'] != len(messages):
            raise Bad('the footer counts %d messages, the file holds %d' % (footer['summary']['messages'], len(messages)))
        for seek in footer['seekIndex']:
            m = messages[seek['index']]
            if seek['index'] % 1000 or m['position'] != seek['position'] or m['offsetMicros'] != seek['offsetMicros']:
                raise Bad('a seek entry that does not point at its message: %r' % seek)
        if len(footer['seekIndex']) != (len(messages) + 999) // 1000:
            raise Bad('%d seek entries for %d messages' % (len(footer['seekIndex']), len(messages)))
    return {'header': header, 'topics': topics, 'messages': messages, 'markers': markers, 'footer': footer}


def main():
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    try:
        result = read(data)
    except (Bad, ValueError, KeyError, IndexError, struct.error) as e:
        print('recording_check: %s' % e, file=sys.stderr)
        return 1
    json.dump(result, sys.stdout)
    return 0


if __name__ == '__main__':
    sys.exit(main())

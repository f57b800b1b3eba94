#!/usr/bin/env python3
"""Reads YAML on standard input with PyYAML's safe loader and writes it as
JSON on standard output; NaN and the infinities as the texts ".nan", ".inf"
and "-.inf". PyYAML reads YAML 1.1, whose floats need a point: the loader
also takes the YAML 1.2 float forms without one ("1e-07", "1e+21")."""
import json
import math
import re
import sys

import yaml


class Loader(yaml.SafeLoader):
    pass


Loader.add_implicit_resolver(
    'tag:yaml.org,2002:float',
    re.compile(r'^[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)[eE][-+]?[0-9]+$'),
    list('-+0123456789.'))


def plain(v):
    if isinstance(v, float) and not math.isfinite(v):
        return '.nan' if math.isnan(v) else ('.inf' if v > 0 else '-.inf')
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list):
        return [plain(x) for x in v]
    return v


if __name__ == '__main__':
    data = yaml.load(sys.stdin.buffer.read().decode('utf-8'), Loader=Loader)
    sys.stdout.write(json.dumps(plain(data), ensure_ascii=True))

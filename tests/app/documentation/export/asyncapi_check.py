#!/usr/bin/env python3
"""Checks an exported AsyncAPI document (YAML or JSON) against the published
AsyncAPI 3.0.0 JSON Schema, with python3-jsonschema, and checks with jq that
every "$ref" of it points at something in the document.

    asyncapi_check.py <schema.json> <document.yaml|document.json>

Prints "ok" and exits 0, or prints every problem and exits 1."""
import json
import os
import re
import subprocess
import sys

import jsonschema
import yaml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from yaml_to_json import Loader  # noqa: E402

schema_path, document_path = sys.argv[1], sys.argv[2]
with open(schema_path, encoding='utf-8') as f:
    schema = json.load(f)
with open(document_path, encoding='utf-8') as f:
    text = f.read()
document = yaml.load(text, Loader=Loader) if document_path.endswith('.yaml') else json.loads(text)

problems = []
validator = jsonschema.Draft7Validator(schema)
for error in sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path)):
    problems.append('/'.join(str(p) for p in error.absolute_path) + ': ' + error.message[:300])

absolute = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*:\S+$')


def walk(value, where):
    if isinstance(value, dict):
        for key, child in value.items():
            if key == 'externalDocs' and isinstance(child, dict) and not absolute.match(str(child.get('url', ''))):
                problems.append(where + '/externalDocs: url is not an absolute URI: ' + repr(child.get('url')))
            walk(child, where + '/' + str(key))
    elif isinstance(value, list):
        for i, child in enumerate(value):
            walk(child, where + '/' + str(i))


walk(document, '')

# Every parameter of a channel's address is declared under its "parameters".
for name, channel in (document.get('channels') or {}).items():
    declared = channel.get('parameters') or {}
    for parameter in re.findall(r'\{([^{}]*)\}', channel.get('address') or ''):
        if parameter not in declared:
            problems.append('/channels/' + name + ': parameter "' + parameter + '" of the address is not declared')

refs = subprocess.run(
    ['jq', '-r', '. as $d | [.. | objects | select(has("$ref")) | ."$ref"] | .[] '
     '| select((startswith("#/") | not) or ((ltrimstr("#/") | split("/")) as $p | $d | getpath($p)) == null)'],
    input=json.dumps(document), capture_output=True, text=True, check=True)
for ref in refs.stdout.splitlines():
    problems.append('"$ref" does not resolve: ' + ref)

if problems:
    print('\n'.join(problems))
    sys.exit(1)
print('ok')

#!/usr/bin/env python3
"""Checks the bundled VDA 5050 schemas and messages written by Ombrix with an
independent JSON Schema implementation (python3-jsonschema, draft 7).

Usage: check_vda5050_schemas.py <folder>

The folder holds <version>/<topic>.schema files and messages named
<version>/<topic>.<case>.json; a case whose name starts with "bad" must be
rejected, every other one accepted. Prints one line per problem and exits
with 1 when there is any."""

import json
import pathlib
import sys

import jsonschema


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    problems = []
    schemas = {}
    for path in sorted(root.glob("*/*.schema")):
        schema = json.loads(path.read_text(encoding="utf-8"))
        try:
            jsonschema.Draft7Validator.check_schema(schema)
        except jsonschema.SchemaError as e:
            problems.append(f"{path}: not a valid draft-07 schema: {e.message}")
            continue
        schemas[(path.parent.name, path.name[: -len(".schema")])] = jsonschema.Draft7Validator(schema)
    checked = 0
    for path in sorted(root.glob("*/*.json")):
        topic, case = path.name[: -len(".json")].split(".", 1)
        validator = schemas.get((path.parent.name, topic))
        if validator is None:
            problems.append(f"{path}: no schema for {path.parent.name}/{topic}")
            continue
        errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
                  for e in validator.iter_errors(json.loads(path.read_text(encoding="utf-8")))]
        checked += 1
        if case.startswith("bad") and not errors:
            problems.append(f"{path}: accepted, but should be rejected")
        elif not case.startswith("bad") and errors:
            problems.append(f"{path}: rejected: {'; '.join(errors[:5])}")
    for p in problems:
        print(p)
    print(f"{len(schemas)} schemas, {checked} messages, {len(problems)} problems")
    return 1 if problems or not schemas or not checked else 0


if __name__ == "__main__":
    sys.exit(main())

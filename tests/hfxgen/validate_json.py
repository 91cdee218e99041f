#!/usr/bin/env python3
"""Checks JSON documents against a JSON Schema (draft 2020-12).

usage: validate_json.py SCHEMA DOCUMENT...

Prints "valid PATH" or "invalid PATH" for each document, in order, with
the reasons on standard error.  Exit status 0 when every document is valid
JSON that the schema accepts, 1 when one is not; 77 when Debian's
python3-jsonschema is not installed, so that the calling test can skip.
The parse is strict: duplicate member names and NaN or Infinity are errors,
so a document that only a lenient reader accepts does not pass.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(77)


def unique_members(pairs):
    names = [name for name, _ in pairs]
    for name in names:
        if names.count(name) > 1:
            raise ValueError("duplicate member " + json.dumps(name))
    return dict(pairs)


def no_constants(name):
    raise ValueError("not JSON: " + name)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = False
    for path in sys.argv[2:]:
        valid = True
        try:
            with open(path, encoding="utf-8") as f:
                document = json.load(f, object_pairs_hook=unique_members,
                                     parse_constant=no_constants)
        except ValueError as error:
            print(f"{path}: {error}", file=sys.stderr)
            valid = False
        else:
            for error in validator.iter_errors(document):
                where = "/".join(str(part) for part in error.absolute_path)
                print(f"{path}: /{where}: {error.message}", file=sys.stderr)
                valid = False
        print(("valid " if valid else "invalid ") + path)
        failed = failed or not valid
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

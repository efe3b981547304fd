#!/usr/bin/env python3
"""Copies the request-body schemas that the contract test checks against out of the providers'
published OpenAPI files into small JSON files under tests/data/schemas.

Run by hand when a provider's description changes:
    python3 tests/contract/extract_schemas.py OPENAI_OPENAPI_YAML OLLAMA_OPENAPI_YAML
Each output file holds the request schemas named after their endpoints and every component schema
they reach through $ref, unchanged except that texts meant for people (descriptions, examples,
x- extensions) are left out, and the GET operations of the model lists with their required headers.
anthropic.json and gemini.json are written by hand from the digests, which have no schema file.
"""
import json
import sys
from pathlib import Path

import yaml

OUT = Path(__file__).resolve().parent.parent / "data" / "schemas"

# Output file, source description, and for each request form: (name, path, media type).
SOURCES = [
    ("openai.json", 0, [
        ("chat_completions", "/chat/completions", "application/json"),
        ("completions", "/completions", "application/json"),
        ("responses", "/responses", "application/json"),
        ("image_generations", "/images/generations", "application/json"),
        ("image_variations", "/images/variations", "multipart/form-data"),
        ("image_edits", "/images/edits", "multipart/form-data"),
        ("speech", "/audio/speech", "application/json"),
        ("transcriptions", "/audio/transcriptions", "multipart/form-data"),
    ]),
    ("ollama.json", 1, [
        ("native_chat", "/api/chat", "application/json"),
    ]),
]

# The GET operations of each output file: path, kept as its required headers and whether a bearer
# key is asked for.
GETS = {
    "openai.json": ["/models"],
    "ollama.json": ["/api/tags"],
}

DROPPED = {"description", "example", "examples"}


def strip(node, names=False):
    """`names`: the keys of this object are member names (under "properties"), not keywords."""
    if isinstance(node, dict):
        return {k: strip(v, not names and k in ("properties", "patternProperties"))
                for k, v in node.items() if names or (k not in DROPPED and not k.startswith("x-"))}
    if isinstance(node, list):
        return [strip(v) for v in node]
    return node


def refs(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "$ref" and isinstance(value, str):
                yield value
            else:
                yield from refs(value)
    elif isinstance(node, list):
        for value in node:
            yield from refs(value)


def main(paths):
    documents = [yaml.load(Path(p).read_text(encoding="utf-8"), Loader=yaml.CSafeLoader) for p in paths]
    for out_name, source, forms in SOURCES:
        document = documents[source]
        components = document["components"]["schemas"]
        requests = {}
        pending = []
        for name, path, media in forms:
            schema = document["paths"][path]["post"]["requestBody"]["content"][media]["schema"]
            requests[name] = {"path": path, "mediaType": media, "schema": strip(schema)}
            pending.extend(refs(schema))
        kept = {}
        while pending:
            ref = pending.pop()
            prefix = "#/components/schemas/"
            if not ref.startswith(prefix):
                raise SystemExit(f"unexpected $ref {ref}")
            name = ref[len(prefix):]
            if name in kept:
                continue
            kept[name] = strip(components[name])
            pending.extend(refs(components[name]))
        operations = {}
        for path in GETS[out_name]:
            operation = document["paths"][path]["get"]
            schemes = document.get("components", {}).get("securitySchemes", {})
            security = operation.get("security", document.get("security", []))
            entry = {"requiredHeaders": [p["name"] for p in operation.get("parameters", [])
                                         if p.get("in") == "header" and p.get("required")]}
            if any(schemes.get(name, {}).get("scheme") == "bearer" for option in security for name in option):
                entry["bearer"] = True
            operations[f"GET {path}"] = entry
        info = document["info"]
        result = {
            "source": f"{Path(paths[source]).name}: {info['title']} {info['version']}",
            "requests": requests,
            "operations": operations,
            "components": {"schemas": dict(sorted(kept.items()))},
        }
        (OUT / out_name).write_text(json.dumps(result, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
        print(f"{out_name}: {len(requests)} requests, {len(kept)} component schemas")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Validates every request form Askwell sends against the providers' published schemas.

    check_request_forms.py REQUEST_FORMS_PROGRAM SCHEMA_FOLDER WORK_FOLDER

The program prints one form a line (tests/contract/request_forms.cpp). A JSON body must be strict
JSON (no control characters in strings, no repeated member, no NaN) and valid under the schema of
its request; a multipart form's fields, read as the server reads them, likewise; a GET must name a
path the provider documents, with its required headers. Forms that a schema rejects while Askwell
still sends them are listed in KNOWN with the reason; one of them that passes fails the run, so the
list stays true.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

import jsonschema

# (pattern on the form's name, reason). Empty: every form passes.
KNOWN = [
]


class Invalid(Exception):
    pass


def no_repeats(pairs):
    names = [name for name, _ in pairs]
    repeated = sorted({name for name in names if names.count(name) > 1})
    if repeated:
        raise Invalid(f"repeated member {repeated}")
    return dict(pairs)


def no_constant(name):
    raise Invalid(f"{name} is no JSON number")


def strict_json(text):
    try:
        return json.loads(text, object_pairs_hook=no_repeats, parse_constant=no_constant)
    except json.JSONDecodeError as error:
        raise Invalid(f"not JSON: {error}") from None


def with_discriminators(node):
    """OpenAPI picks the branch of a oneOf that carries a discriminator by that member, where JSON
    Schema demands that exactly one branch match; the published descriptions rely on the former
    (a user message with a content list fits two of the responses endpoint's input items). Such a
    oneOf is read as anyOf; every other keyword stays."""
    if isinstance(node, dict):
        node = {key: with_discriminators(value) for key, value in node.items()}
        if "discriminator" in node and "oneOf" in node:
            node["anyOf"] = node.pop("oneOf")
        return node
    if isinstance(node, list):
        return [with_discriminators(value) for value in node]
    return node


class Schemas:
    def __init__(self, folder):
        self.documents = {path.stem: with_discriminators(json.loads(path.read_text(encoding="utf-8")))
                          for path in Path(folder).glob("*.json")}

    def validator(self, document_name, schema):
        document = self.documents[document_name]
        root = dict(schema)
        root["components"] = document.get("components", {})  # where "#/components/..." points
        return jsonschema.Draft202012Validator(root)

    def resolve(self, document_name, schema):
        while isinstance(schema, dict) and "$ref" in schema:
            node = self.documents[document_name]
            for key in schema["$ref"].lstrip("#/").split("/"):
                node = node[key]
            schema = node
        return schema

    def types_of(self, document_name, schema):
        """Every type a (sub)schema allows, through $ref, anyOf and oneOf."""
        schema = self.resolve(document_name, schema)
        if not isinstance(schema, dict):
            return set()
        found = set()
        declared = schema.get("type")
        if isinstance(declared, str):
            found.add(declared)
        elif isinstance(declared, list):
            found.update(declared)
        for key in ("anyOf", "oneOf", "allOf"):
            for option in schema.get(key, []):
                found |= self.types_of(document_name, option)
        return found

    def properties_of(self, document_name, schema):
        schema = self.resolve(document_name, schema)
        properties = dict(schema.get("properties", {}))
        for option in schema.get("allOf", []):
            properties.update(self.properties_of(document_name, option))
        return properties


def form_object(schemas, document_name, schema, fields):
    """A multipart form as the server reads it: text fields as the type their member declares
    (a form carries every value as text), file parts as the binary strings the schema describes."""
    properties = schemas.properties_of(document_name, schema)
    result = {}
    for field in fields:
        name = field["name"]
        if name in result:
            raise Invalid(f"field {name} sent twice")
        if "file" in field:
            if not field["file"] or not field["contentType"]:
                raise Invalid(f"file part {name} without a file name or a content type")
            result[name] = "<binary>"
            continue
        value = field["value"]
        types = schemas.types_of(document_name, properties.get(name, {}))
        if "string" not in types and types & {"integer", "number"}:
            try:
                value = int(value) if "integer" in types else float(value)
            except ValueError:
                pass  # the schema reports it
        result[name] = value
    return result


def check(schemas, form):
    document_name = form["schema"]
    if document_name not in schemas.documents:
        raise Invalid(f"no schema file {document_name}.json")
    document = schemas.documents[document_name]
    if form["method"] == "GET":
        operation = next((op for key, op in document.get("operations", {}).items()
                          if key.split(" ", 1)[0] == "GET" and form["path"].endswith(key.split(" ", 1)[1])),
                         None)
        if operation is None:
            raise Invalid(f"{document['source']} documents no GET {form['path']}")
        headers = {name.lower(): value for name, value in form["headers"].items()}
        for header in operation.get("requiredHeaders", []):
            if header.lower() not in headers:
                raise Invalid(f"required header {header} missing")
        if "bearer" in operation and not headers.get("authorization", "").startswith("Bearer "):
            raise Invalid("no bearer key")
        return
    request = document["requests"].get(form["request"])
    if request is None:
        raise Invalid(f"{document_name}.json has no request {form['request']}")
    if not form["path"].endswith(request["path"]):
        raise Invalid(f"path {form['path']} is not {request['path']}")
    if "fields" in form:
        if request["mediaType"] != "multipart/form-data":
            raise Invalid(f"sent as a form, documented as {request['mediaType']}")
        instance = form_object(schemas, document_name, request["schema"], form["fields"])
    else:
        if request["mediaType"] != "application/json":
            raise Invalid(f"sent as JSON, documented as {request['mediaType']}")
        instance = strict_json(form["body"])
    validator = schemas.validator(document_name, request["schema"])
    errors = list(validator.iter_errors(instance))
    if errors:
        best = jsonschema.exceptions.best_match(errors)
        where = "/".join(str(part) for part in best.absolute_path)
        raise Invalid(f"{where or 'body'}: {best.message[:300]}")


def main(program, schema_folder, work_folder):
    output = subprocess.run([program, work_folder], check=True, capture_output=True).stdout
    forms = [json.loads(line) for line in output.decode("utf-8").splitlines()]
    schemas = Schemas(schema_folder)
    passed = failed = known = 0
    known_seen = set()
    for form in forms:
        reason = next((why for pattern, why in KNOWN if re.search(pattern, form["name"])), None)
        try:
            check(schemas, form)
            problem = None
        except Invalid as error:
            problem = str(error)
        if reason is not None:
            known_seen.add(reason)
            if problem is None:
                failed += 1
                print(f"FAIL {form['name']}: passes now; take it off the known list ({reason})")
            else:
                known += 1
            continue
        if problem is None:
            passed += 1
        else:
            failed += 1
            print(f"FAIL {form['name']}: {problem}\n     {form.get('body') or form.get('fields')}"[:1500])
    for pattern, reason in KNOWN:
        if reason not in known_seen:
            failed += 1
            print(f"FAIL known rejection matches no form: {pattern}")
    for reason in sorted(known_seen):
        print(f"known rejection: {reason}")
    print(f"{len(forms)} forms: {passed} valid, {known} known rejections")
    print(f"{passed + known} passed, {failed} failed")
    return 1 if failed or not forms else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    sys.exit(main(*sys.argv[1:]))

#!/usr/bin/env python3
"""Fails when a registered test could hang to ctest's default limit or hide a skip: every test
needs a TIMEOUT, every GoogleTest case a SKIP_REGULAR_EXPRESSION, and every ENVIRONMENT entry
must read NAME=value (a list split at its ';' leaves a value where a property name belongs).
Reads the tests back from ctest itself:  check_test_properties.py <ctest> <build folder>"""
import json
import re
import subprocess
import sys

ENTRY = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")


def faults_of(test):
    name = test["name"]
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    faults = []
    if float(props.get("TIMEOUT", 0)) <= 0:
        faults.append(f"{name}: no TIMEOUT")
    if any(arg.startswith("--gtest_filter=") for arg in test.get("command", [])):
        if "SKIPPED" not in "".join(props.get("SKIP_REGULAR_EXPRESSION", [])):
            faults.append(f"{name}: a GoogleTest skip would show as a pass")
    for entry in props.get("ENVIRONMENT", []):
        if not ENTRY.match(entry):
            faults.append(f"{name}: ENVIRONMENT entry {entry!r} is not NAME=value")
    return faults


def main(ctest, build):
    shown = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                           capture_output=True, text=True, check=True)
    tests = json.loads(shown.stdout)["tests"]
    # An executable that was not built stands as one test of that name, which fails by itself.
    tests = [t for t in tests if not t["name"].endswith("_NOT_BUILT")]
    faults = [f for t in tests for f in faults_of(t)]
    # A property call that ctest could not read (as a split list makes it) is reported on stderr.
    faults += [line for line in shown.stderr.splitlines() if "Error" in line]
    for fault in faults:
        print(fault)
    print(f"{len(tests)} tests, {len(faults)} faults in their properties")
    return 1 if faults or not tests else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

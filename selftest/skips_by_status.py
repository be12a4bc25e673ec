#!/usr/bin/env python3
"""Every GoogleTest test that CTest runs counts as skipped by its program's
status alone (SKIP_RETURN_CODE, cmake/test_discovery.cmake), never by what its
output shows (SKIP_REGULAR_EXPRESSION): a test that skipped and whose program
then did not end cleanly must fail, not show as skipped.
    skips_by_status.py CTEST BUILD_DIR SKIP_STATUS
"""
import json
import subprocess
import sys

ctest, build, skip_status = sys.argv[1], sys.argv[2], int(sys.argv[3])
listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
wrong = []
googletest = 0
for test in json.loads(listing.stdout)["tests"]:
    if not any(word.startswith("--gtest_filter=") for word in test.get("command", [])):
        continue
    googletest += 1
    properties = {entry["name"]: entry["value"] for entry in test.get("properties", [])}
    if properties.get("SKIP_RETURN_CODE") != skip_status or "SKIP_REGULAR_EXPRESSION" in properties:
        wrong.append(f"{test['name']}: SKIP_RETURN_CODE {properties.get('SKIP_RETURN_CODE')}, "
                     f"SKIP_REGULAR_EXPRESSION {properties.get('SKIP_REGULAR_EXPRESSION')}")
if googletest == 0:
    sys.exit("no GoogleTest test in the list of " + build)
for line in wrong:
    print(line)
sys.exit(1 if wrong else 0)

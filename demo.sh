#!/usr/bin/env bash
# The scripted demo arrives with the control tool; until then it only says so.
echo "demo: not built yet (it arrives with the orvoctl control tool); run ./test.sh to build and test the library" >&2
exit 1

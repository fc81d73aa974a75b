// The carrier of the test programs' precompiled header (tests/CMakeLists.txt).

/*
 * Checks the public header twice: a function built as C reports 1 when its constants and 16-bit
 * unit hold, and a text scan compares the declared names with the export table.
 */
#include <gtest/gtest.h>

extern "C" int OrvoHeaderCompilesAsC(void);

TEST(PublicHeader, CompilesAsC99WithSixteenBitIdUnits) { EXPECT_EQ(1, OrvoHeaderCompilesAsC()); }

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/exports.h"

// The header a client compiles against declares exactly the exports of the list.
TEST(PublicHeader, DeclaresExactlyTheExportList) {
    std::ifstream in(ORVO_SOURCE_DIR "/include/orvocomm.h");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::set<std::string> declared;
    // Letters only: a name with a digit would not match and would show up as missing.
    const std::regex decl(R"(ORVO_CALL\s+(orvo[A-Za-z]+)\s*\()");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), decl); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    std::set<std::string> listed;
    for (const auto& e : orvo::kExports) listed.insert(std::string(e.name));
    EXPECT_EQ(listed, declared);
    EXPECT_EQ(121u, listed.size());
}

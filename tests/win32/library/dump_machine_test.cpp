// orvoctl.exe dump-machine on Wine's own audio platform: the capture reads
// the endpoints through the Windows backend, with their real ids, names,
// formats, effect classes, volumes and defaults, and the wave devices' ids.
#include <windows.h>

#include <cwctype>
#include <set>
#include <string>

#include "platform/effect_classes.h"
#include "platform/sim/sim_file.h"
#include "support/library_support.h"
#include "support/wine_fixture.h"

namespace {

using orvo::wine::kCaptureEndpoints;
using orvo::wine::kRenderEndpoints;
namespace file = orvo::sim::file;

std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// Runs orvoctl.exe (beside this program) and reads the file it wrote.
std::optional<std::string> RunDumpMachine() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring out = std::wstring(temp) + L"orvo-dumped-machine.json";
    std::optional<std::string> dumped = orvo::wine::RunDumpMachineTo(out);
    DeleteFileW(out.c_str());
    return dumped;
}

class DumpMachine : public orvo::wine::WineTest {};

TEST_F(DumpMachine, CapturesWinesEndpointsThroughTheBackend) {
    const std::wstring playback2 = orvo::wine::GuidText(orvo::kPlaybackEffectClasses[1].clsid);
    ASSERT_EQ(orvo::wine::SetEndpointEffectClsid(kRenderEndpoints[1].id, playback2.c_str()), S_OK);
    const std::optional<std::string> text = RunDumpMachine();
    ASSERT_TRUE(text.has_value()) << "orvoctl dump-machine failed";
    std::string error;
    const std::optional<file::MachineDesc> m = file::Parse(*text, &error);
    ASSERT_TRUE(m.has_value()) << error;

    std::set<std::u16string> render, capture;
    for (const auto& e : kRenderEndpoints) render.insert(U16(e.id));
    for (const auto& e : kCaptureEndpoints) capture.insert(U16(e.id));
    for (const auto& list : {std::pair{&kRenderEndpoints[0], std::size(kRenderEndpoints)},
                             std::pair{&kCaptureEndpoints[0], std::size(kCaptureEndpoints)}}) {
        for (size_t i = 0; i < list.second; ++i) {
            const auto& fixture = list.first[i];
            SCOPED_TRACE(orvo::wine::Narrow(fixture.id));
            const file::EndpointDesc* e = m->Find(U16(fixture.id));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->flow, list.first == &kRenderEndpoints[0] ? orvo::platform::kRender : orvo::platform::kCapture);
            EXPECT_EQ(e->state, orvo::platform::kStateActive);
            EXPECT_EQ(e->description, U16(fixture.friendlyName));
            ASSERT_TRUE(e->format.has_value());
            EXPECT_EQ(e->format->channels, 2u);
            // Wine's endpoint volume gives the master volume only, at 1.
            ASSERT_TRUE(e->volume.has_value());
            EXPECT_EQ(e->volume->master, 1.0f);
            EXPECT_EQ(e->volume->channels, std::vector<float>(2, 1.0f));
            EXPECT_FALSE(e->topology) << "Wine has no device topology";
        }
    }
    // The file names a known class by its name; read back, it is the class id in lower case.
    std::wstring lower = playback2;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    EXPECT_EQ(m->Find(U16(kRenderEndpoints[1].id))->effect, U16(lower));
    EXPECT_NE(text->find("\"effect\": \"playback-2\""), std::string::npos);
    ASSERT_TRUE(m->defaults[orvo::platform::kRender][orvo::platform::kConsole].has_value());
    EXPECT_TRUE(render.count(*m->defaults[orvo::platform::kRender][orvo::platform::kConsole]));
    ASSERT_TRUE(m->defaults[orvo::platform::kCapture][orvo::platform::kConsole].has_value());
    EXPECT_TRUE(capture.count(*m->defaults[orvo::platform::kCapture][orvo::platform::kConsole]));
    EXPECT_EQ(m->wave[0].size(), waveOutGetNumDevs());
    for (const auto& id : m->wave[0])
        EXPECT_TRUE(render.count(id)) << orvo::wine::Narrow(std::wstring(id.begin(), id.end()));
    for (const auto& id : m->wave[1]) EXPECT_TRUE(capture.count(id));
}

}  // namespace

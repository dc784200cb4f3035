// Opening the settings file: ReadSettings (what MSG_OPENDS and the scan
// dialog run) on a file of 10,000 keys, and on the usual file of the source's
// 45 keys; and one save of the source's keys (WriteSettings) into the large
// file. The large file is a user's file that collected keys of other
// programs over the years; every read should be one pass over it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/profile.h"
#include "source/data_segment.h"
#include "source/settings/settings_file.h"

namespace {

std::string Folder() {
    static const std::string folder = [] {
        std::string path = (std::filesystem::temp_directory_path() / "trevolux-bench-XXXXXX").string();
        if (!mkdtemp(path.data())) std::abort();
        setenv("TREVOLUX_WINDIR", path.c_str(), 1);
        return path;
    }();
    return folder;
}

// A settings file with `extra` keys of another section besides the source's own.
void MakeFile(int extra) {
    std::ofstream out(Folder() + "/Trevolux.Set", std::ios::binary | std::ios::trunc);
    out << "[Other Program]\r\n";
    for (int i = 0; i < extra; ++i) out << "Key" << i << "=" << i * 7 << "\r\n";
    out << "\r\n";
    ResetDataSegment();
    WriteSettings(ds().ScanSettings);
}

void BM_OpenSettings(benchmark::State& state) {
    MakeFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ScanSettingsRecord s;
        ReadSettings(s);
        benchmark::DoNotOptimize(s);
    }
    state.counters["keys"] = static_cast<double>(state.range(0) + 45);
}
BENCHMARK(BM_OpenSettings)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

// For comparison: the same keys each looked up in the file on its own (one
// pass over the file per key), as the settings were read before.
void BM_OpenSettingsKeyByKey(benchmark::State& state) {
    MakeFile(static_cast<int>(state.range(0)));
    static const char* const kKeys[] = {"IRQ", "Port", "Interpolation", "Type", "Width", "Height", "X-Resolution",
                                        "Y-Resolution", "WarmUp", "TimeOut", "Enable Gamma", "Gamma",
                                        "Enable Brightness", "UseInch", "Pattern Width", "Pattern Height", "Left",
                                        "Right", "Synchronizom"};
    for (auto _ : state) {
        int sum = 0;
        for (const char* key : kKeys) sum += static_cast<int>(plat::GetPrivateProfileInt(kGeneralSection, key, 0, kSettingsFile));
        for (int model = 0; model < kModelCount; ++model)
            for (int mode = 0; mode < kModeCount + 1; ++mode)
                sum += static_cast<int>(plat::GetPrivateProfileInt(kModelSections[model],
                                                                   mode < kModeCount ? kBrightnessKeys[mode] : "Mode", 0,
                                                                   kSettingsFile));
        for (int row = 1; row <= 8; ++row) {
            char text[64];
            sum += plat::GetPrivateProfileString(kGeneralSection, ("Pattern" + std::to_string(row)).c_str(), "", text,
                                                 sizeof text, kSettingsFile);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_OpenSettingsKeyByKey)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SaveSettings(benchmark::State& state) {
    MakeFile(static_cast<int>(state.range(0)));
    for (auto _ : state) WriteSettings(ds().ScanSettings);
}
BENCHMARK(BM_SaveSettings)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The settings dialog: opened (made, filled, its first page shown) and
// closed with OK's checks and stores, on record files of its own; and its
// Log page filled from a folder of ten years of daily logs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "chart/ChartState.h"
#include "dialogs/ToolDialog.h"
#include "platform/isam/Isam.h"
#include "platform/win/LogFiles.h"
#include "platform/win/MsgBox.h"
#include "platform/win/Paths.h"
#include "shared/DataTransfer.h"
#include "shared/Services.h"
#include "store/DbaseWin.h"
#include "tests/dialogs/DialogScene.h"

using namespace dialogtest;
namespace fs = std::filesystem;

namespace {

// The database window is given the address of depthLimit, so a Scene must stay where it was made;
// TheScene keeps it on the heap.
struct Scene {
    fs::path dir;
    double depthLimit = -1.0;
    std::unique_ptr<DbaseWin> db;
    std::unique_ptr<ChartScene> chart;
    MessageBoxSink boxes;
};

// Builds the scene at the first call and keeps it to the end of the program. The file names and
// the start folder have to be set before the database window is set up, since it works on those
// files.
Scene& TheScene() {
    static Scene* s = [] {
        QtApp();
        auto* scene = new Scene;
        scene->dir = fs::temp_directory_path() / ("qm_bench_settings_" + std::to_string(::getpid()));
        fs::remove_all(scene->dir);
        fs::create_directories(scene->dir / "log");
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (scene->dir / names[i]).c_str());
        SetStartDir(scene->dir);
        scene->db = std::make_unique<DbaseWin>(&scene->depthLimit);
        scene->db->SetupWindow();
        scene->chart = std::make_unique<ChartScene>();
        scene->chart->Open();
        InstallToolDialog();
        ShellHooks hooks;
        // Password checks that go through this hook succeed at once, so no timed round waits for
        // an answer.
        hooks.checkAccessPasswordOn = [](int, TWindow*) { return true; };
        InstallShellHooks(hooks);
        return scene;
    }();
    return *s;
}

// Ten years of daily logs named as the position log names them.
void FillLogFolder(const fs::path& folder) {
    int made = 0;
    for (int year = 15; year < 25 && made < 3650; ++year)
        for (int month = 1; month <= 12 && made < 3650; ++month)
            for (int day = 1; day <= 30 && made < 3650; ++day, ++made) {
                char name[16];
                // Two digits each for year, month and day: 15, 1, 2 gives 150102.txt, ten
                // characters and a null in the 16 bytes.
                std::snprintf(name, sizeof name, "%02d%02d%02d.txt", year, month, day);
                std::ofstream(folder / name) << "log";
            }
}

// A round is the whole life of a dialog without a modal loop. CanClose is called by hand because
// that is where OK's checks and stores are done, and Destroy then closes the window with OK's
// result.
void BM_OpenAndCloseWithOk(benchmark::State& state) {
    Scene& s = TheScene();
    gCopyJob[0] = gCopyJob[1] = 0;
    for (auto _ : state) {
        TToolDlg d(s.chart->chart, 11);
        d.Create();
        benchmark::DoNotOptimize(d.CanClose());
        d.Destroy(IDOK);
    }
}
BENCHMARK(BM_OpenAndCloseWithOk)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LogPageFrom3650Logs(benchmark::State& state) {
    // Has to come before LogDir is used, because the scene sets the start folder and makes the log
    // folder.
    Scene& s = TheScene();
    FillLogFolder(LogDir());
    TToolDlg d(s.chart->chart, 11);
    d.Create();
    for (auto _ : state) {
        d.LogList->ClearList();
        // The folder is listed anew in each round, so the time covers reading the directory as
        // well as filling the list.
        for (const std::string& name : ListLogFiles(LogDir())) d.LogList->AddString(name.c_str());
        d.LogList->SetSelIndex(0);
    }
    // Read while the dialog still exists; it reports how many entries the last round really put
    // in.
    state.counters["logs"] = d.LogList->GetCount();
    d.Destroy(IDCANCEL);
    // The folder is left empty again, so a benchmark that runs later does not meet these logs.
    fs::remove_all(LogDir());
    fs::create_directories(LogDir());
}
BENCHMARK(BM_LogPageFrom3650Logs)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the scene's folder can be removed after the last
// benchmark. If a filter let none run, TheScene makes the scene here just to remove its folder.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(TheScene().dir);
    return 0;
}

// Costs of the dialog framework on the conversion's path: one pass of the system's own
// pump over an empty queue (run every 100 ms by a conversion), a message through a
// message table, and a settings read.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "message_pump_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

class Counter : public CWnd {
  public:
    int ticks = 0;
    afx_msg void OnTimer(UINT_PTR) { ++ticks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Counter, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

void BM_EmptyPumpPass(benchmark::State& state) {
    App();
    MSG msg;
    for (auto _ : state) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
}
BENCHMARK(BM_EmptyPumpPass);

void BM_SendThroughMessageTable(benchmark::State& state) {
    App();
    QWidget w;
    Counter c;
    c.Attach(mfc::bridge::HwndFromWidget(&w));
    for (auto _ : state) benchmark::DoNotOptimize(c.SendMessage(WM_TIMER, 1, 0));
    c.Detach();
}
BENCHMARK(BM_SendThroughMessageTable);

void BM_ProfileRead(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "tesvano-bench-windir";
    ::setenv("TESVANO_WINDIR", dir.c_str(), 1);
    WritePrivateProfileString("Morlandt", "CompressorNumber", "3", "Morlandt.ini");
    char buf[256];
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPrivateProfileString("Morlandt", "CompressorNumber", "1", buf,
                                                         sizeof buf, "Morlandt.ini"));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProfileRead);

}  // namespace

BENCHMARK_MAIN();

// One chart tick: the full-screen chart buffer copied into the work buffer
// and onto the window surface, and 100 targets drawn with their labels.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>

#include "platform/gdi/Gdi.h"

namespace {

class Window : public TSurfaceHost {
public:
    Window(int w, int h) : surface(std::make_shared<TSurface>(w, h)) {
        // The callback holds this, so the Window must stay at one address while its surface can
        // still report changes.
        surface->onChanged = [this](const QRect& r) { dirty |= r; };
    }
    std::shared_ptr<TSurface> GetSurface() override { return surface; }
    TPaintInfo BeginPaintInfo() override { return {}; }
    void EndPaintInfo() override {}
    std::shared_ptr<TSurface> surface;
    QRect dirty;
};

void ChartTick(benchmark::State& state) {
    const int w = 1920, h = 1080;
    PALETTEENTRY entries[256];
    // The cast wraps the blue value at 256: entry 40, the label colour, gets 280 - 256 = 24.
    for (int i = 0; i < 256; ++i) entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), PC_RESERVED};
    TPalette palette(entries, 256);
    TMemoryDC chart(TBitmap(w, h));
    TMemoryDC work(TBitmap(w, h));
    chart.SelectObject(palette);
    work.SelectObject(palette);
    // Bands 20 rows high start every 40 rows, from y = 0 to 1040, and so take palette entries 0 to
    // 26.
    for (int y = 0; y < h; y += 40) chart.FillRect(TRect(0, y, w, y + 20), TBrush(TColor::PaletteIndex(unsigned(y / 40))));
    Window window(w, h);
    TClientDC dc(window);
    dc.SelectObject(palette);
    TPen pen(TColor::PaletteIndex(20), 2);
    TPen vector(TColor::PaletteIndex(30), 0);
    TFont font("Arial", -12, 0, 0, 0, 100);
    work.SelectObject(font);
    work.SetBkMode(TRANSPARENT);
    work.SetTextAlign(TA_BOTTOM | TA_LEFT);
    work.SetTextColor(TColor::PaletteIndex(40));
    work.SelectObject(TBrush::Null());
    char label[16];
    for (auto _ : state) {
        // Wipes the targets of the previous iteration, so each one starts from the same pixels.
        work.BitBlt(0, 0, w, h, chart, 0, 0, SRCCOPY);
        for (int t = 0; t < 100; ++t) {
            // The remainders keep x in 100..1819 and y in 100..979, so circles and vectors stay
            // inside the buffer. Target 10 gets x = 100 + 1730 % 1720 = 110 and y = 100 + 970 %
            // 880 = 190.
            int x = 100 + (t * 173) % (w - 200), y = 100 + (t * 97) % (h - 200);
            work.SelectObject(pen);
            work.Ellipse(x - 6, y - 6, x + 6, y + 6);
            work.SelectObject(vector);
            work.MoveTo(x, y);
            work.LineTo(x + 30, y - 20);
            std::snprintf(label, sizeof label, "T%02d", t);
            work.TextOut(x + 8, y - 8, std::string_view(label));
        }
        // Each iteration draws the same picture, so from the second on the surface already holds
        // these pixels.
        dc.BitBlt(0, 0, w, h, work, 0, 0, SRCCOPY);
        benchmark::DoNotOptimize(window.surface->Image().constBits());
    }
}
BENCHMARK(ChartTick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // QGuiApplication keeps references to its arguments, so they must outlive it; the real command
    // line is left to the benchmark library.
    static int qargc = 1;
    static char arg0[] = "bench";
    static char* qargv[] = {arg0, nullptr};
    // Must come before the application is constructed, which is when Qt picks its platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qargc, qargv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#pragma once
// What a drawing benchmark drew, kept to be looked at and compared between
// two builds: with QM_BENCH_SHOTS naming a folder, the picture of the last
// iteration goes there as NAME.png.
#include <QImage>
#include <QString>
#include <cstdlib>
#include <string>

inline bool BenchShotsWanted() {
    const char* folder = std::getenv("QM_BENCH_SHOTS");
    return folder && *folder;
}

inline void SaveBenchShot(const std::string& name, const QImage& image) {
    if (!BenchShotsWanted()) return;
    image.save(QString::fromStdString(std::string(std::getenv("QM_BENCH_SHOTS")) + "/" + name + ".png"));
}

#pragma once
// What a drawing benchmark drew, kept to be looked at and compared between
// two builds: with QM_BENCH_SHOTS naming a folder, the picture of the last
// iteration goes there as NAME.png.
#include <QImage>
#include <QString>
#include <cstdlib>
#include <string>

// The folder the pictures go to, or null when none are wanted.
inline const char* BenchShotFolder() {
    const char* folder = std::getenv("QM_BENCH_SHOTS");
    return folder && *folder ? folder : nullptr;
}

inline void SaveBenchShot(const std::string& name, const QImage& image) {
    if (const char* folder = BenchShotFolder())
        image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

#pragma once
// Reads the window dumps of xwd (X11 "XWD" version 7, TrueColor, 24 or 32
// bits per pixel) into an image.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <cstdint>

inline QImage ReadXwd(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray d = f.readAll();
    if (d.size() < 100) return {};
    auto field = [&](int i) { return qFromBigEndian<uint32_t>(reinterpret_cast<const uchar*>(d.constData()) + 4 * i); };
    const uint32_t headerSize = field(0), version = field(1), width = field(4), height = field(5);
    const uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const uint32_t redMask = field(14), colourEntries = field(19);
    if (version != 7 || (bitsPerPixel != 32 && bitsPerPixel != 24)) return {};
    const qsizetype start = qsizetype(headerSize) + qsizetype(colourEntries) * 12;
    if (d.size() < start + qsizetype(bytesPerLine) * height) return {};
    QImage img(int(width), int(height), QImage::Format_RGB32);
    const int step = int(bitsPerPixel / 8);
    for (uint32_t y = 0; y < height; ++y) {
        const uchar* row = reinterpret_cast<const uchar*>(d.constData()) + start + qsizetype(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            const uchar* p = row + x * step;
            uint32_t v = 0;
            for (int k = 0; k < step; ++k) v |= uint32_t(p[k]) << (byteOrder == 0 ? 8 * k : 8 * (step - 1 - k));
            const int r = redMask == 0xff0000 ? (v >> 16) & 0xff : v & 0xff;
            const int b = redMask == 0xff0000 ? v & 0xff : (v >> 16) & 0xff;
            img.setPixel(int(x), int(y), qRgb(r, (v >> 8) & 0xff, b));
        }
    }
    return img;
}

#include "platform/framework/Resources.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <map>

// The resource library's registration function (resources/quillmap.qrc).
int qInitResources_quillmap();

void InitResources() {
    static const bool done = [] {
        qInitResources_quillmap();
        return true;
    }();
    (void)done;
}

namespace {

// Lines "id<TAB>text" with \n, \t and \\ escapes; '#' starts a comment line.
const std::map<unsigned, std::string>& StringTable() {
    static const std::map<unsigned, std::string> table = [] {
        InitResources();
        std::map<unsigned, std::string> t;
        QFile f(QStringLiteral(":/strings.tsv"));
        if (!f.open(QIODevice::ReadOnly)) return t;
        const QByteArray all = f.readAll();
        for (const QByteArray& line : all.split('\n')) {
            if (line.isEmpty() || line[0] == '#') continue;
            int tab = line.indexOf('\t');
            if (tab <= 0) continue;
            bool ok = false;
            unsigned id = line.left(tab).trimmed().toUInt(&ok);
            if (!ok) continue;
            // The file is UTF-8; the program's texts are Latin-1.
            QByteArray raw = QString::fromUtf8(line.mid(tab + 1)).toLatin1();
            std::string text;
            for (int i = 0; i < raw.size(); ++i) {
                char c = raw[i];
                if (c == '\\' && i + 1 < raw.size()) {
                    char n = raw[++i];
                    text += n == 'n' ? '\n' : n == 't' ? '\t' : n;
                } else if (c != '\r') {
                    text += c;
                }
            }
            t[id] = text;
        }
        return t;
    }();
    return table;
}

struct SysColors {
    TColor c[COLOR_MAX];
    SysColors() {
        const TColor defaults[COLOR_MAX] = {
            TColor(200, 200, 200), TColor(0, 0, 0),       TColor(0, 0, 128),     TColor(128, 128, 128),
            TColor(192, 192, 192), TColor(255, 255, 255), TColor(0, 0, 0),       TColor(0, 0, 0),
            TColor(0, 0, 0),       TColor(255, 255, 255), TColor(192, 192, 192), TColor(192, 192, 192),
            TColor(128, 128, 128), TColor(0, 0, 128),     TColor(255, 255, 255), TColor(192, 192, 192),
            TColor(128, 128, 128), TColor(128, 128, 128), TColor(0, 0, 0),       TColor(192, 192, 192),
            TColor(255, 255, 255), TColor(0, 0, 0),       TColor(223, 223, 223), TColor(0, 0, 0),
            TColor(255, 255, 225)};
        std::copy(std::begin(defaults), std::end(defaults), c);
    }
};
SysColors& Sys() {
    static SysColors s;
    return s;
}

QColor Q(TColor c) { return QColor(c.Red(), c.Green(), c.Blue()); }

}  // namespace

std::string LoadResString(unsigned id) {
    const auto& t = StringTable();
    auto it = t.find(id);
    return it == t.end() ? std::string() : it->second;
}

int LoadString(unsigned id, char* buf, int bufSize) {
    if (!buf || bufSize <= 0) return 0;
    std::string s = LoadResString(id);
    int n = std::min(int(s.size()), bufSize - 1);
    std::memcpy(buf, s.data(), size_t(n));
    buf[n] = 0;
    return n;
}

TColor GetSysColor(int index) {
    if (index < 0 || index >= COLOR_MAX) return TColor(0, 0, 0);
    return Sys().c[index];
}

bool SetSysColors(int count, const int* indexes, const TColor* colors) {
    for (int i = 0; i < count; ++i)
        if (indexes[i] >= 0 && indexes[i] < COLOR_MAX) Sys().c[indexes[i]] = colors[i];
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    const TColor* c = Sys().c;
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, Q(c[COLOR_BTNFACE]));
    p.setColor(QPalette::Button, Q(c[COLOR_BTNFACE]));
    p.setColor(QPalette::ButtonText, Q(c[COLOR_BTNTEXT]));
    p.setColor(QPalette::WindowText, Q(c[COLOR_BTNTEXT]));
    p.setColor(QPalette::Base, Q(c[COLOR_WINDOW]));
    p.setColor(QPalette::Text, Q(c[COLOR_WINDOWTEXT]));
    p.setColor(QPalette::Light, Q(c[COLOR_BTNHIGHLIGHT]));
    p.setColor(QPalette::Midlight, Q(c[COLOR_3DLIGHT]));
    p.setColor(QPalette::Mid, Q(c[COLOR_BTNSHADOW]));
    p.setColor(QPalette::Dark, Q(c[COLOR_BTNSHADOW]));
    p.setColor(QPalette::Shadow, Q(c[COLOR_3DDKSHADOW]));
    p.setColor(QPalette::ToolTipBase, Q(c[COLOR_INFOBK]));
    p.setColor(QPalette::ToolTipText, Q(c[COLOR_INFOTEXT]));
    QApplication::setPalette(p);
    for (QWidget* w : QApplication::allWidgets()) w->update();
    return true;
}

int GetSystemMetrics(int index) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return 0;
    switch (index) {
        case SM_CXSCREEN: return s->geometry().width();
        case SM_CYSCREEN: return s->geometry().height();
        case SM_CXVIRTUALSCREEN: return s->virtualGeometry().width();
        case SM_CYVIRTUALSCREEN: return s->virtualGeometry().height();
        case SM_CMONITORS: return int(QGuiApplication::screens().size());
        default: return 0;
    }
}

TBitmap GetClipboardBitmap() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return TBitmap();
    QImage img = QGuiApplication::clipboard()->image();
    if (img.isNull()) return TBitmap();
    return TBitmap(img);
}

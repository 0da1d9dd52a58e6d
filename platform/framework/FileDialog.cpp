#include "platform/framework/FileDialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <mutex>

#include "platform/framework/Window.h"
#include "platform/win/Paths.h"

struct FileDialogSink::State {
    mutable std::mutex mutex;
    std::vector<FileDialogAnswer> answers;
    std::vector<FileDialogCall> calls;
};

namespace {

std::shared_ptr<FileDialogSink::State>& Sink() {
    static std::shared_ptr<FileDialogSink::State> s;
    return s;
}

// "name|*.ext|..." as Qt's name filters; each pattern also in capitals, as
// Windows matches names without regard to case.
QStringList NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromLatin1(filter.c_str()).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            patterns << p.trimmed();
            if (p.trimmed().toUpper() != p.trimmed()) patterns << p.trimmed().toUpper();
        }
        out << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return out;
}

bool Run(TWindow* parent, TOpenSaveData& data, bool save) {
    const QString folder = QString::fromLocal8Bit(
        (data.InitialDir.empty() ? StartDir().string() : data.InitialDir).c_str());
    FileDialogAnswer answer;
    if (auto sink = Sink()) {
        std::lock_guard lock(sink->mutex);
        sink->calls.push_back({save, data.Filter, data.DefExt, data.Flags, folder.toLocal8Bit().toStdString(),
                               data.FilterIndex});
        if (!sink->answers.empty()) {
            answer = sink->answers.front();
            sink->answers.erase(sink->answers.begin());
        }
    } else {
        QFileDialog dlg(parent ? parent->GetHandle() : nullptr);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(save || !(data.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (save && !(data.Flags & OFN_OVERWRITEPROMPT)) dlg.setOption(QFileDialog::DontConfirmOverwrite);
        dlg.setDirectory(folder);
        const QStringList filters = NameFilters(data.Filter);
        dlg.setNameFilters(filters);
        if (data.FilterIndex >= 1 && data.FilterIndex <= filters.size()) dlg.selectNameFilter(filters[data.FilterIndex - 1]);
        if (!data.DefExt.empty()) dlg.setDefaultSuffix(QString::fromLatin1(data.DefExt.c_str()));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            answer.ok = true;
            answer.path = QFile::encodeName(dlg.selectedFiles().front()).toStdString();
            answer.filterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
        }
    }
    if (!answer.ok || answer.path.empty()) return false;
    const QFileInfo chosen(QFile::decodeName(answer.path.c_str()));
    data.FileName = answer.path;
    data.FileTitle = QFile::encodeName(chosen.fileName()).toStdString();
    data.InitialDir = QFile::encodeName(chosen.absolutePath()).toStdString();
    if (answer.filterIndex >= 1) data.FilterIndex = answer.filterIndex;
    return true;
}

}  // namespace

bool RunFileOpenDialog(TWindow* parent, TOpenSaveData& data) { return Run(parent, data, false); }
bool RunFileSaveDialog(TWindow* parent, TOpenSaveData& data) { return Run(parent, data, true); }

FileDialogSink::FileDialogSink() : state_(std::make_shared<State>()) { Sink() = state_; }
FileDialogSink::~FileDialogSink() {
    if (Sink() == state_) Sink().reset();
}

void FileDialogSink::Choose(const std::string& path, int filterIndex) {
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back({true, path, filterIndex});
}

void FileDialogSink::Cancel() {
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back({});
}

std::vector<FileDialogCall> FileDialogSink::Calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

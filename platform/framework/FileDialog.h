#pragma once
// The file open and save dialogs: a filter string of "name|pattern" pairs,
// a default extension and the Windows option flags. The caller keeps the
// data from one use to the next, so that a dialog opens in the folder and
// on the filter of its last use. Tests install a sink that records each
// dialog and answers it, as the message boxes have.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TWindow;

enum : unsigned {
    OFN_OVERWRITEPROMPT = 0x0002,
    OFN_HIDEREADONLY = 0x0004,
    OFN_PATHMUSTEXIST = 0x0800,
    OFN_FILEMUSTEXIST = 0x1000,
};

struct TOpenSaveData {
    TOpenSaveData(unsigned flags, const std::string& filter, const std::string& defaultExt)
        : Flags(flags), Filter(filter), DefExt(defaultExt) {}
    unsigned Flags;
    std::string Filter;      // "Quillmap data|*.zip|Import data|*.lst"
    std::string DefExt;      // without the point
    int FilterIndex = 1;     // 1-based, the filter last chosen
    std::string InitialDir;  // the folder last used; empty: the start folder
    std::string FileName;    // out: the chosen file's full path (the system's bytes)
    std::string FileTitle;   // out: its name without the folder
};

struct FileDialogCall {
    bool save = false;
    std::string filter;
    std::string defaultExt;
    unsigned flags = 0;
    std::string folder;  // where it opened
    int filterIndex = 1;
};
// A chosen file (with the filter it was chosen under), or none (Cancel).
struct FileDialogAnswer {
    bool ok = false;
    std::string path;
    int filterIndex = 1;
};

// Modal; true when a file was chosen. The data then holds it, its folder for
// the next use and the filter; Cancel leaves the data as it was.
bool RunFileOpenDialog(TWindow* parent, TOpenSaveData& data);
bool RunFileSaveDialog(TWindow* parent, TOpenSaveData& data);

class FileDialogSink {
public:
    FileDialogSink();
    ~FileDialogSink();
    FileDialogSink(const FileDialogSink&) = delete;
    FileDialogSink& operator=(const FileDialogSink&) = delete;

    // The next dialog chooses `path` (under `filterIndex`); without an
    // answer queued a dialog is cancelled.
    void Choose(const std::string& path, int filterIndex = 1);
    void Cancel();
    std::vector<FileDialogCall> Calls() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

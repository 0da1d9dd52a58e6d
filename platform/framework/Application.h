#pragma once
// The application object and the message flow. `main` creates the Qt
// application (`TQtApplication`) first, so that message boxes work before the
// program's application object exists; `TApplication::Run` then builds the
// main window and runs the loop.
#include <QApplication>
#include <atomic>
#include <exception>
#include <string>

#include "platform/framework/Window.h"

// The exception base class; its text is shown for errors that escape the loop.
class xmsg {
public:
    explicit xmsg(std::string why) : why_(std::move(why)) {}
    virtual ~xmsg() = default;
    const std::string& why() const { return why_; }

private:
    std::string why_;
};
class TXBase : public xmsg {
public:
    using xmsg::xmsg;
};
class TXFramework : public TXBase {
public:
    using TXBase::TXBase;
};

// The Qt application: every user-interface message passes its notify, where
// the program's application object sees it first (`ProcessAppMsg`).
class TQtApplication : public QApplication {
public:
    TQtApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

class TApplication : public TEventHandler {
public:
    explicit TApplication(const char* name = nullptr);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    static TApplication* Current();

    virtual void InitMainWindow();
    // Closing the main window or ending the desktop session asks this.
    virtual bool CanClose();
    // Sees every user-interface message before it is dispatched (keys, mouse,
    // window timers, paints); its answer never stops the message.
    virtual bool ProcessAppMsg(TMsg& msg);
    // Runs when the user-interface thread becomes idle (not inside modal loops):
    // the command enablers of every gadget.
    virtual bool IdleAction(long idleCount);
    // Builds the main window, runs the loop; returns the exit code. An
    // exception that escaped a handler is thrown again from here.
    virtual int Run();

    void SetMainWindow(TFrameWindow* window);
    TFrameWindow* GetMainWindow() const { return mainWindow_; }
    const std::string& GetName() const { return name_; }
    int nCmdShow = SW_SHOWNORMAL;

    // Ends the loop with a code: from any thread, and also before the loop
    // started (the loop then ends at its first turn).
    void PostQuitMessage(int code = 0);
    bool QuitRequested() const { return quitRequested_; }

    // Enablers: `first` (a gadget window) and then along the chain from
    // `target` (chart window -> MDI client -> frame -> application).
    void RouteEnable(TEventHandler* first, TWindow* target, TCommandEnabler& ce);
    // A command along the chain from `target`; false when nobody handles it.
    bool RouteCommand(TWindow* target, unsigned id);

    // Handlers that throw end the loop; Run rethrows.
    static void EscapeException(std::exception_ptr e);
    // Modal loops stop idle processing while they run.
    static void EnterModal();
    static void LeaveModal();
    static int ModalDepth();

    DECLARE_RESPONSE_TABLE(TApplication);

private:
    friend class TQtApplication;
    void PreFilter(QObject* receiver, QEvent* event);
    void ScheduleIdle();
    std::string name_;
    TFrameWindow* mainWindow_ = nullptr;
    std::atomic<bool> quitRequested_{false};
    std::atomic<bool> quitPosted_{false};
    std::atomic<int> quitCode_{0};
    long idleCount_ = 0;
    unsigned eventsSinceIdle_ = 0;
    QObject* idleTimer_ = nullptr;
    QMetaObject::Connection blockConn_;
};

TApplication* GetApplicationObject();

// A checked down-cast, as the program reaches its own application and windows.
#define TYPESAFE_DOWNCAST(object, toClass) dynamic_cast<toClass*>(object)

#pragma once
// Per-class event tables: a message, a command id, a command id range, a
// child notification or a command enabler bound to a member function. A
// lookup searches the class's own table and then its bases' tables.
//
//   class TMyWin : public TWindow { ... DECLARE_RESPONSE_TABLE(TMyWin); };
//   DEFINE_RESPONSE_TABLE1(TMyWin, TWindow)
//     EV_WM_PAINT,
//     EV_COMMAND(101, CmOff),
//     EV_COMMAND_RANGE(59, 75, CmSymbolShape),
//     EV_COMMAND_ENABLE(108, CeZoomIn),
//   END_RESPONSE_TABLE;
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/framework/Messages.h"

class TEventHandler;

// What a command enabler is asked: enabled (default true) and check state
// (default unchecked); an enabler that sets one leaves the other alone.
class TCommandEnabler {
public:
    enum { Unchecked = 0, Checked = 1, Indeterminate = 2 };
    explicit TCommandEnabler(unsigned id) : id_(id) {}
    virtual ~TCommandEnabler() = default;
    unsigned GetId() const { return id_; }
    virtual void Enable(bool enable = true) { enabled_ = enable; handled_ = true; }
    virtual void SetCheck(int state) { check_ = state; handled_ = true; }
    virtual void SetText(const char*) {}
    bool IsEnabled() const { return enabled_; }
    int GetCheck() const { return check_; }
    bool WasHandled() const { return handled_; }
    bool CheckWasSet() const { return check_ >= 0; }

private:
    unsigned id_;
    bool enabled_ = true;
    int check_ = -1;  // not set
    bool handled_ = false;
};

// Child notification codes.
enum : unsigned {
    BN_CLICKED = 0, BN_DOUBLECLICKED = 5,
    EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
    CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
    CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
    LBN_SELCHANGE = 1, LBN_DBLCLK = 2,
    TCN_SELCHANGE = 0xFFFFFDD9u,  // -551
    UDN_DELTAPOS = 0xFFFFFD2Eu,   // -722
};

struct TResponseEntry {
    enum class Kind { End, Message, Command, CommandRange, Notify, Enabler };
    using Thunk = std::function<void(TEventHandler&, TMsg&, TCommandEnabler*)>;
    Kind kind = Kind::End;
    unsigned msg = 0;
    unsigned lo = 0, hi = 0;  // command ids
    unsigned code = 0;        // notification code
    Thunk call;

    static TResponseEntry End() { return {}; }

    template <class T>
    static TResponseEntry Command(unsigned id, void (T::*fn)()) {
        return {Kind::Command, WM_COMMAND, id, id, 0, [fn](TEventHandler& h, TMsg&, TCommandEnabler*) { (static_cast<T&>(h).*fn)(); }};
    }
    template <class T>
    static TResponseEntry CommandAndId(unsigned lo, unsigned hi, void (T::*fn)(unsigned)) {
        return {Kind::CommandRange, WM_COMMAND, lo, hi, 0,
                [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { (static_cast<T&>(h).*fn)(m.id); }};
    }
    template <class T>
    static TResponseEntry Notify(unsigned id, unsigned code, void (T::*fn)()) {
        return {Kind::Notify, WM_COMMAND, id, id, code, [fn](TEventHandler& h, TMsg&, TCommandEnabler*) { (static_cast<T&>(h).*fn)(); }};
    }
    template <class T>
    static TResponseEntry NotifyAndCode(unsigned id, unsigned code, void (T::*fn)(unsigned)) {
        return {Kind::Notify, WM_COMMAND, id, id, code,
                [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { (static_cast<T&>(h).*fn)(m.notifyCode); }};
    }
    // A notification with its record (R) as the control sends it; a bool
    // handler's answer goes back to the control.
    template <class T, class R>
    static TResponseEntry NotifyRecord(unsigned id, unsigned code, bool (T::*fn)(R&)) {
        return {Kind::Notify, WM_COMMAND, id, id, code, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) {
                    m.result = m.data ? (static_cast<T&>(h).*fn)(*static_cast<R*>(m.data)) : 0;
                }};
    }
    template <class T, class R>
    static TResponseEntry NotifyRecord(unsigned id, unsigned code, void (T::*fn)(R&)) {
        return {Kind::Notify, WM_COMMAND, id, id, code, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) {
                    if (m.data) (static_cast<T&>(h).*fn)(*static_cast<R*>(m.data));
                }};
    }
    template <class T>
    static TResponseEntry Enabler(unsigned lo, unsigned hi, void (T::*fn)(TCommandEnabler&)) {
        return {Kind::Enabler, 0, lo, hi, 0, [fn](TEventHandler& h, TMsg&, TCommandEnabler* ce) { (static_cast<T&>(h).*fn)(*ce); }};
    }

    // Messages, by handler signature.
    template <class T>
    static TResponseEntry Message(unsigned msg, void (T::*fn)()) {
        return Msg(msg, [fn](TEventHandler& h, TMsg&, TCommandEnabler*) { (static_cast<T&>(h).*fn)(); });
    }
    template <class T>
    static TResponseEntry Message(unsigned msg, bool (T::*fn)()) {
        return Msg(msg, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { m.result = (static_cast<T&>(h).*fn)(); });
    }
    template <class T>  // mouse: key flags, client point
    static TResponseEntry Message(unsigned msg, void (T::*fn)(unsigned, const TPoint&)) {
        return Msg(msg, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { (static_cast<T&>(h).*fn)(m.keyFlags, m.point); });
    }
    template <class T>  // keys: key, repeat count, flags
    static TResponseEntry Message(unsigned msg, void (T::*fn)(unsigned, unsigned, unsigned)) {
        return Msg(msg, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { (static_cast<T&>(h).*fn)(m.key, m.repeatCount, m.flags); });
    }
    template <class T>  // timer id
    static TResponseEntry Message(unsigned msg, void (T::*fn)(unsigned)) {
        return Msg(msg, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { (static_cast<T&>(h).*fn)(m.id); });
    }
    template <class T>  // size kind, client size
    static TResponseEntry Message(unsigned msg, void (T::*fn)(unsigned, const TSize&)) {
        return Msg(msg, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { (static_cast<T&>(h).*fn)(m.sizeType, m.size); });
    }
    template <class T>  // MDI activate: activated, deactivated
    static TResponseEntry Message(unsigned msg, void (T::*fn)(TWindow*, TWindow*)) {
        return Msg(msg, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { (static_cast<T&>(h).*fn)(m.hwnd, m.other); });
    }
    template <class T>  // palette changed: the window that changed it
    static TResponseEntry Message(unsigned msg, void (T::*fn)(TWindow*)) {
        return Msg(msg, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) { (static_cast<T&>(h).*fn)(m.other); });
    }

    template <class T>  // control colours: drawing context, control, kind; answers the background brush
    static TResponseEntry Message(unsigned msg, const TBrush* (T::*fn)(TDC&, TWindow*, unsigned)) {
        return Msg(msg, [fn](TEventHandler& h, TMsg& m, TCommandEnabler*) {
            auto* r = static_cast<TCtlColorRequest*>(m.data);
            if (r && r->dc) r->brush = (static_cast<T&>(h).*fn)(*r->dc, r->child, r->ctlType);
        });
    }

private:
    static TResponseEntry Msg(unsigned msg, Thunk t) { return {Kind::Message, msg, 0, 0, 0, std::move(t)}; }
};

class TResponseTable {
public:
    using BaseFn = const TResponseTable& (*)();
    TResponseTable(std::initializer_list<BaseFn> bases, std::initializer_list<TResponseEntry> entries);

    const TResponseEntry* FindMessage(unsigned msg) const;
    const TResponseEntry* FindCommand(unsigned id, unsigned code = 0) const;
    const TResponseEntry* FindEnabler(unsigned id) const;

private:
    template <class Pred>
    const TResponseEntry* Search(const Pred& pred) const;
    std::vector<BaseFn> bases_;
    std::vector<TResponseEntry> entries_;
};

class TEventHandler {
public:
    virtual ~TEventHandler() = default;
    static const TResponseTable& ResponseTable();
    virtual const TResponseTable& GetResponseTable() const { return ResponseTable(); }

    // Calls the handler bound to the message; false when none is.
    bool DispatchMessage(TMsg& msg);
    // Calls the handler of a command (code 0) or child notification;
    // `result` gets a notification handler's answer.
    bool DispatchCommand(unsigned id, unsigned code = 0, void* data = nullptr, long* result = nullptr);
    // Runs this object's enabler of the command; Found means none but a
    // command handler exists (the command is enabled).
    enum class EnableResult { None, Found, Enabler };
    EnableResult DispatchEnabler(TCommandEnabler& ce);
};

#define DECLARE_RESPONSE_TABLE(cls)                 \
public:                                             \
    static const TResponseTable& ResponseTable();   \
    const TResponseTable& GetResponseTable() const override { return cls::ResponseTable(); }

#define QM_RESPONSE_TABLE_BEGIN_(cls, ...)                                     \
    const TResponseTable& cls::ResponseTable() {                               \
        using TMyClass [[maybe_unused]] = cls;                                 \
        static const TResponseTable table({__VA_ARGS__}, {
#define DEFINE_RESPONSE_TABLE(cls) QM_RESPONSE_TABLE_BEGIN_(cls)
#define DEFINE_RESPONSE_TABLE1(cls, b1) QM_RESPONSE_TABLE_BEGIN_(cls, &b1::ResponseTable)
#define DEFINE_RESPONSE_TABLE2(cls, b1, b2) QM_RESPONSE_TABLE_BEGIN_(cls, &b1::ResponseTable, &b2::ResponseTable)
#define END_RESPONSE_TABLE  \
    TResponseEntry::End()   \
        });                 \
        return table;       \
        }                   \
        static_assert(true, "")

#define EV_COMMAND(id, fn) TResponseEntry::Command(id, &TMyClass::fn)
#define EV_COMMAND_AND_ID(id, fn) TResponseEntry::CommandAndId(id, id, &TMyClass::fn)
#define EV_COMMAND_RANGE(lo, hi, fn) TResponseEntry::CommandAndId(lo, hi, &TMyClass::fn)
#define EV_COMMAND_ENABLE(id, fn) TResponseEntry::Enabler(id, id, &TMyClass::fn)
#define EV_COMMAND_ENABLE_RANGE(lo, hi, fn) TResponseEntry::Enabler(lo, hi, &TMyClass::fn)
#define EV_CHILD_NOTIFY(id, code, fn) TResponseEntry::Notify(id, code, &TMyClass::fn)
#define EV_CHILD_NOTIFY_AND_CODE(id, code, fn) TResponseEntry::NotifyAndCode(id, code, &TMyClass::fn)
#define EV_BN_CLICKED(id, fn) EV_CHILD_NOTIFY(id, BN_CLICKED, fn)
#define EV_EN_CHANGE(id, fn) EV_CHILD_NOTIFY(id, EN_CHANGE, fn)
#define EV_CBN_SELCHANGE(id, fn) EV_CHILD_NOTIFY(id, CBN_SELCHANGE, fn)
#define EV_CBN_DROPDOWN(id, fn) EV_CHILD_NOTIFY(id, CBN_DROPDOWN, fn)
#define EV_LBN_SELCHANGE(id, fn) EV_CHILD_NOTIFY(id, LBN_SELCHANGE, fn)
#define EV_LBN_DBLCLK(id, fn) EV_CHILD_NOTIFY(id, LBN_DBLCLK, fn)
#define EV_TCN_SELCHANGE(id, fn) TResponseEntry::NotifyRecord(id, TCN_SELCHANGE, &TMyClass::fn)
#define EV_UDN_DELTAPOS(id, fn) TResponseEntry::NotifyRecord(id, UDN_DELTAPOS, &TMyClass::fn)

#define EV_MESSAGE(msg, fn) TResponseEntry::Message(msg, &TMyClass::fn)
#define EV_WM_PAINT EV_MESSAGE(WM_PAINT, EvPaint)
#define EV_WM_CTLCOLOR EV_MESSAGE(WM_CTLCOLOR, EvCtlColor)
#define EV_WM_SIZE EV_MESSAGE(WM_SIZE, EvSize)
#define EV_WM_CLOSE EV_MESSAGE(WM_CLOSE, EvClose)
#define EV_WM_DESTROY EV_MESSAGE(WM_DESTROY, EvDestroy)
#define EV_WM_TIMER EV_MESSAGE(WM_TIMER, EvTimer)
#define EV_WM_KEYDOWN EV_MESSAGE(WM_KEYDOWN, EvKeyDown)
#define EV_WM_KEYUP EV_MESSAGE(WM_KEYUP, EvKeyUp)
#define EV_WM_MOUSEMOVE EV_MESSAGE(WM_MOUSEMOVE, EvMouseMove)
#define EV_WM_LBUTTONDOWN EV_MESSAGE(WM_LBUTTONDOWN, EvLButtonDown)
#define EV_WM_LBUTTONUP EV_MESSAGE(WM_LBUTTONUP, EvLButtonUp)
#define EV_WM_LBUTTONDBLCLK EV_MESSAGE(WM_LBUTTONDBLCLK, EvLButtonDblClk)
#define EV_WM_RBUTTONDOWN EV_MESSAGE(WM_RBUTTONDOWN, EvRButtonDown)
#define EV_WM_RBUTTONUP EV_MESSAGE(WM_RBUTTONUP, EvRButtonUp)
#define EV_WM_MBUTTONDOWN EV_MESSAGE(WM_MBUTTONDOWN, EvMButtonDown)
#define EV_WM_MDIACTIVATE EV_MESSAGE(WM_MDIACTIVATE, EvMDIActivate)
#define EV_WM_PALETTECHANGED EV_MESSAGE(WM_PALETTECHANGED, EvPaletteChanged)
#define EV_WM_QUERYNEWPALETTE EV_MESSAGE(WM_QUERYNEWPALETTE, EvQueryNewPalette)
